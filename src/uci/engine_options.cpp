// The engine's options: what each one is, and what a change of it does to the engine's parts.
#include <string>

#include "io/output.h"
#include "nnue/nnue.h"
#include "search/skill.h"
#include "tablebase/syzygy.h"
#include "uci/session.h"

namespace {

void on_thread_set(engine_t &engine, int64_t &threads) {
    const int64_t wanted = threads;
    const int had = engine.threads();
    if (!engine.set_threads(int(wanted))) {
        threads = had;
        output_line("info string Threads " + std::to_string(wanted) +
                    " refused (the memory cannot be had): Threads stays " + std::to_string(had));
        error_line("Threads " + std::to_string(wanted) +
                   " refused: memory for the workers cannot be had");
        return;
    }
    // A thread the system refuses leaves the pool with those that started.
    if (engine.threads() < wanted) {
        threads = engine.threads();
        const std::string got = std::to_string(engine.threads());
        output_line("info string Threads " + std::to_string(wanted) + ": only " + got +
                    " threads could start, the search uses " + got);
        error_line("Threads " + std::to_string(wanted) + ": only " + got + " threads could start");
        return;
    }
    output_line("info string set Threads to " + std::to_string(wanted));
}

void on_hash_set(engine_t &engine, int64_t &mib) {
    const int64_t wanted = mib;
    const char *why = "";
    if (!engine.set_hash(uint64_t(wanted), &why)) {
        mib = int64_t(engine.hash_mib());
        const std::string note = "Hash " + std::to_string(wanted) + " MiB refused (" + why +
                                 "): Hash stays " + std::to_string(mib) + " MiB";
        output_line("info string " + note);
        error_line(note);
        return;
    }
    output_line("info string set Hash to " + std::to_string(wanted) + " MiB");
}

// A path that cannot be opened as a regular file is refused and the log open before stays;
// `open` is the path of that log.
void on_debug_log_set(std::string &path, std::string &open) {
    std::string why;
    if (!output_open_log(path.c_str(), &why)) {
        output_line("info string Debug Log File " + path + " cannot be opened (" + why +
                    "): " + (open.empty() ? std::string("no log") : "the log stays " + open));
        path = open;
        return;
    }
    open = path;
}

void on_clear_hash(engine_t &engine) {
    engine.clear_hash();
    output_line("info string cleared hash");
}

// What a load of `path` found: each table file left out by name, then what is in use.
void say_tables(const syzygy_tables_t &found, const std::string &path, const char *checked) {
    for (const syzygy_left_out_t &file : found.left_out)
        output_line("info string Syzygy table " + file.file + " left out (" + file.why + ")");
    if (path.empty())
        output_line("info string Syzygy tablebases off");
    else if (found.largest == 0 && !found.left_out.empty())
        output_line("info string no usable Syzygy tables in " + path + " (" +
                    std::to_string(found.left_out.size()) + " left out): tablebases off");
    else if (found.largest == 0)
        output_line("info string no Syzygy tables found in " + path + ": tablebases off");
    else
        output_linef("info string Syzygy tablebases: %d tables (%d WDL, %d DTZ), up to %d pieces%s",
                     found.wdl + found.dtz, found.wdl, found.dtz, found.largest, checked);
}

// The tables are the process's: a search of another engine in it may be probing them. A path
// with a table that is no regular file is refused too, and the tables in use stay. Files that
// cannot be read or are no sound table are left out, each named, and the others load.
void on_syzygy_path(engine_t &engine, std::string &path) {
    const syzygy_tables_t found = engine.load_tables(path.c_str());
    if (found.refused || !found.not_regular.empty()) {
        const std::string kept = engine.tables_path();
        const std::string stays = ": SyzygyPath stays " + (kept.empty() ? "<empty>" : kept);
        if (found.refused) {
            error_line("setoption SyzygyPath refused: a search of this process uses the tables");
            output_line("info string SyzygyPath " + path +
                        " refused while a search of this process uses the tables" + stays);
        } else
            output_line("info string SyzygyPath " + path + " refused (" + found.not_regular + ")" +
                        stays);
        path = kept;
    } else
        say_tables(found, path, "");
}

// The fuller check on request: loads the path in use again, decoding every block of every table
// first (it reads every file whole), and leaves out those that do not decode.
void on_syzygy_verify(engine_t &engine) {
    std::string path = engine.tables_path();
    if (path == "<empty>") path.clear();
    if (path.empty()) {
        output_line("info string SyzygyVerify: no SyzygyPath to check");
        return;
    }
    const syzygy_tables_t found = engine.load_tables(path.c_str(), SYZYGY_CHECK_BLOCKS);
    if (found.refused)
        output_line("info string SyzygyVerify refused while a search of this process uses the "
                    "tables");
    else if (!found.not_regular.empty())
        output_line("info string SyzygyVerify refused (" + found.not_regular + ")");
    else
        say_tables(found, path, ", every block decodes");
}

// A file that is no network is refused and the network in use stays, and so does EvalFile's
// text, which always names what is in use (an empty text reads as the default).
void on_eval_file(engine_t &engine, std::string &text) {
    const nnue::load_result_t result = engine.select_network(text.c_str());
    if (result.error != nnue::LOAD_OK)
        output_line("info string EvalFile " + text + " refused (" + nnue::load_error_text(result) +
                    "): the network in use stays " + engine.network_name());
    else
        output_line("info string EvalFile: network " + engine.network_name() + " in use");
    text = engine.network_name();
}

} // namespace

