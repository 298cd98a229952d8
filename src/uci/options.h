// Run-time settings and the registry through which "uci" and "setoption" see them.
#pragma once

#include <cstddef>
#include <cstdint>

struct options_t {
    int64_t threads;
    int64_t hash;
    int64_t move_overhead;
    int64_t multi_pv;
    bool chess960;
    bool ponder;
    char *debug_log_file;
    bool show_wdl;
    // Strength levels: UCI_Elo decides when UCI_LimitStrength is on, Skill Level otherwise.
    int64_t skill_level;
    bool limit_strength;
    int64_t elo;
    // Syzygy tablebases (not offered by builds without them).
    char *syzygy_path;
    int64_t syzygy_probe_depth;
    bool syzygy_50_move_rule;
    int64_t syzygy_probe_limit;
    // The learned evaluation (src/uci/nnue_options.cpp).
    bool use_nnue;
    char *eval_file;
};

extern options_t Options;

enum : unsigned {
    OPTION_SPIN = 0,
    OPTION_SPIN_REAL,
    OPTION_CHECK,
    OPTION_COMBO,
    OPTION_BUTTON,
    OPTION_STRING,
    OPTION_SPIN16,
    OPTION_PAIR_MG,
    OPTION_PAIR_EG
};

struct option_t {
    char *name;
    unsigned kind;
    void *data;
    void (*callback)(void *);
    void *default_value;
    void *min_value;
    void *max_value;
    char **combo_values;
};

struct option_list_t {
    option_t *list;
    size_t size;
    size_t capacity;
};

extern option_list_t OptionList;

option_t *insert_option(const char *name);
[[noreturn]] void option_allocation_failure();
void init_options();
void quit_options();

void uci_uci(const char *text);
void uci_setoption(const char *text);

void on_thread_set(void *data);
void on_hash_set(void *data);
void on_clear_hash(void *data);
void on_debug_log_set(void *data);
void on_syzygy_path(void *data);
void add_nnue_options();
void on_eval_file(void *data);
