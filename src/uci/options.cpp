/*
 * Keeps the engine's settings and the sorted table through which UCI commands list and change
 * them. init_options fills the table, uci_uci prints it and quit_options frees it. uci_setoption
 * cuts a line into name and value, finds the entry, checks and stores the value through the
 * entry's data pointer, then runs the entry's callback, which carries the change into the worker
 * pool, hash table, log or tablebases. Some callbacks write the setting back when the change
 * fails. Callbacks that touch tables a search uses run only through with_engine_idle.
 */
#include "uci/options.h"
#include "uci/uci.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "evaluate/scorepair.h"
#include "io/output.h"
#include "platform/platform.h"
#include "search/skill.h"
#include "search/tt.h"
#include "search/worker.h"
#include "tablebase/syzygy.h"

// The values are positional and must keep the order of the fields in options_t. They are also the
// source of the announced defaults, since add_spin and add_check copy them. The text pointers stay
// null until their options are registered.
options_t Options = {
    1,       16, 100,  1, false, false,  nullptr, false, SKILL_MAX_LEVEL, false, SKILL_MIN_ELO,
    nullptr, 1,  true, 7, false, nullptr};

// The first `size` entries are sorted by name in strcmp order, which find_option relies on.
option_list_t OptionList = {nullptr, 0, 0};

