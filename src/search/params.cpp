#include "search/params.h"

#include <cmath>

namespace {

// The field a lambda names, for the table below.
#define PARAM_FIELD(f) [](search_params_t &p) -> int32_t & { return p.f; }

} // namespace

// Names in lower case, which no release option has (tools/spsa.py tells them apart so). Bounds
// wide enough for a tuner to move in, narrow enough that no value breaks the search: the
// divisors stay positive, the aspiration window widens (a delta of 4 or more grows by a quarter),
// and a history bonus stays within the gravity of 16384 (scale x depth^2 at most 64 x 16^2).
const search_param_t SearchParams[SEARCH_PARAM_COUNT] = {
    {"razor_margin", 0, 600, PARAM_FIELD(razor_margin)},
    {"rfp_depth", 2, 14, PARAM_FIELD(rfp_depth)},
    {"rfp_margin", 20, 200, PARAM_FIELD(rfp_margin)},
    {"nmp_depth", 1, 6, PARAM_FIELD(nmp_depth)},
    {"nmp_base", 1, 6, PARAM_FIELD(nmp_base)},
    {"nmp_depth_divisor", 2, 8, PARAM_FIELD(nmp_depth_divisor)},
    {"nmp_eval_step", 32, 400, PARAM_FIELD(nmp_eval_step)},
    {"nmp_eval_max", 0, 6, PARAM_FIELD(nmp_eval_max)},
    {"nmp_verify_depth", 4, 20, PARAM_FIELD(nmp_verify_depth)},
    {"lmp_depth", 2, 12, PARAM_FIELD(lmp_depth)},
    {"lmp_base", 2, 12, PARAM_FIELD(lmp_base)},
    {"lmp_improving", 3, 20, PARAM_FIELD(lmp_improving)},
    {"futility_depth", 1, 10, PARAM_FIELD(futility_depth)},
    {"futility_base", 0, 600, PARAM_FIELD(futility_base)},
    {"futility_margin", 20, 250, PARAM_FIELD(futility_margin)},
    {"see_depth", 1, 10, PARAM_FIELD(see_depth)},
    {"see_quiet_margin", 10, 200, PARAM_FIELD(see_quiet_margin)},
    {"see_noisy_margin", 5, 80, PARAM_FIELD(see_noisy_margin)},
    {"singular_depth", 4, 14, PARAM_FIELD(singular_depth)},
    {"singular_margin", 1, 6, PARAM_FIELD(singular_margin)},
    {"lmr_depth", 2, 6, PARAM_FIELD(lmr_depth)},
    {"lmr_divisor", 60, 300, PARAM_FIELD(lmr_divisor)},
    {"lmr_base", -100, 300, PARAM_FIELD(lmr_base)},
    {"lmr_history_divisor", 1000, 16000, PARAM_FIELD(lmr_history_divisor)},
    {"qs_futility_margin", 50, 800, PARAM_FIELD(qs_futility_margin)},
    {"aspiration_depth", 1, 20, PARAM_FIELD(aspiration_depth)},
    {"aspiration_delta", 5, 60, PARAM_FIELD(aspiration_delta)},
    {"history_depth", 4, 16, PARAM_FIELD(history_depth)},
    {"history_scale", 8, 64, PARAM_FIELD(history_scale)},
    {"history_deep_bonus", 0, 8000, PARAM_FIELD(history_deep_bonus)},
    {"tm_moves_to_go", 10, 80, PARAM_FIELD(tm_moves_to_go)},
    {"tm_type_scale_single_reply", 5, 300, PARAM_FIELD(tm_type_scale[0])},
    {"tm_type_scale_promotion", 5, 300, PARAM_FIELD(tm_type_scale[1])},
    {"tm_type_scale_winning_capture", 5, 300, PARAM_FIELD(tm_type_scale[2])},
    {"tm_type_scale_safe_check", 5, 300, PARAM_FIELD(tm_type_scale[3])},
    {"tm_type_scale_capture", 5, 300, PARAM_FIELD(tm_type_scale[4])},
    {"tm_type_scale_safe_quiet", 5, 300, PARAM_FIELD(tm_type_scale[5])},
    {"tm_type_scale_unsafe_check", 5, 300, PARAM_FIELD(tm_type_scale[6])},
    {"tm_type_scale_unsafe_quiet", 5, 300, PARAM_FIELD(tm_type_scale[7])},
    {"tm_stability_scale_0", 25, 400, PARAM_FIELD(tm_stability_scale[0])},
    {"tm_stability_scale_1", 25, 400, PARAM_FIELD(tm_stability_scale[1])},
    {"tm_stability_scale_2", 25, 400, PARAM_FIELD(tm_stability_scale[2])},
    {"tm_stability_scale_3", 25, 400, PARAM_FIELD(tm_stability_scale[3])},
    {"tm_stability_scale_4", 25, 400, PARAM_FIELD(tm_stability_scale[4])},
    {"tm_node_base", 50, 400, PARAM_FIELD(tm_node_base)},
    {"tm_node_slope", 0, 300, PARAM_FIELD(tm_node_slope)},
};

#undef PARAM_FIELD

void fill_reductions(reduction_table_t *table, const search_params_t &params) {
    // In hundredths: 126 / 100.0 is the same double as 1.26, so the designed table is the one
    // the search always had.
    const double divisor = params.lmr_divisor / 100.0, base = params.lmr_base / 100.0;
    for (int d = 0; d < 64; ++d)
        for (int m = 0; m < 64; ++m)
            table->r[d][m] = d && m ? int32_t(std::log(d) * std::log(m) / divisor - base) : 0;
}
