#include "search/params.h"

#include <cmath>

#define SEARCH_PARAM_ROW_(field, designed, network, min, max)                                      \
    {#field, min, max, [](search_params_t &p) -> int32_t & { return p.field; }},
#define SEARCH_PARAM_ELEMENT_ROW_(field, index, option, designed, network, min, max)               \
    {#option, min, max, [](search_params_t &p) -> int32_t & { return p.field[index]; }},
const search_param_t SearchParams[SEARCH_PARAM_COUNT] = {
    SEARCH_PARAMS(SEARCH_PARAM_ROW_, SEARCH_PARAM_NONE_, SEARCH_PARAM_ELEMENT_ROW_)};

void fill_reductions(reduction_table_t *table, const search_params_t &params) {
    // In hundredths: 126 / 100.0 is the same double as 1.26, so the designed table is the one
    // the search always had.
    const double divisor = params.lmr_divisor / 100.0, base = params.lmr_base / 100.0;
    for (int d = 0; d < 64; ++d)
        for (int m = 0; m < 64; ++m)
            table->r[d][m] = d && m ? int32_t(std::log(d) * std::log(m) / divisor - base) : 0;
}