namespace {

// Counted in bytes without the terminator, so the buffers in uci_setoption are one byte larger.
constexpr size_t MAX_OPTION_TEXT = 1023;

// Gives a zeroed heap cell for a default or a bound. The entry owns it and quit_options frees it
// according to the entry's kind. Callers need no null check, because a failed allocation ends the
// process.
void *alloc_cell(size_t size) {
    void *cell = std::calloc(1, size);
    if (cell == nullptr) option_allocation_failure();
    return cell;
}

// The default is copied from *data at this moment, so the setting must still hold its starting
// value when it is registered. Both bounds are inclusive, and a null callback means that nothing
// runs after the store.
void add_spin(const char *name, int64_t *data, int64_t min, int64_t max, void (*callback)(void *)) {
    option_t *option = insert_option(name);
    option->kind = OPTION_SPIN;
    option->data = data;
    option->callback = callback;
    option->default_value = alloc_cell(sizeof(int64_t));
    option->min_value = alloc_cell(sizeof(int64_t));
    option->max_value = alloc_cell(sizeof(int64_t));
    *static_cast<int64_t *>(option->default_value) = *data;
    *static_cast<int64_t *>(option->min_value) = min;
    *static_cast<int64_t *>(option->max_value) = max;
}

// The bounds and the callback stay null from insert_option; quit_options frees only the default
// cell for this kind.
void add_check(const char *name, bool *data) {
    option_t *option = insert_option(name);
    option->kind = OPTION_CHECK;
    option->data = data;
    option->default_value = alloc_cell(sizeof(bool));
    *static_cast<bool *>(option->default_value) = *data;
}

// A text option; "uci" shows an empty default as "<empty>", which also reads as empty.
void add_string(const char *name, char **data, void (*callback)(void *)) {
    option_t *option = insert_option(name);
    option->kind = OPTION_STRING;
    option->data = data;
    option->callback = callback;
    // A literal and not a heap cell, so quit_options leaves the default of a text option alone.
    // The setting itself gets a heap copy, because store_text frees the old text before it stores
    // a new one.
    option->default_value = const_cast<char *>("<empty>");
    *data = strdup("");
    if (*data == nullptr) option_allocation_failure();
}

// With no data behind it, the callback receives a null pointer and must not read through it.
void add_button(const char *name, void (*callback)(void *)) {
    option_t *option = insert_option(name);
    option->kind = OPTION_BUTTON;
    option->callback = callback;
}

// Halves the range [lo, hi) until the name is met or the range is empty. The result points into
// the table, so it holds only until the next insert_option.
option_t *find_option(const char *name) {
    size_t lo = 0, hi = OptionList.size;
    while (lo < hi) {
        size_t mid = (lo + hi) / 2;
        int cmp = std::strcmp(name, OptionList.list[mid].name);
        if (cmp == 0) return &OptionList.list[mid];
        if (cmp < 0)
            hi = mid;
        else
            lo = mid + 1;
    }
    return nullptr;
}

// Ends the process because store_text has already freed the old text when the copy fails, which
// leaves no value to go on with.
[[noreturn]] void set_option_failure() {
    error_with_errno("Unable to set option");
    exit(1);
}

// Reads a leading decimal integer as strtoll does; false when the text holds no number or
// one beyond 64 bits, so that nothing is stored then.
bool read_integer(const char *text, int64_t *value) {
    char *end;
    // strtoll sets errno on failure but does not clear it on success, so an ERANGE left by an
    // earlier call would refuse a good number.
    errno = 0;
    long long v = std::strtoll(text, &end, 10);
    // `end` stays at `text` when no digits were read. What follows the digits is ignored: "32 MB"
    // reads as 32.
    if (end == text || errno == ERANGE) return false;
    *value = v;
    return true;
}

// Takes what strtod takes, so "1e3" reads as 1000. A number too large comes back as infinity,
// which is left to the caller's bounds.
bool read_real(const char *text, double *value) {
    char *end;
    double v = std::strtod(text, &end);
    if (end == text) return false;
    *value = v;
    return true;
}

// Reads a 16-bit spin value; a number outside the cell's bounds (or outside 16 bits) fails.
bool read_spin16(const option_t *option, const char *text, int16_t *value) {
    int64_t v;
    if (!read_integer(text, &v)) return false;
    // The bounds are compared in 64 bits, before the value is narrowed: 70000 cast to 16 bits
    // first would turn into 4464 and could pass.
    if (v < *static_cast<int16_t *>(option->min_value)) return false;
    if (v > *static_cast<int16_t *>(option->max_value)) return false;
    *value = int16_t(v);
    return true;
}

// The old text is freed before the new one is copied, so `value` must not point into the old text.
// uci_setoption passes its own buffer or a literal.
void store_text(option_t *option, const char *value) {
    char **current = static_cast<char **>(option->data);
    std::free(*current);
    *current = strdup(value);
    if (*current == nullptr) set_option_failure();
}

// Exactly "true" or "false".
bool read_check(const char *text, bool *value) {
    if (std::strcmp(text, "true") && std::strcmp(text, "false")) return false;
    *value = !std::strcmp(text, "true");
    return true;
}

// Stores the value; false, with the reason in `why`, when it is refused (nothing changes then).
bool store_value(option_t *option, const char *value, std::string *why) {
    char range[96];
    switch (option->kind) {
    case OPTION_SPIN: {
        const int64_t lo = *static_cast<int64_t *>(option->min_value);
        const int64_t hi = *static_cast<int64_t *>(option->max_value);
        int64_t v;
        snprintf(range, sizeof range, "the range is %ld to %ld", long(lo), long(hi));
        // The comma sets the reason and then returns false. The number goes to a local first, so
        // "Hash" with value 0 is refused with "the range is 1 to 33554432" while the setting keeps
        // its old value.
        if (!read_integer(value, &v) || v < lo || v > hi) return *why = range, false;
        *static_cast<int64_t *>(option->data) = v;
        return true;
    }
    case OPTION_SPIN_REAL: {
        double v;
        if (!read_real(value, &v) || v < *static_cast<double *>(option->min_value) ||
            v > *static_cast<double *>(option->max_value))
            return *why = "out of range", false;
        *static_cast<double *>(option->data) = v;
        return true;
    }
    case OPTION_CHECK:
        // Writes straight into the setting, which is left untouched on refusal because read_check
        // assigns only after the text has matched.
        if (!read_check(value, static_cast<bool *>(option->data)))
            return *why = "it takes true or false", false;
        return true;
    case OPTION_COMBO: store_text(option, value); return true;
    // "uci" shows an empty text default as "<empty>", so that reads as empty too.
    case OPTION_STRING: store_text(option, std::strcmp(value, "<empty>") ? value : ""); return true;
    case OPTION_SPIN16:
    case OPTION_PAIR_MG:
    case OPTION_PAIR_EG: {
        int16_t v;
        snprintf(range, sizeof range, "the range is %hd to %hd",
                 *static_cast<int16_t *>(option->min_value),
                 *static_cast<int16_t *>(option->max_value));
        if (!read_spin16(option, value, &v)) return *why = range, false;
        if (option->kind == OPTION_SPIN16) {
            *static_cast<int16_t *>(option->data) = v;
            return true;
        }
        // Each of the two pair kinds sets one half of the score and takes the other half from the
        // current pair, so a midgame and an endgame option can share one setting.
        scorepair_t *pair = static_cast<scorepair_t *>(option->data);
        *pair = option->kind == OPTION_PAIR_MG ? create_scorepair(v, endgame_score(*pair))
                                               : create_scorepair(midgame_score(*pair), v);
        return true;
    }
    // A button has nothing to store; returning true lets uci_setoption go on to its callback.
    default: return true;
    }
}

// The option's value in force, as "setoption" would write it.
std::string value_text(const option_t *option) {
    char text[64];
    switch (option->kind) {
    case OPTION_SPIN:
        snprintf(text, sizeof text, "%ld", long(*static_cast<int64_t *>(option->data)));
        return text;
    case OPTION_CHECK: return *static_cast<bool *>(option->data) ? "true" : "false";
    case OPTION_COMBO:
    case OPTION_STRING: {
        // A null text and an empty one both read as "<empty>", the word that "setoption" takes for
        // an empty value.
        const char *v = *static_cast<char **>(option->data);
        return v && *v ? v : "<empty>";
    }
    case OPTION_SPIN16:
        snprintf(text, sizeof text, "%hd", *static_cast<int16_t *>(option->data));
        return text;
    // Kinds without a case above, such as the pairs, make a refusal end in "stays as it was".
    default: return "as it was";
    }
}

// These callbacks replace or clear tables that a running search uses.
bool touches_search_tables(const option_t *option) {
    // Options are recognised by callback, not by name. A new callback that replaces or clears such
    // tables must be added here, or uci_setoption would run it during a search.
    return option->callback == on_thread_set || option->callback == on_hash_set ||
           option->callback == on_clear_hash || option->callback == on_syzygy_path ||
           option->callback == on_eval_file;
}

// Joins the words of [begin, end) with single blanks into `name`, which holds `room` bytes;
// false when the name does not fit.
bool join_words(const char *begin, const char *end, char *name, size_t room) {
    // For "  Move   Overhead " the first word brings the length to 4 and the second needs 9 bytes
    // with its blank, giving "Move Overhead" and a length of 13.
    size_t length = 0;
    const char *p = begin;
    while (p < end) {
        while (p < end && is_command_blank(*p)) ++p;
        const char *word = p;
        while (p < end && !is_command_blank(*p)) ++p;
        // Only blanks were left before `end`, so no blank is added after the last word.
        if (p == word) break;
        size_t needed = size_t(p - word) + (length ? 1 : 0);
        // Using >= keeps one byte for the terminator: a room of 1024 takes a name of 1023
        // characters.
        if (length + needed >= room) return false;
        if (length) name[length++] = ' ';
        std::memcpy(name + length, word, size_t(p - word));
        length += size_t(p - word);
    }
    name[length] = '\0';
    return true;
}

} // namespace

