/*
 * Keeps the list of options, turns a "setoption" line into a change of the setting behind one of
 * them, and words the lines that announce options or report refusals. Options point at their
 * settings, so values are written straight into variables owned elsewhere, which must outlive the
 * entries. A line is split into words, the name is looked up whatever its case, and the value is
 * then checked, stored and followed by the option's callback. Options that need the idle engine
 * have that last step run through a function of the caller, which may decline it.
 */
#include "uci/options.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>

#include "io/output.h"
#include "uci/words.h"

namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// ASCII case folding: the protocol's names and values are plain ASCII.
bool same_text(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

// A whole decimal number with an optional sign and nothing else; false also beyond 64 bits.
bool read_whole_number(std::string_view text, int64_t *value) {
    size_t i = 0;
    const bool negative = !text.empty() && text[0] == '-';
    if (!text.empty() && (text[0] == '-' || text[0] == '+')) i = 1;
    if (i == text.size()) return false;
    // Accumulated as a negative number, whose range holds INT64_MIN.
    int64_t v = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        const int digit = text[i] - '0';
        // The test precedes the multiplication because signed overflow is undefined. Division
        // rounds toward zero, so exactly the digits that would carry v below INT64_MIN are
        // refused: with v at -922337203685477580, an 8 passes and gives INT64_MIN, while a 9 makes
        // the bound -922337203685477579 and fails.
        if (v < (INT64_MIN + digit) / 10) return false;
        v = v * 10 - digit;
    }
    // INT64_MIN has no positive counterpart, so 9223372036854775808 without a minus is refused
    // here instead of overflowing in the negation below.
    if (!negative && v == INT64_MIN) return false;
    *value = negative ? v : -v;
    return true;
}

bool read_check(std::string_view text, bool *value) {
    if (same_text(text, "true")) return *value = true, true;
    if (same_text(text, "false")) return *value = false, true;
    return false;
}

// The unit must not be null, since its first character is read; an empty one adds no blank. 16
// with "MiB" gives "16 MiB".
std::string with_unit(int64_t value, const char *unit) {
    return std::to_string(value) + (*unit ? std::string(" ") + unit : "");
}

// The value in force, as the messages write it.
std::string value_text(const option_registry_t::option_t &option) {
    using R = option_registry_t;
    if (const auto *s = std::get_if<R::spin_t>(&option.kind)) return with_unit(*s->value, s->unit);
    if (const auto *c = std::get_if<R::check_t>(&option.kind)) return *c->value ? "true" : "false";
    if (const auto *t = std::get_if<R::string_t>(&option.kind))
        return t->value->empty() ? "<empty>" : *t->value;
    if (const auto *c = std::get_if<R::combo_t>(&option.kind)) return *c->value;
    return "";
}

// Stores the value and runs what follows the change; false, with the reason in `why`, when
// it is refused (nothing changes then).
bool apply_value(const option_registry_t::option_t &option, const std::string &value,
                 std::string *why) {
    using R = option_registry_t;
    if (const auto *s = std::get_if<R::spin_t>(&option.kind)) {
        int64_t v;
        // Parsing goes into a local, so a refused text leaves the setting untouched. The parse
        // must stay first in the condition: v has no value until it succeeds.
        if (!read_whole_number(value, &v) || v < s->min || v > s->max) {
            *why = "the range is " + std::to_string(s->min) + " to " + with_unit(s->max, s->unit);
            return false;
        }
        *s->value = v;
        // The callback gets a reference to the setting after it was written, so it sees the new
        // value and can adjust it in place. It also runs when the value is the same as before.
        if (s->changed) s->changed(*s->value);
    } else if (const auto *c = std::get_if<R::check_t>(&option.kind)) {
        bool v;
        if (!read_check(value, &v)) return *why = "it takes true or false", false;
        *c->value = v;
        if (c->changed) c->changed(*c->value);
    } else if (const auto *t = std::get_if<R::string_t>(&option.kind)) {
        *t->value = value == "<empty>" ? "" : value;
        if (t->changed) t->changed(*t->value);
    } else if (const auto *c = std::get_if<R::combo_t>(&option.kind)) {
        // The registered spelling is stored, not the client's, so readers of the setting can
        // compare it exactly.
        const auto choice =
            std::find_if(c->choices.begin(), c->choices.end(),
                         [&value](const std::string &x) { return same_text(x, value); });
        if (choice == c->choices.end()) {
            *why = "it takes one of";
            for (size_t i = 0; i < c->choices.size(); ++i) *why += (i ? ", " : " ") + c->choices[i];
            return false;
        }
        *c->value = *choice;
        if (c->changed) c->changed(*c->value);
    } else if (const auto *b = std::get_if<R::button_t>(&option.kind)) {
        if (b->pressed) b->pressed();
    }
    return true;
}

// A word of a command line and where it ends.
struct word_t {
    std::string_view text;
    size_t end;
};

// The pieces are views into the text and last only as long as it does. In "name Hash" the word
// Hash has its end at 9, one past its last character.
std::vector<word_t> words_of(std::string_view text) {
    std::vector<word_t> words;
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && is_command_blank(text[i])) ++i;
        const size_t begin = i;
        while (i < text.size() && !is_command_blank(text[i])) ++i;
        if (i > begin) words.push_back({text.substr(begin, i - begin), i});
    }
    return words;
}

} // namespace

