/*
 * Builds a fixed-depth search request: zeroed first, then given the defaults that are not zero.
 */
#include "support/core.h"

#include "search/skill.h"

search_request_t depth_request(int depth) {
    search_request_t request{};
    request.limits.depth = depth;
    request.multi_pv = 1;
    request.move_overhead = 100;
    request.skill_level = SKILL_MAX_LEVEL;
    request.syzygy = {1, 7, true};
    return request;
}
