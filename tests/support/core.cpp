/*
 * Builds a depth-limited search request, setting only the depth and move overhead.
 */
#include "support/core.h"

search_request_t depth_request(int depth) {
    search_request_t request;
    request.limits.depth = depth;
    request.move_overhead = 100;
    return request;
}
