#include "tablebase/syzygy.h"

#ifdef QUARN_TABLEBASES

#include <tbprobe.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "io/output.h"
#include "platform/platform.h"

namespace {

// Pieces of a table name such as "KRPvKB", or 0 if the text names no table.
int table_pieces(const std::string &name) {
    const size_t v = name.find('v');
    if (v == std::string::npos || name.find('v', v + 1) != std::string::npos) return 0;
    if (name[0] != 'K' || v + 1 >= name.size() || name[v + 1] != 'K') return 0;
    for (size_t i = 0; i < name.size(); ++i)
        if (i != v && !std::strchr("KQRBNP", name[i])) return 0;
    const int pieces = int(name.size()) - 1;
    return pieces <= 7 ? pieces : 0;
}

// What the folders of a path hold, as the library will see them.
struct folders_t {
    syzygy_tables_t found;
    std::set<std::string> wdl; // the names of the usable win/draw/loss tables
    // The folders that could be listed, in their order: the path the library gets. It opens a
    // table by its name in each folder, so one whose files were not all seen here is left out.
    std::string listed;
    // Each sound table file ("KQvK.rtbw") and where it is: the first folder that has it sound.
    std::map<std::string, std::string> sound;
};

// The library maps a table and follows the offsets its header gives, so a file is looked at
// first: it must open as a regular file (anything else is told in `not_regular`) and be a sound
// table of its name; a file that cannot be read or is no sound table goes to `left_out`.
bool table_file_ok(const std::string &file, const std::string &name, syzygy_check_t check,
                   syzygy_tables_t *found) {
    const platform_file_t opened = platform_open_regular(file.c_str(), PLATFORM_READ);
    if (!opened.file) {
        if (opened.kind != PLATFORM_FILE_NONE)
            found->not_regular = file + " is " + opened.why;
        else
            found->left_out.push_back({file, "unreadable: " + opened.why});
        return false;
    }
    const std::string why = syzygy_file_fault(opened.file.get(), name, check);
    if (!why.empty()) found->left_out.push_back({file, "not a sound table: " + why});
    return why.empty();
}

// Counts the usable tables of every folder of the path; a name counts once, as the library
// takes the first folder that has it. Every file of a table's name is looked at, in every
// folder, since the library may open any of them (a distance table only at its first probe).
// Stops at the first that is no regular file, which `found.not_regular` then names.
folders_t look_at_folders(const std::string &path, syzygy_check_t check) {
    folders_t f{{0, 0, 0}, {}, "", {}};
    std::set<std::string> dtz;
    int largest = 0;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find(PLATFORM_PATH_LIST_SEPARATOR, start);
        if (end == std::string::npos) end = path.size();
        const std::string folder = path.substr(start, end - start);
        start = end + 1;
        if (folder.empty()) continue;
        // A folder that is missing or unreadable has no tables.
        std::error_code error;
        std::filesystem::directory_iterator it(folder, error), done;
        std::vector<std::string> names, usable; // table names with their suffix
        for (; !error && it != done; it.increment(error)) {
            const std::string file = it->path().filename().string();
            if (file.size() < 6) continue;
            const std::string suffix = file.substr(file.size() - 5);
            const bool isWdl = suffix == ".rtbw", isDtz = suffix == ".rtbz";
            if ((isWdl || isDtz) && table_pieces(file.substr(0, file.size() - 5)) != 0)
                names.push_back(file);
        }
        if (error) continue; // listed only in part, or not at all
        // In the order of their names, so that what is said of them reads the same everywhere.
        std::sort(names.begin(), names.end());
        for (const std::string &file : names) {
            const bool ok = table_file_ok(folder + "/" + file, file, check, &f.found);
            if (!f.found.not_regular.empty()) return f;
            if (ok) usable.push_back(file);
        }
        if (!f.listed.empty()) f.listed += PLATFORM_PATH_LIST_SEPARATOR;
        f.listed += folder;
        for (const std::string &file : usable) {
            f.sound.emplace(file, folder + "/" + file);
            const std::string name = file.substr(0, file.size() - 5);
            const bool isWdl = file.compare(file.size() - 5, 5, ".rtbw") == 0;
            if (!(isWdl ? f.wdl : dtz).insert(name).second) continue;
            if (isWdl) largest = std::max(largest, table_pieces(name));
        }
    }
    f.found.wdl = int(f.wdl.size());
    f.found.dtz = int(dtz.size());
    f.found.largest = largest;
    return f;
}