// Opens a slot at the name's sorted place and returns it for the caller to fill in. The pointer
// must be used before the next insertion, which may move the array or shift its entries.
option_t *insert_option(const char *name) {
    if (OptionList.size == OptionList.capacity) {
        // Capacity runs 16, 32, 64 and so on. With the Syzygy options, init_options has 16 entries
        // when it calls add_nnue_options, so the next insertion grows the array to 32.
        size_t capacity = OptionList.capacity ? OptionList.capacity * 2 : 16;
        void *list = std::realloc(OptionList.list, capacity * sizeof(option_t));
        if (list == nullptr) option_allocation_failure();
        OptionList.list = static_cast<option_t *>(list);
        OptionList.capacity = capacity;
    }

    // Looks for the first entry that sorts after the name; an equal name would go behind the one
    // already there.
    size_t lo = 0, hi = OptionList.size;
    while (lo < hi) {
        size_t mid = (lo + hi) / 2;
        if (std::strcmp(name, OptionList.list[mid].name) < 0)
            hi = mid;
        else
            lo = mid + 1;
    }

    option_t *option = &OptionList.list[lo];
    // Moves the tail up by one entry. The ranges overlap, hence memmove, and the check above has
    // made room for the extra entry.
    std::memmove(option + 1, option, (OptionList.size - lo) * sizeof(option_t));
    // The slot still holds the bytes of the entry that was moved up. Zeroing them leaves null in
    // each pointer the caller does not set, and uci_setoption takes a null callback as none.
    std::memset(option, 0, sizeof(option_t));
    option->name = strdup(name);
    if (option->name == nullptr) option_allocation_failure();
    ++OptionList.size;
    return option;
}