// The setting must already hold its default when this is called, as that value is captured for the
// announcement. The checks come before the insertion, so a refusal leaves the list as it was.
bool option_registry_t::add(std::string name, kind_t kind, bool needs_idle) {
    if (name.empty() || find(name) != nullptr) return false;
    if (auto *s = std::get_if<spin_t>(&kind)) {
        if (*s->value < s->min || *s->value > s->max) return false;
        s->default_value = *s->value;
    }
    if (auto *c = std::get_if<check_t>(&kind)) c->default_value = *c->value;
    if (auto *t = std::get_if<string_t>(&kind)) t->default_value = *t->value;
    if (auto *c = std::get_if<combo_t>(&kind)) {
        if (std::find(c->choices.begin(), c->choices.end(), *c->value) == c->choices.end())
            return false;
        c->default_value = *c->value;
    }
    const auto at =
        std::upper_bound(list_.begin(), list_.end(), name,
                         [](const std::string &n, const option_t &o) { return n < o.name; });
    // Inserting can move the entries, so a pointer got from find() must not be kept across an
    // add().
    list_.insert(at, option_t{std::move(name), std::move(kind), needs_idle});
    return true;
}

const option_registry_t::option_t *option_registry_t::find(std::string_view name) const {
    // A plain scan, because the list is sorted by bytes while the lookup ignores case: "alpha"
    // stands after "Beta" in byte order, so a binary search that folds case could miss it.
    for (const option_t &option : list_)
        if (same_text(option.name, name)) return &option;
    return nullptr;
}

std::vector<std::string> option_registry_t::announcement() const {
    std::vector<std::string> lines;
    // The lines carry the captured defaults, not the values in force, so they read the same after
    // options have been set.
    for (const option_t &option : list_) {
        std::string line = "option name " + option.name + " type ";
        if (const auto *s = std::get_if<spin_t>(&option.kind))
            line += "spin default " + std::to_string(s->default_value) + " min " +
                    std::to_string(s->min) + " max " + std::to_string(s->max);
        else if (const auto *c = std::get_if<check_t>(&option.kind))
            line += std::string("check default ") + (c->default_value ? "true" : "false");
        else if (const auto *t = std::get_if<string_t>(&option.kind))
            line += "string default " + (t->default_value.empty() ? "<empty>" : t->default_value);
        else if (const auto *c = std::get_if<combo_t>(&option.kind)) {
            line += "combo default " + c->default_value;
            for (const std::string &choice : c->choices) line += " var " + choice;
        } else
            line += "button";
        lines.push_back(line);
    }
    return lines;
}

void option_registry_t::set(std::string_view text, const when_idle_t &when_idle) {
    // "setoption name <name> [value <value>]": the name is the words after "name" up to the word
    // "value", joined by single blanks; the value is the rest of the line after the blank that
    // follows "value", blanks and all. Words before "name" are not part of the command.
    const std::vector<word_t> words = words_of(text);
    size_t i = 0;
    while (i < words.size() && words[i].text != "name") ++i;
    if (i == words.size()) {
        output_line("info string setoption refused (no \"name\" word): no option changes");
        return;
    }
    std::string name;
    // The first "value" ends the name, so an option's name must not contain it as a separate word.
    // "name Skill Level value 10" gives "Skill Level".
    for (++i; i < words.size() && words[i].text != "value"; ++i) {
        if (!name.empty()) name += ' ';
        name += words[i].text;
    }
    std::string value;
    if (i < words.size()) {
        // In "name Hash value 16" the word "value" ends at 15; that blank is skipped and the value
        // is "16". Without a "value" word the value stays empty, which a string option accepts and
        // a spin refuses.
        size_t begin = words[i].end;
        if (begin < text.size()) ++begin; // the separator
        value = std::string(text.substr(begin));
    }
    if (name.empty()) {
        output_line("info string setoption refused (no option name after \"name\"): no option "
                    "changes");
        return;
    }

    const option_t *option = find(name);
    if (option == nullptr) {
        output_line("info string no option named " + echo_text(name) + " (uci lists the options)");
        return;
    }
    // Refusals are told on standard output, which GUIs show in their engine window.
    const bool button = std::holds_alternative<button_t>(option->kind);
    // The value is captured by reference, so this step has to run before set() returns; when_idle
    // must call it directly and not keep it for later.
    auto apply = [option, &value, button] {
        std::string why;
        if (!apply_value(*option, value, &why))
            output_line("info string " + option->name + " value " +
                        (value.empty() ? "<empty>" : echo_text(value)) + " refused (" +
                        echo_text(why, 300) + "): " + option->name + " stays " +
                        echo_text(value_text(*option)));
    };
    // A value refused inside apply has been reported there and still counts as run, so the
    // messages below appear only when the step did not run at all.
    if (!option->needs_idle)
        apply();
    else if (!when_idle(apply)) {
        error_line("setoption " + option->name + " refused: a search is running");
        output_line("info string " + option->name + " refused while a search runs: " +
                    (button ? std::string("nothing done")
                            : option->name + " stays " + echo_text(value_text(*option))));
    }
}