void init_options(uci_session_t &session) {
    using R = option_registry_t;
    R &r = session.registry;
    options_t &o = session.options;
    r.clear();
    engine_t *e = &session.engine;
    r.add("Threads",
          R::spin_t{&o.threads, 1, MAX_WORKERS, [e](int64_t &v) { on_thread_set(*e, v); }}, true);
    r.add("Hash", R::spin_t{&o.hash, 1, 33554432, [e](int64_t &v) { on_hash_set(*e, v); }, "MiB"},
          true);
    r.add("Move Overhead", R::spin_t{&o.move_overhead, 0, 30000, {}, "ms"});
    r.add("MultiPV", R::spin_t{&o.multi_pv, 1, 500});
    r.add("UCI_Chess960", R::check_t{&o.chess960});
    r.add("Ponder", R::check_t{&o.ponder});
    r.add("UCI_ShowWDL", R::check_t{&o.show_wdl});
    r.add("Skill Level", R::spin_t{&o.skill_level, 0, SKILL_MAX_LEVEL});
    r.add("UCI_LimitStrength", R::check_t{&o.limit_strength});
    r.add("UCI_Elo", R::spin_t{&o.elo, SKILL_MIN_ELO, SKILL_MAX_ELO});
    r.add("Clear Hash", R::button_t{[e] { on_clear_hash(*e); }}, true);
    r.add("Debug Log File",
          R::string_t{&o.debug_log_file, [open = std::string()](std::string &v) mutable {
                          on_debug_log_set(v, open);
                      }});
    if (syzygy_supported()) {
        r.add("SyzygyPath",
              R::string_t{&o.syzygy_path, [e](std::string &v) { on_syzygy_path(*e, v); }}, true);
        r.add("SyzygyProbeDepth", R::spin_t{&o.syzygy_probe_depth, 1, 100});
        r.add("Syzygy50MoveRule", R::check_t{&o.syzygy_50_move_rule});
        r.add("SyzygyProbeLimit", R::spin_t{&o.syzygy_probe_limit, 0, 7});
        r.add("SyzygyVerify", R::button_t{[e] { on_syzygy_verify(*e); }}, true);
    }
    // The learned evaluation; EvalFile's default names the network built in.
    r.add("Use NNUE", R::check_t{&o.use_nnue});
    o.eval_file = nnue::default_name();
    r.add("EvalFile", R::string_t{&o.eval_file, [e](std::string &v) { on_eval_file(*e, v); }},
          true);
    // A tuning build lets a tuner set the network's search values; a release build keeps them.
    if (TUNING_BUILD)
        for (int i = 0; i < SEARCH_PARAM_COUNT; ++i) {
            const search_param_t &param = SearchParams[i];
            o.tune_values[i] = param.field(o.network_params);
            r.add(param.name, R::spin_t{&o.tune_values[i], param.min, param.max,
                                        [&o, field = param.field](int64_t &v) {
                                            field(o.network_params) = int32_t(v);
                                        }});
        }
}