// Exits the process, so callers go on to use their pointers without handling a failure.
void option_allocation_failure() {
    error_with_errno("Unable to allocate option table");
    exit(1);
}

// Starts from an empty table without freeing an earlier one, so a second call needs quit_options
// before it. The order of registration does not affect the listing, as insert_option sorts.
void init_options() {
    OptionList = {nullptr, 0, 0};
    add_spin("Threads", &Options.threads, 1, MAX_WORKERS, on_thread_set);
    // The upper bound is 2^25 MiB, which is 32 TiB; whether a size can really be had is decided in
    // on_hash_set.
    add_spin("Hash", &Options.hash, 1, 33554432, on_hash_set);
    add_spin("Move Overhead", &Options.move_overhead, 0, 30000, nullptr);
    add_spin("MultiPV", &Options.multi_pv, 1, 500, nullptr);
    add_check("UCI_Chess960", &Options.chess960);
    add_check("Ponder", &Options.ponder);
    add_check("UCI_ShowWDL", &Options.show_wdl);
    add_spin("Skill Level", &Options.skill_level, 0, SKILL_MAX_LEVEL, nullptr);
    add_check("UCI_LimitStrength", &Options.limit_strength);
    add_spin("UCI_Elo", &Options.elo, SKILL_MIN_ELO, SKILL_MAX_ELO, nullptr);
    add_button("Clear Hash", on_clear_hash);
    add_string("Debug Log File", &Options.debug_log_file, on_debug_log_set);
    // Without tablebase support these names are not registered, so "uci" does not list them and
    // "setoption" answers that there is no such option.
    if (syzygy_supported()) {
        add_string("SyzygyPath", &Options.syzygy_path, on_syzygy_path);
        add_spin("SyzygyProbeDepth", &Options.syzygy_probe_depth, 1, 100, nullptr);
        add_check("Syzygy50MoveRule", &Options.syzygy_50_move_rule);
        add_spin("SyzygyProbeLimit", &Options.syzygy_probe_limit, 0, 7, nullptr);
    }
    add_nnue_options();
}

// What an entry owns depends on its kind, so a new kind with heap cells needs its own case here.
// Options must not be read for its texts afterwards, as they are freed and set to null.
void quit_options() {
    for (size_t i = 0; i < OptionList.size; ++i) {
        option_t *option = &OptionList.list[i];
        std::free(option->name);
        switch (option->kind) {
        case OPTION_SPIN:
        case OPTION_SPIN_REAL:
        case OPTION_SPIN16:
        case OPTION_PAIR_MG:
        case OPTION_PAIR_EG:
            std::free(option->default_value);
            std::free(option->min_value);
            std::free(option->max_value);
            break;
        case OPTION_CHECK: std::free(option->default_value); break;
        case OPTION_COMBO:
            // The choices form an array ended by a null pointer, and the array itself may be null.
            // The case then falls through to free the current text, which a combo holds just as a
            // string option does.
            for (char **text = option->combo_values; text && *text; ++text) std::free(*text);
            std::free(option->combo_values);
            [[fallthrough]];
        case OPTION_STRING:
            if (option->data) {
                std::free(*static_cast<char **>(option->data));
                *static_cast<char **>(option->data) = nullptr;
            }
            break;
        default: break;
        }
    }
    std::free(OptionList.list);
    // Leaves a valid empty table: insert_option can grow it again, since realloc on null allocates
    // afresh.
    OptionList.list = nullptr;
    OptionList.size = 0;
    OptionList.capacity = 0;
}