// A private folder with a link to each sound table, so that the library cannot open a file that
// was left out; "" when it cannot be made.
std::string link_sound_tables(const std::map<std::string, std::string> &sound) {
    const std::string folder = platform_make_private_folder();
    if (folder.empty()) return folder;
    std::error_code error;
    for (const auto &[file, where] : sound) {
        const std::filesystem::path target = std::filesystem::absolute(where, error);
        if (!error) std::filesystem::create_symlink(target, folder + "/" + file, error);
        if (error) {
            std::filesystem::remove_all(folder, error);
            return "";
        }
    }
    return folder;
}

// The library sets a table up on its first probe, and two threads doing that at once can crash
// it. So every win/draw/loss table is probed once as it is loaded, by the loading thread, with
// the pieces of its name: white's on the first rank (pawns on the second) beside the king on a1,
// black's on the eighth (pawns on the seventh) beside the king on h8, white to move.
void set_up_table(const std::string &name) {
    uint64_t colour[2] = {0, 0}, type[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    int side = WHITE, next[2][2] = {{SQ_A1, SQ_A2}, {SQ_H8, SQ_H7}};
    for (const char c : name) {
        if (c == 'v') {
            side = BLACK;
            continue;
        }
        const piecetype_t t = piecetype_t(std::strchr(" PNBRQK", c) - " PNBRQK");
        int &sq = next[side][t == PAWN];
        colour[side] |= 1ull << sq;
        type[t] |= 1ull << sq;
        sq += side == WHITE ? 1 : -1;
    }
    tb_probe_wdl(colour[WHITE], colour[BLACK], type[KING], type[QUEEN], type[ROOK], type[BISHOP],
                 type[KNIGHT], type[PAWN], 0, 0, 0, true);
}

struct fathom_position_t {
    uint64_t white, black, kings, queens, rooks, bishops, knights, pawns;
    unsigned rule50, ep;
    bool turn;
};

fathom_position_t fathom_position(const board_t *board) {
    const boardstack_t *st = board->stack;
    return {board->color_bb[WHITE],
            board->color_bb[BLACK],
            board->piecetype_bb[KING],
            board->piecetype_bb[QUEEN],
            board->piecetype_bb[ROOK],
            board->piecetype_bb[BISHOP],
            board->piecetype_bb[KNIGHT],
            board->piecetype_bb[PAWN],
            unsigned(st->rule50 < 0 ? 0 : st->rule50),
            st->ep_square == SQ_NONE ? 0u : unsigned(st->ep_square),
            board->side_to_move == WHITE};
}

// The library's move code: destination, origin, then the promotion piece (queen 1 .. knight 4).
unsigned fathom_move(move_t m) {
    unsigned promotes = 0;
    if (move_type(m) == PROMOTION) promotes = unsigned(QUEEN - promotion_type(m) + 1);
    return unsigned(to_sq(m)) | unsigned(from_sq(m)) << 6 | promotes << 12;
}

// Whether a position since the last irreversible move occurred twice: the library then ranks
// the winning moves strictly by distance, so that a repetition cannot spoil the win.
bool has_repeated(const boardstack_t *st) {
    for (int left = st->rule50 < st->plies_from_null ? st->rule50 : st->plies_from_null;
         st && left >= 0; st = st->prev, --left)
        if (st->repetition) return true;
    return false;
}

int rank_result(int rank, int bound) {
    return rank >= bound   ? WDL_WIN
           : rank > 0      ? WDL_CURSED_WIN
           : rank == 0     ? WDL_DRAW
           : rank > -bound ? WDL_BLESSED_LOSS
                           : WDL_LOSS;
}

} // namespace

