// Run-time settings and the registry through which "uci" and "setoption" see them.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "search/params.h"
#include "search/skill.h"

// The settings, at their defaults.
struct options_t {
    int64_t threads = 1;
    int64_t hash = 16; // MiB
    int64_t move_overhead = 100;
    int64_t multi_pv = 1;
    bool chess960 = false;
    bool ponder = false;
    std::string debug_log_file;
    bool show_wdl = false;
    // Strength levels: UCI_Elo decides when UCI_LimitStrength is on, Skill Level otherwise.
    int64_t skill_level = SKILL_MAX_LEVEL;
    bool limit_strength = false;
    int64_t elo = SKILL_MIN_ELO;
    // Syzygy tablebases (not offered by builds without them).
    std::string syzygy_path;
    int64_t syzygy_probe_depth = 1;
    bool syzygy_50_move_rule = true;
    int64_t syzygy_probe_limit = 7;
    // The learned evaluation: whether it is used, and the network it uses (the built-in one's
    // name, or a file's path).
    bool use_nnue = true;
    std::string eval_file;
    // The search values used with the network; a tuning build sets them through options whose
    // values are mirrored in `tune_values` (the registry's spins hold 64-bit numbers).
    search_params_t network_params = NETWORK_PARAMS;
    int64_t tune_values[SEARCH_PARAM_COUNT] = {};

    // The strength options' level and the evaluation it was calibrated with.
    skill_strength_t strength() const { return skill_strength(limit_strength, elo, skill_level); }
    // The level the search plays at and whether it evaluates with the network.
    skill_strength_t play() const { return skill_play(strength(), use_nnue); }
    double level() const { return play().level; }
    bool search_uses_network() const { return play().network; }
};

// The options a client sees: each has a name, a kind with its typed bounds and default, the
// setting it writes, and what runs after a change. "uci" lists them sorted by name in byte order;
// "setoption" finds a name whatever its case, as the protocol asks.
class option_registry_t {
  public:
    // A whole number within [min, max]; `unit` ("MiB") follows the value in messages.
    struct spin_t {
        int64_t *value;
        int64_t min, max;
        std::function<void(int64_t &)> changed = {};
        const char *unit = "";
        int64_t default_value = 0; // taken from *value when added
    };
    // true or false, in any case.
    struct check_t {
        bool *value;
        std::function<void(bool &)> changed = {};
        bool default_value = false;
    };
    // Any text; "<empty>", which "uci" shows for an empty default, reads as empty.
    struct string_t {
        std::string *value;
        std::function<void(std::string &)> changed = {};
        std::string default_value = {};
    };
    // One of the choices, in any case; it is stored as registered.
    struct combo_t {
        std::string *value;
        std::vector<std::string> choices;
        std::function<void(std::string &)> changed = {};
        std::string default_value = {};
    };
    struct button_t {
        std::function<void()> pressed;
    };
    using kind_t = std::variant<spin_t, check_t, string_t, combo_t, button_t>;

    struct option_t {
        std::string name;
        kind_t kind;
        // It replaces or clears tables that a running search uses: refused during a search.
        bool needs_idle;
    };

    // Adds an option whose default is the setting's current value; false, and nothing added,
    // when the name is empty or taken (case aside), or that value is outside a spin's bounds or
    // none of a combo's choices.
    bool add(std::string name, kind_t kind, bool needs_idle = false);
    // The option of that name, whatever its case; nullptr if there is none.
    const option_t *find(std::string_view name) const;
    const std::vector<option_t> &options() const { return list_; }
    void clear() { list_.clear(); }

    // The "option name ..." line that "uci" prints for each option, in order.
    std::vector<std::string> announcement() const;
    // Runs `apply` only while no search runs and none can start; false, and nothing run,
    // otherwise. Options that need the idle engine are set through it.
    using when_idle_t = std::function<bool(const std::function<void()> &apply)>;
    // Handles the text after "setoption": stores an accepted value and runs what follows a
    // change; anything refused is told in one "info string" line and changes nothing.
    void set(std::string_view text, const when_idle_t &when_idle);

  private:
    std::vector<option_t> list_; // sorted by name, byte order
};