// Prints the id lines, then the options in table order, then "uciok", which tells the GUI that the
// list is complete. The values come from the default cells and not from the settings, so an
// earlier "setoption Hash" does not change the default printed for it.
void uci_uci(const char *) {
    output_line("id name Quarn v30.15");
    output_line("id author Tavin Krellow");

    for (size_t i = 0; i < OptionList.size; ++i) {
        const option_t *option = &OptionList.list[i];
        const char *name = option->name;
        switch (option->kind) {
        case OPTION_SPIN:
            output_linef("option name %s type spin default %ld min %ld max %ld", name,
                         long(*static_cast<int64_t *>(option->default_value)),
                         long(*static_cast<int64_t *>(option->min_value)),
                         long(*static_cast<int64_t *>(option->max_value)));
            break;
        case OPTION_SPIN_REAL:
            // UCI's spin type is for whole numbers, so a real value is announced as a string.
            output_linef("option name %s type string default %lf", name,
                         *static_cast<double *>(option->default_value));
            break;
        case OPTION_CHECK:
            output_linef("option name %s type check default %s", name,
                         *static_cast<bool *>(option->default_value) ? "true" : "false");
            break;
        case OPTION_COMBO: {
            std::string line = std::string("option name ") + name + " type combo default " +
                               static_cast<const char *>(option->default_value);
            for (char **text = option->combo_values; text && *text; ++text)
                line += std::string(" var ") + *text;
            output_line(line);
            break;
        }
        case OPTION_BUTTON: output_linef("option name %s type button", name); break;
        case OPTION_STRING:
            output_linef("option name %s type string default %s", name,
                         static_cast<const char *>(option->default_value));
            break;
        case OPTION_SPIN16:
        case OPTION_PAIR_MG:
        case OPTION_PAIR_EG:
            output_linef("option name %s type spin default %hd min %hd max %hd", name,
                         *static_cast<int16_t *>(option->default_value),
                         *static_cast<int16_t *>(option->min_value),
                         *static_cast<int16_t *>(option->max_value));
            break;
        default: break;
        }
    }
    output_line("uciok");
}

void uci_setoption(const char *text) {
    if (text == nullptr) return;

    const char *name_word = std::strstr(text, "name");
    // A line without the name word is dropped without an answer.
    if (name_word == nullptr) return;
    // Skips the four letters of "name"; the blank after them is left to join_words.
    const char *name_begin = name_word + 4;

    // "value" counts only after the name word: text before "name" is not part of the command.
    const char *value_word = std::strstr(name_begin, "value");
    // Stops at the separator before "value": in "name Hash value 32" the name part is " Hash",
    // which join_words trims to "Hash".
    const char *name_end = value_word ? value_word - 1 : text + std::strlen(text);
    // For "namevalue" the step back by one lands before name_begin; the clamp makes that an empty
    // name instead of a reversed range.
    if (name_end < name_begin) name_end = name_begin;

    // The value runs from one separator after "value" to the end of the line; "value" as the
    // last word gives an empty value.
    const char *value_begin = "";
    size_t value_length = 0;
    if (value_word != nullptr) {
        value_begin = value_word + 5;
        // Steps over one separator only, so further blanks stay part of the value. At the end of
        // the line the pointer stays on the terminator.
        if (*value_begin != '\0') ++value_begin;
        value_length = std::strlen(value_begin);
        if (value_length && value_begin[value_length - 1] == '\n') --value_length;
    }

    // Overlong names and values cannot belong to any option: the whole line is dropped.
    char name[MAX_OPTION_TEXT + 1];
    if (value_length > MAX_OPTION_TEXT) return;
    if (!join_words(name_begin, name_end, name, sizeof(name))) return;
    char value[MAX_OPTION_TEXT + 1];
    // value_length leaves out a final newline, so the terminator has to be written separately.
    std::memcpy(value, value_begin, value_length);
    value[value_length] = '\0';

    option_t *option = find_option(name);
    if (option == nullptr) {
        output_linef("info string no option named %s", name);
        return;
    }

    // Refusals are told on standard output, which GUIs show in their engine window.
    auto apply = [option, value, name] {
        std::string why;
        if (!store_value(option, value, &why)) {
            output_linef("info string %s value %s refused (%s): %s stays %s", name,
                         *value ? value : "<empty>", why.c_str(), name, value_text(option).c_str());
            return;
        }
        // Runs after the store, so the callback reads the new value through the data pointer and
        // may put another one in its place.
        if (option->callback) option->callback(option->data);
    };
    // Other options are set at once, even while a search runs. For those that need an idle engine,
    // nothing has been stored when with_engine_idle returns false, so the message shows the value
    // still in force.
    if (!touches_search_tables(option))
        apply();
    else if (!with_engine_idle(apply)) {
        error_linef("setoption %s refused: a search is running", name);
        output_linef("info string %s refused while a search runs: %s stays %s", name, name,
                     value_text(option).c_str());
    }
}

