// The options of the learned evaluation: "Use NNUE" and "EvalFile".
#include <cstdlib>
#include <cstring>

#include "io/output.h"
#include "nnue/nnue.h"
#include "uci/options.h"

void add_nnue_options() {
    option_t *use = insert_option("Use NNUE");
    use->kind = OPTION_CHECK;
    use->data = &Options.use_nnue;
    use->default_value = std::calloc(1, sizeof(bool));
    if (use->default_value == nullptr) option_allocation_failure();

    // EvalFile's default names the network built in; a path names a network file.
    Options.eval_file = strdup(nnue::default_name());
    if (Options.eval_file == nullptr) option_allocation_failure();
    option_t *file = insert_option("EvalFile");
    file->kind = OPTION_STRING;
    file->data = &Options.eval_file;
    file->callback = on_eval_file;
    file->default_value = const_cast<char *>(nnue::default_name());
}

// A file that is no network is refused and the network in use stays, and so does EvalFile's text.
void on_eval_file(void *data) {
    char **text = static_cast<char **>(data);
    const nnue::load_result_t result = nnue::select(*text);
    if (result.error != nnue::LOAD_OK)
        output_linef("info string EvalFile %s refused (%s): the network in use stays %s", *text,
                     nnue::load_error_text(result).c_str(), nnue::network_name().c_str());
    else
        output_linef("info string EvalFile: network %s in use", nnue::network_name().c_str());
    // The text names what is in use: an empty text reads as the default.
    std::free(*text);
    *text = strdup(nnue::network_name().c_str());
    if (*text == nullptr) option_allocation_failure();
}