struct syzygy_library_t::root_block_t {
    TbRootMoves moves;
};

bool syzygy_supported() { return true; }

syzygy_library_t::syzygy_library_t() : root_(std::make_unique<root_block_t>()) {}

// The library cleans up the previous tables whenever it loads, and an empty path loads none.
// Its own release function must not be used: loading after it, or calling it twice, crashes.
// As it unmaps each table it has mapped (every win/draw/loss table, set up at load, and each
// distance table probed since) it prints "munmap: <stale error text>" through perror, although
// the unmap succeeded: it tests munmap's result the wrong way round. Those lines are dropped;
// anything else it writes is passed on.
void syzygy_library_t::unload_locked() {
    largest_.store(0, std::memory_order_relaxed);
    if (loaded_) {
        const std::string said = platform_capture_stderr([] { tb_init(""); });
        size_t start = 0;
        while (start < said.size()) {
            size_t end = said.find('\n', start);
            if (end == std::string::npos) end = said.size();
            const std::string line = said.substr(start, end - start);
            if (line.rfind("munmap: ", 0) != 0) error_line(line);
            start = end + 1;
        }
    }
    loaded_ = false;
    remove_links_locked();
}

void syzygy_library_t::remove_links_locked() {
    if (links_.empty()) return;
    std::error_code error;
    std::filesystem::remove_all(links_, error);
    links_.clear();
}

syzygy_tables_t syzygy_library_t::load(const char *path, syzygy_check_t check) {
    std::lock_guard<std::mutex> hold(lock_);
    if (claims_ > 0) return {0, 0, largest(), true};
    const std::string text = path ? path : "";
    const bool none = text.empty() || text == "<empty>";
    // Looked at before anything is released, so that a refused path leaves the tables in use.
    folders_t folders = none ? folders_t{{0, 0, 0}, {}, "", {}} : look_at_folders(text, check);
    syzygy_tables_t &found = folders.found;
    if (!found.not_regular.empty()) return found;
    unload_locked();
    path_ = text;
    const auto off = [&found] {
        found.wdl = found.largest = 0;
        return found;
    };
    if (none || found.wdl == 0) return off();
    // With a file left out, the library gets links to the sound ones only: given the folders it
    // would open the first file of each name it finds there.
    std::string given = folders.listed;
    if (!found.left_out.empty()) {
        links_ = link_sound_tables(folders.sound);
        if (links_.empty()) {
            found.left_out.push_back(
                {text, "the sound tables cannot be linked apart from the others: none loaded"});
            found.dtz = 0;
            return off();
        }
        given = links_;
    }
    loaded_ = true;
    if (!tb_init(given.c_str()) || TB_LARGEST == 0) {
        unload_locked();
        return off();
    }
    for (const std::string &name : folders.wdl) set_up_table(name);
    // The library may know a table this count left out; the smaller bound is safe.
    if (int(TB_LARGEST) < found.largest) found.largest = int(TB_LARGEST);
    largest_.store(found.largest, std::memory_order_relaxed);
    return found;
}

bool syzygy_library_t::probe_wdl(const board_t *board, int *wdl) const {
    const boardstack_t *st = board->stack;
    if (st->castlings || st->rule50 != 0 || popcount(occupancy_bb(board)) > largest()) return false;
    const fathom_position_t p = fathom_position(board);
    const unsigned result = tb_probe_wdl(p.white, p.black, p.kings, p.queens, p.rooks, p.bishops,
                                         p.knights, p.pawns, 0, 0, p.ep, p.turn);
    if (result == TB_RESULT_FAILED) return false;
    *wdl = int(result) - 2;
    return true;
}