namespace {

constexpr uint64_t MIB = 1048576;
// What the engine needs beside its hash table and its workers.
constexpr uint64_t RESERVE_BYTES = 64 * MIB;

// Bytes left for the hash table or the pool: the machine's limit less the other of the two and
// the rest of the engine.
uint64_t room_beside(uint64_t other_bytes) {
    const uint64_t limit = platform_memory_limit();
    // Zero therefore means "no known limit" to the callers of this function.
    if (!limit) return 0; // unknown: only the allocation itself can refuse
    const uint64_t used = other_bytes + RESERVE_BYTES;
    // When nothing is left the result is 1, not 0, since 0 would read as no limit. With a limit of
    // 1024 MiB and 16 MiB used by the other side, 944 MiB remain after the reserve.
    return limit > used ? limit - used : 1;
}

// The size of the table in place, in whole MiB rounded down.
uint64_t table_mib() { return TT.cluster_count * sizeof(tt_cluster_t) / MIB; }

} // namespace

// The setting already holds the new count when this runs. If the pool cannot be resized within the
// room beside the hash table, the setting goes back to the pool's actual size, so that Options
// matches what is running.
void on_thread_set(void *data) {
    int64_t *threads = static_cast<int64_t *>(data);
    const int64_t wanted = *threads;
    if (!wpool_try_resize(int(wanted), room_beside(table_mib() * MIB))) {
        *threads = WPool.size;
        output_linef("info string Threads %ld refused (the memory cannot be had): Threads stays %d",
                     long(wanted), WPool.size);
        error_linef("Threads %ld refused: memory for the workers cannot be had", long(wanted));
        return;
    }
    output_linef("info string set Threads to %lu", (unsigned long)wanted);
}

// The counterpart of on_thread_set: here the room is what the present workers leave, and a refusal
// sets the option back to the size of the table in place. That size is measured and not
// remembered, so it is right whatever the earlier value was.
void on_hash_set(void *data) {
    int64_t *mb = static_cast<int64_t *>(data);
    const int64_t wanted = *mb;
    const char *why = "";
    if (!tt_try_resize(uint64_t(wanted), room_beside(wpool_bytes(WPool.size)), &why)) {
        *mb = int64_t(table_mib());
        output_linef("info string Hash %ld MB refused (%s): Hash stays %ld MB", long(wanted), why,
                     long(*mb));
        error_linef("Hash %ld MB refused (%s): Hash stays %ld MB", long(wanted), why, long(*mb));
        return;
    }
    output_linef("info string set Hash to %lu MB", (unsigned long)wanted);
}

void on_debug_log_set(void *data) {
    char **path = static_cast<char **>(data);
    const char *why = "";
    // An empty path is passed on too; it is how a log is closed.
    if (!output_open_log(*path, &why)) {
        output_linef("info string Debug Log File %s cannot be opened (%s): no log", *path, why);
        **path = '\0';
        // The text was cut to empty in place, which needs no allocation, so the option no longer
        // names a file that is not being written.
        output_open_log("", &why); // closes a log that was open before
    }
}

// Ignores its argument, which is null for a button.
void on_clear_hash(void *) {
    tt_clear();
    output_line("info string cleared hash");
}

void on_syzygy_path(void *data) {
    const char *path = *static_cast<char **>(data);
    // Loads before the path is tested, so an empty path also reaches syzygy_load and takes effect
    // there. The tests below only choose the message, and a path without tables stays in the
    // setting.
    const syzygy_tables_t found = syzygy_load(path);
    if (!*path)
        output_line("info string Syzygy tablebases off");
    else if (found.largest == 0)
        output_linef("info string no Syzygy tables found in %s: tablebases off", path);
    else
        output_linef("info string Syzygy tablebases: %d tables (%d WDL, %d DTZ), up to %d pieces",
                     found.wdl + found.dtz, found.wdl, found.dtz, found.largest);
}