syzygy_root_t syzygy_library_t::rank_root(const board_t *board, movelist_t *moves, bool rule50) {
    syzygy_root_t none = {false, false, WDL_DRAW, DRAW_SCORE};
    const boardstack_t *st = board->stack;
    if (st->castlings || moves->size() == 0 || popcount(occupancy_bb(board)) > largest())
        return none;

    // One ranking at a time: the result block is one, and a distance table is set up by the
    // first probe that needs it.
    std::lock_guard<std::mutex> hold(lock_);
    TbRootMoves &results = root_->moves;
    const fathom_position_t p = fathom_position(board);
    bool byDtz = tb_probe_root_dtz(p.white, p.black, p.kings, p.queens, p.rooks, p.bishops,
                                   p.knights, p.pawns, p.rule50, 0, p.ep, p.turn, has_repeated(st),
                                   rule50, &results) != 0;
    if (!byDtz &&
        !tb_probe_root_wdl(p.white, p.black, p.kings, p.queens, p.rooks, p.bishops, p.knights,
                           p.pawns, p.rule50, 0, p.ep, p.turn, rule50, &results))
        return none;

    // The rank of each of our moves; every one must have one.
    int ranks[MAX_MOVES];
    int best = -1000000;
    for (size_t i = 0; i < moves->size(); ++i) {
        const unsigned code = fathom_move(move_t(moves->moves[i].move));
        unsigned j = 0;
        while (j < results.size && results.moves[j].move != code) ++j;
        if (j == results.size) return none;
        ranks[i] = results.moves[j].tbRank;
        if (ranks[i] > best) best = ranks[i];
    }

    extmove_t *kept = moves->moves;
    for (size_t i = 0; i < moves->size(); ++i)
        if (ranks[i] == best) *kept++ = moves->moves[i];
    moves->end = kept;

    // The library's ranks: 1000 for a win within the rule, down to 1 for one beyond it, the same
    // below zero for losses. Without the rule every win counts.
    const int wdl = rank_result(best, rule50 ? 900 : 1);
    return {true, byDtz, wdl, syzygy_score(wdl, 1, rule50)};
}

#else

struct syzygy_library_t::root_block_t {};

bool syzygy_supported() { return false; }
syzygy_library_t::syzygy_library_t() = default;
void syzygy_library_t::unload_locked() {}
void syzygy_library_t::remove_links_locked() {}
syzygy_tables_t syzygy_library_t::load(const char *path, syzygy_check_t) {
    std::lock_guard<std::mutex> hold(lock_);
    if (claims_ > 0) return {0, 0, 0, true};
    path_ = path ? path : "";
    return {0, 0, 0, false};
}
bool syzygy_library_t::probe_wdl(const board_t *, int *) const { return false; }
syzygy_root_t syzygy_library_t::rank_root(const board_t *, movelist_t *, bool) {
    return {false, false, WDL_DRAW, DRAW_SCORE};
}

#endif

// What both builds share: the claims and the one library of the process.

syzygy_library_t &syzygy_library_t::process() {
    static syzygy_library_t library;
    return library;
}

syzygy_library_t::~syzygy_library_t() {
    std::lock_guard<std::mutex> hold(lock_);
    unload_locked();
}

int syzygy_library_t::largest() const { return largest_.load(std::memory_order_relaxed); }

std::string syzygy_library_t::path() {
    std::lock_guard<std::mutex> hold(lock_);
    return path_;
}

syzygy_claim_t syzygy_library_t::claim() {
    std::lock_guard<std::mutex> hold(lock_);
    ++claims_;
    return syzygy_claim_t(this);
}

void syzygy_claim_t::release() {
    if (!library_) return;
    std::lock_guard<std::mutex> hold(library_->lock_);
    --library_->claims_;
    library_ = nullptr;
}

syzygy_claim_t &syzygy_claim_t::operator=(syzygy_claim_t &&other) noexcept {
    if (this != &other) {
        release();
        library_ = other.library_;
        other.library_ = nullptr;
    }
    return *this;
}

int syzygy_claim_t::largest() const { return library_ ? library_->largest() : 0; }

bool syzygy_claim_t::probe_wdl(const board_t *board, int *wdl) const {
    return library_ && library_->probe_wdl(board, wdl);
}

syzygy_root_t syzygy_claim_t::rank_root(const board_t *board, movelist_t *moves,
                                        bool rule50) const {
    if (!library_) return {false, false, WDL_DRAW, DRAW_SCORE};
    return library_->rank_root(board, moves, rule50);
}
