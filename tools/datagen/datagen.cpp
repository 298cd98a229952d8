// quarn-datagen: plays Quarn against itself and writes training positions for the network.
//
// Each game starts from the start position with 8 or 9 random legal moves; openings a short
// search already finds lost or won (|score| > --opening-limit) are thrown away. Every move after
// that is searched to a node limit with a small hash table that is cleared per game. A position
// (before its move) is kept unless the side to move is in check, the best move is a capture or a
// promotion, or the score is a mate, tablebase or known-win score. Games end by the rules (mate,
// stalemate, threefold repetition, fifty moves, insufficient material), by adjudication (a score
// of at least --win-score for the same side over 4 plies in a row: both sides see it twice; a
// score within 10 cp for 10 plies after ply 160: a draw) or at 500 plies as a draw. The
// positions of a game are written once its result is known, in the 32-byte records of
// tools/datagen/record.h.
//
// Games are independent and replay: game g of stream i plays from a generator seeded by
// (seed, i, g), and every search is a fresh single-threaded search to a node limit on a cleared
// table, so the same seed and the same build give the same games whatever ran before.
//
// Usage:
//   quarn-datagen --out DIR [--procs N] [--first-stream F] [--seed S] [--positions P]
//                 [--minutes M] [--nodes K] [--hash MB] [--opening-limit CP] [--win-score CP]
//                 [--syzygy PATH] [--network FILE|embedded] [--stream-games G0,G1,...]
//                 [--chess960 PERCENT]
//
// --syzygy names folders of Syzygy tables (as SyzygyPath does); a path without usable tables, or
// with a table file the engine's check leaves out (unreadable, or no sound table: see
// docs/syzygy.md), is refused before anything is played.
//
// Every setting is checked before --out is made; a refused one is named on a line of its own,
// then the usage (exit 2). A stream whose write fails (a full disk) names the file and the
// system's reason, cuts its data file back to the last game its progress file counts, and the
// run exits 1 without the closing "done" report.
//
// --network searches with a network instead of the designed evaluation: "embedded" for the one
// built in, else a network file (a second generation of data, played by the first network).
//
// --chess960 P starts P percent of the games from a random Chess960 position instead of the
// standard one (the records keep no castling rights, so nothing else changes).
//
// --procs N runs N streams (F..F+N-1, --first-stream F, 0 by default), each on a thread with an
// engine core of its own (table, search thread, game position) and its reporter, each playing its
// games one after another and writing DIR/data-s<seed>-p<i>.bin with DIR/data-s<seed>-p<i>.progress
// beside it ("<games> <positions>", rewritten after each game). A run with the same arguments
// continues where the last one stopped: each stream cuts its file back to the positions of its last
// whole game and plays on from the next game. --positions is the total for the run (split evenly
// over the streams), --minutes a wall-clock limit, --stream-games the games of each stream (and, by
// its count, the streams); each stream ends at the first one reached. Progress goes to stderr every
// 10 seconds; the last report names the games per stream, so that a run with a time limit replays.
//
// A stream's games depend only on (seed, stream, game), not on the process that plays it: runs
// on several machines, each with its own --first-stream, make the files one run of all their
// streams would, and merging them is copying them into one folder (docs/network.md).
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "datagen/record.h"
#include "engine/engine.h"
#include "movegen/movegen.h"
#include "nnue/nnue.h"
#include "tablebase/syzygy.h"

namespace {

struct settings_t {
    std::string out;
    int procs = 1;
    int first_stream = 0;
    uint64_t seed = 1;
    uint64_t positions = 0; // 0: no target
    double minutes = 0;     // 0: no limit
    uint64_t nodes = 5000;
    uint64_t hash_mb = 16;
    int opening_limit = 400;
    int win_score = 1500;
    std::string syzygy;
    std::string network;                // empty: the designed evaluation
    std::vector<uint64_t> stream_games; // per stream: stop after this many games (0: no limit)
    int chess960 = 0;                   // percent of games from a Chess960 start
};

constexpr int MAX_GAME_PLIES = 500;
constexpr int MAX_FIRST_STREAM = 65535;
constexpr int WIN_PLIES = 4;
constexpr int DRAW_FROM_PLY = 160;
constexpr int DRAW_PLIES = 10;
constexpr int DRAW_SCORE_BAND = 10;

uint64_t splitmix(uint64_t *state) {
    uint64_t z = (*state += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

uint64_t game_seed(uint64_t seed, int stream, uint64_t game) {
    uint64_t s = seed;
    s = splitmix(&s) ^ uint64_t(stream) * 0xD1B54A32D192ED03ULL;
    s = splitmix(&s) ^ game * 0xABC98388FB8FAC03ULL;
    return splitmix(&s);
}

// Keeps the last reported line's score and the best move of one search.
struct capture_t final : reporter_t {
    score_t score = 0;
    bool scored = false;
    move_t best = NO_MOVE;

    void line(const board_t *, const line_report_t &report) override {
        score = report.score;
        scored = true;
    }
    void current_move(const board_t *, int, move_t, int) override {}
    void best_move(const board_t *, move_t move, move_t) override { best = move; }
    void no_move(const board_t *, bool) override { best = NO_MOVE; }
    void no_mate(int) override {}
    void perft(uint64_t, uint64_t) override {}
    void perft_stopped() override {}
};

// What one stream searches with: an engine core, which holds the game position, and the
// reporter it answers to.
struct searcher_t {
    capture_t capture;
    engine_t engine{&capture};
    int tablebase_pieces = 0;
    bool use_network = false;
};

// A search of the game position to a node limit, waited for.
void search_position(searcher_t *e, uint64_t nodes) {
    search_request_t request{};
    request.limits.nodes = nodes;
    request.syzygy.probe_depth = 1;
    request.syzygy.probe_limit = e->tablebase_pieces;
    request.syzygy.rule50 = true;
    request.use_nnue = e->use_network;
    e->capture.scored = false;
    e->capture.best = NO_MOVE;
    e->engine.start_search(request);
    e->engine.wait();
}

bool insufficient_material(const board_t *b) {
    if (b->piecetype_bb[PAWN] | b->piecetype_bb[ROOK] | b->piecetype_bb[QUEEN]) return false;
    return popcount(b->piecetype_bb[KNIGHT] | b->piecetype_bb[BISHOP]) <= 1;
}

// What a game keeps beside its position, which the stream's engine core holds.
struct game_t {
    int top; // moves played
    std::vector<training_record_t> kept;
    std::vector<uint8_t> bytes; // the kept records as written
};

void push_move(searcher_t *e, game_t *g, move_t m) {
    ++g->top;
    e->engine.play(m);
}

// The back rank of Chess960 start `index` (0 to 959, the usual numbering: 518 is the standard
// one): bishops on opposite colours, then the queen, the knights, and rook-king-rook in the rest.
std::string chess960_rank(int index) {
    std::string rank(8, ' ');
    rank[size_t(index % 4 * 2 + 1)] = 'b';
    index /= 4;
    rank[size_t(index % 4 * 2)] = 'b';
    index /= 4;
    auto place = [&rank](char piece, int nth) {
        for (size_t f = 0; f < 8; ++f)
            if (rank[f] == ' ' && nth-- == 0) {
                rank[f] = piece;
                return;
            }
    };
    place('q', index % 6);
    index /= 6;
    static const int Knights[10][2] = {{0, 1}, {0, 2}, {0, 3}, {0, 4}, {1, 2},
                                       {1, 3}, {1, 4}, {2, 3}, {2, 4}, {3, 4}};
    // The second knight's place is counted before the first one takes its square.
    place('n', Knights[index][1]);
    place('n', Knights[index][0]);
    place('r', 0);
    place('k', 0);
    place('r', 0);
    return rank;
}

// Plays the random opening; false when it ends the game or a short search finds it decided.
// A share of the games (--chess960) starts from a random Chess960 position; the draw for that
// comes from a generator of its own, so runs without it replay as before.
bool play_opening(searcher_t *e, game_t *g, uint64_t *rng, const settings_t &s) {
    std::string fen = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";
    bool chess960 = false;
    if (s.chess960 > 0) {
        uint64_t draw = *rng ^ 0x6A09E667F3BCC909ULL;
        chess960 = splitmix(&draw) % 100 < uint64_t(s.chess960);
        if (chess960) {
            std::string black = chess960_rank(int(splitmix(&draw) % 960)), white = black;
            for (char &c : white) c = char(c - 'a' + 'A');
            fen = black + "/pppppppp/8/8/8/8/PPPPPPPP/" + white + " w KQkq - 0 1";
        }
    }
    g->top = 0;
    std::string invalid;
    e->engine.set_position(fen.c_str(), chess960, &invalid);
    const board_t *board = &e->engine.position();
    const int count = 8 + int(splitmix(rng) % 2);
    movelist_t list;
    for (int i = 0; i < count; ++i) {
        list_all(&list, board);
        if (list.size() == 0) return false;
        push_move(e, g, move_t(list.moves[splitmix(rng) % list.size()].move));
    }
    list_all(&list, board);
    if (list.size() == 0) return false;
    search_position(e, s.nodes);
    return e->capture.scored && std::abs(int(e->capture.score)) <= s.opening_limit;
}

// Plays game `index` of `stream` and appends its positions, all with the game's result.
void play_game(searcher_t *e, game_t *g, const settings_t &s, int stream, uint64_t index) {
    uint64_t rng = game_seed(s.seed, stream, index);
    e->engine.clear(true);
    while (!play_opening(e, g, &rng, s)) {}

    g->kept.clear();
    uint8_t result = RESULT_DRAW;
    int winRun = 0, winSide = 0, drawRun = 0;
    const board_t *b = &e->engine.position();
    for (int plies = b->ply;; ++plies) {
        movelist_t list;
        list_all(&list, b);
        const bool check = in_check(b);
        if (list.size() == 0) {
            result = !check                     ? RESULT_DRAW
                     : b->side_to_move == WHITE ? RESULT_BLACK_WINS
                                                : RESULT_WHITE_WINS;
            break;
        }
        if (b->stack->rule50 >= 100 || b->stack->repetition < 0 || insufficient_material(b) ||
            g->top >= MAX_GAME_PLIES)
            break;

        // A position the tables know ends the game with their result.
        int wdl;
        if (e->tablebase_pieces && popcount(occupancy_bb(b)) <= e->tablebase_pieces &&
            e->engine.probe_tables(&wdl)) {
            const bool whiteToMove = b->side_to_move == WHITE;
            if (wdl == WDL_WIN) result = whiteToMove ? RESULT_WHITE_WINS : RESULT_BLACK_WINS;
            if (wdl == WDL_LOSS) result = whiteToMove ? RESULT_BLACK_WINS : RESULT_WHITE_WINS;
            break;
        }

        search_position(e, s.nodes);
        const move_t best = e->capture.best;
        if (best == NO_MOVE || best == NULL_MOVE) break;
        const int score = e->capture.scored ? e->capture.score : 0;
        const int white = b->side_to_move == WHITE ? score : -score;

        if (e->capture.scored && !check && !is_capture_or_promotion(b, best) &&
            std::abs(score) < KNOWN_WIN)
            g->kept.push_back(encode_record(b, int16_t(score), RESULT_DRAW, plies));

        const int side = white >= s.win_score ? 1 : white <= -s.win_score ? -1 : 0;
        winRun = side != 0 && side == winSide ? winRun + 1 : side != 0 ? 1 : 0;
        winSide = side;
        if (winRun >= WIN_PLIES) {
            result = side > 0 ? RESULT_WHITE_WINS : RESULT_BLACK_WINS;
            break;
        }
        drawRun = plies >= DRAW_FROM_PLY && std::abs(score) <= DRAW_SCORE_BAND ? drawRun + 1 : 0;
        if (drawRun >= DRAW_PLIES) break;

        push_move(e, g, best);
    }
    for (training_record_t &r : g->kept) r.result = result;
}

std::string stream_path(const settings_t &s, int stream, const char *ext) {
    return s.out + "/data-s" + std::to_string(s.seed) + "-p" + std::to_string(stream) + ext;
}

bool read_progress(const std::string &path, uint64_t *games, uint64_t *positions) {
    *games = *positions = 0;
    FILE *f = std::fopen(path.c_str(), "r");
    if (!f) return false;
    const bool ok = std::fscanf(f, "%" SCNu64 " %" SCNu64, games, positions) == 2;
    std::fclose(f);
    return ok;
}

// Written beside and renamed over, so that a progress file is always whole. False, with the
// system's reason in `why`, when it cannot be; the temporary file is then removed.
bool write_progress(const std::string &path, uint64_t games, uint64_t positions, std::string *why) {
    const std::string tmp = path + ".tmp";
    FILE *f = std::fopen(tmp.c_str(), "w");
    if (!f) {
        *why = std::strerror(errno);
        return false;
    }
    bool ok = std::fprintf(f, "%" PRIu64 " %" PRIu64 "\n", games, positions) > 0;
    int code = ok ? 0 : errno;
    if (std::fclose(f) != 0 && ok) {
        ok = false;
        code = errno;
    }
    if (ok && std::rename(tmp.c_str(), path.c_str()) != 0) {
        ok = false;
        code = errno;
    }
    if (!ok) {
        *why = std::strerror(code ? code : EIO);
        std::remove(tmp.c_str());
    }
    return ok;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::atomic<int> Interrupted{0};
void on_signal(int signal) { Interrupted.store(signal); }

// One stream: its games one after another until its share of the target or the time is reached,
// or a signal came (the game being played is then left out).
int run_stream(const settings_t &s, int stream, uint64_t target,
               std::chrono::steady_clock::time_point deadline, bool has_deadline,
               int tablebase_pieces, const std::string &network) {
    const uint64_t gameLimit =
        s.stream_games.empty() ? 0 : s.stream_games[size_t(stream - s.first_stream)];
    auto searcher = std::make_unique<searcher_t>();
    const char *why = searcher->engine.failure();
    if (!searcher->engine.ready() || !searcher->engine.set_hash(s.hash_mb, &why)) {
        std::fprintf(stderr, "datagen: stream %d cannot start its search: %s\n", stream, why);
        return 1;
    }
    searcher->tablebase_pieces = tablebase_pieces;
    // Each stream's core holds a network of its own; a file is read once per stream.
    if (!network.empty()) {
        const nnue::load_result_t r = searcher->engine.select_network(network.c_str());
        if (r.error != nnue::LOAD_OK) {
            std::fprintf(stderr, "datagen: stream %d: network %s refused: %s\n", stream,
                         network.c_str(), nnue::load_error_text(r).c_str());
            return 1;
        }
        searcher->use_network = true;
    }

    const std::string data = stream_path(s, stream, ".bin");
    const std::string progress = stream_path(s, stream, ".progress");
    uint64_t games, positions;
    read_progress(progress, &games, &positions);
    // Records past the last whole game (a run stopped while writing) are cut off.
    const int fd = open(data.c_str(), O_WRONLY | O_CREAT, 0644);
    if (fd < 0 || ftruncate(fd, off_t(positions * sizeof(training_record_t))) != 0) {
        std::fprintf(stderr, "datagen: cannot open %s: %s\n", data.c_str(), std::strerror(errno));
        return 1;
    }
    close(fd);
    FILE *f = std::fopen(data.c_str(), "ab");
    if (!f) {
        std::fprintf(stderr, "datagen: cannot append to %s: %s\n", data.c_str(),
                     std::strerror(errno));
        return 1;
    }

    // The trainer reads the records the progress file counts, and a resumed run plays on from
    // there: on a failure the data file is cut back to the last game counted.
    const auto fail = [&](const std::string &what, const std::string &why) {
        std::fclose(f);
        const off_t counted = off_t(positions * sizeof(training_record_t));
        std::string cut;
        if (truncate(data.c_str(), counted) != 0)
            cut = "; cutting " + data + " back to " + std::to_string(counted) +
                  " bytes failed too: " + std::strerror(errno);
        std::fprintf(stderr, "datagen: %s: %s%s\n", what.c_str(), why.c_str(), cut.c_str());
        return 1;
    };
    auto game = std::make_unique<game_t>();
    while ((target == 0 || positions < target) && (gameLimit == 0 || games < gameLimit) &&
           (!has_deadline || std::chrono::steady_clock::now() < deadline)) {
        play_game(searcher.get(), game.get(), s, stream, games);
        if (Interrupted.load()) break;
        const size_t n = game->kept.size();
        game->bytes.resize(n * sizeof(training_record_t));
        for (size_t k = 0; k < n; ++k)
            record_bytes(game->kept[k], game->bytes.data() + k * sizeof(training_record_t));
        if ((n &&
             std::fwrite(game->bytes.data(), 1, game->bytes.size(), f) != game->bytes.size()) ||
            std::fflush(f) != 0)
            return fail("cannot write " + data, std::strerror(errno));
        std::string why;
        if (!write_progress(progress, games + 1, positions + n, &why))
            return fail("cannot write " + progress, why);
        ++games;
        positions += n;
    }
    if (std::fclose(f) != 0) {
        std::fprintf(stderr, "datagen: cannot write %s: %s\n", data.c_str(), std::strerror(errno));
        return 1;
    }
    return 0;
}

void usage() {
    std::fprintf(stderr, "usage: quarn-datagen --out DIR [--procs N] [--first-stream F] [--seed S] "
                         "[--positions P] [--minutes M] [--nodes K] [--hash MB] "
                         "[--opening-limit CP] [--win-score CP] [--syzygy PATH] "
                         "[--network FILE|embedded] [--stream-games G0,G1,...] "
                         "[--chess960 PERCENT]\n");
}

// A whole decimal number and nothing else: a typo must not become a limit of 0 or a wrapped one.
bool number(const char *text, uint64_t *out) {
    if (!*text) return false;
    uint64_t v = 0;
    for (const char *p = text; *p; ++p) {
        if (*p < '0' || *p > '9' || v > (UINT64_MAX - uint64_t(*p - '0')) / 10) return false;
        v = v * 10 + uint64_t(*p - '0');
    }
    *out = v;
    return true;
}

bool number(const char *text, int *out, int limit) {
    uint64_t v;
    if (!number(text, &v) || v > uint64_t(limit)) return false;
    *out = int(v);
    return true;
}

bool minutes(const char *text, double *out) {
    char *end;
    *out = std::strtod(text, &end);
    return end != text && !*end && *out >= 0 && *out < 1e9;
}

// The settings, or the reason they are refused in `why` (one line).
bool parse(int argc, char **argv, settings_t *s, std::string *why) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        static const char *const Known[] = {
            "--out",     "--procs",   "--first-stream", "--seed",          "--positions",
            "--minutes", "--nodes",   "--hash",         "--opening-limit", "--win-score",
            "--syzygy",  "--network", "--chess960",     "--stream-games"};
        if (std::find(std::begin(Known), std::end(Known), a) == std::end(Known)) {
            *why = "unknown option " + a;
            return false;
        }
        if (i + 1 >= argc) {
            *why = a + " needs a value";
            return false;
        }
        const char *v = argv[++i];
        const char *range = "";
        bool ok = true;
        const auto take = [&](bool good, const char *expected) {
            ok = good;
            range = expected;
        };
        if (a == "--out")
            s->out = v;
        else if (a == "--procs")
            take(number(v, &s->procs, 256) && s->procs >= 1, "1 to 256");
        else if (a == "--first-stream")
            take(number(v, &s->first_stream, MAX_FIRST_STREAM), "0 to 65535");
        else if (a == "--seed")
            take(number(v, &s->seed), "a whole number");
        else if (a == "--positions")
            take(number(v, &s->positions), "a whole number");
        else if (a == "--minutes")
            take(minutes(v, &s->minutes), "0 or more");
        else if (a == "--nodes")
            take(number(v, &s->nodes) && s->nodes > 0, "1 or more");
        else if (a == "--hash")
            take(number(v, &s->hash_mb) && s->hash_mb > 0 && s->hash_mb <= 65536, "1 to 65536");
        else if (a == "--opening-limit")
            take(number(v, &s->opening_limit, 30000), "0 to 30000");
        else if (a == "--win-score")
            take(number(v, &s->win_score, 30000), "0 to 30000");
        else if (a == "--syzygy")
            s->syzygy = v;
        else if (a == "--network")
            s->network = v;
        else if (a == "--chess960")
            take(number(v, &s->chess960, 100), "0 to 100");
        else {
            s->stream_games.clear();
            std::string list = v;
            for (size_t at = 0; ok;) {
                const size_t comma = list.find(',', at);
                uint64_t g;
                ok = number(list.substr(at, comma - at).c_str(), &g);
                s->stream_games.push_back(g);
                if (comma == std::string::npos) break;
                at = comma + 1;
            }
            take(ok && s->stream_games.size() <= 256, "1 to 256 whole numbers, comma-separated");
        }
        if (!ok) {
            *why = a + " " + v + " refused: " + range;
            return false;
        }
    }
    if (!s->stream_games.empty()) s->procs = int(s->stream_games.size());
    if (s->out.empty()) {
        *why = "--out DIR is needed";
        return false;
    }
    return true;
}

void report(const settings_t &s, uint64_t start_positions, double elapsed, bool last) {
    uint64_t games = 0, positions = 0;
    for (int i = s.first_stream; i < s.first_stream + s.procs; ++i) {
        uint64_t g, p;
        read_progress(stream_path(s, i, ".progress"), &g, &p);
        games += g, positions += p;
    }
    const double made = double(positions - start_positions);
    const double rate = elapsed > 0 ? made / elapsed : 0;
    double left = -1;
    if (s.positions && rate > 0)
        left = positions >= s.positions ? 0 : double(s.positions - positions) / rate;
    if (s.minutes > 0) {
        const double clock = s.minutes * 60 - elapsed;
        left = left < 0 ? clock : std::min(left, clock);
    }
    char eta[32] = "-";
    if (left >= 0) {
        const int t = int(left < 0 ? 0 : left);
        std::snprintf(eta, sizeof eta, "%d:%02d:%02d", t / 3600, t / 60 % 60, t % 60);
    }
    std::fprintf(stderr,
                 "%spositions %" PRIu64 " games %" PRIu64 " | %.0f positions/s over %.0f s | "
                 "left %s\n",
                 last ? "done: " : "", positions, games, rate, elapsed, eta);
    if (!last) return;
    // What replays this run whatever the time limit was.
    std::string counts;
    for (int i = s.first_stream; i < s.first_stream + s.procs; ++i) {
        uint64_t g, p;
        read_progress(stream_path(s, i, ".progress"), &g, &p);
        if (i > s.first_stream) counts += ',';
        counts += std::to_string(g);
    }
    std::fprintf(stderr, "games per stream (replay with --first-stream %d --stream-games): %s\n",
                 s.first_stream, counts.c_str());
}

} // namespace

int main(int argc, char **argv) {
    settings_t s;
    std::string refusal;
    if (!parse(argc, argv, &s, &refusal)) {
        std::fprintf(stderr, "datagen: %s\n", refusal.c_str());
        usage();
        return 2;
    }
    // Every setting is checked before anything is made: a refused run leaves no --out behind.
    // Start-up tables once, shared by the streams.
    if (!build_tables_once()) {
        std::fprintf(stderr, "datagen: the start-up tables cannot be built\n");
        return 1;
    }
    // Tables asked for and not found would play the whole run without them, and a table left
    // out would play it with a hole: both are refused.
    int tablebasePieces = 0;
    if (!s.syzygy.empty()) {
        const syzygy_tables_t found = syzygy_library_t::process().load(s.syzygy.c_str());
        for (const syzygy_left_out_t &file : found.left_out)
            std::fprintf(stderr, "datagen: --syzygy %s refused: %s: %s\n", s.syzygy.c_str(),
                         file.file.c_str(), file.why.c_str());
        if (!found.left_out.empty()) return 1;
        if (!found.not_regular.empty() || found.largest == 0) {
            std::fprintf(stderr, "datagen: --syzygy %s refused: %s\n", s.syzygy.c_str(),
                         !found.not_regular.empty() ? found.not_regular.c_str()
                         : syzygy_supported()       ? "no Syzygy tables found there"
                                                    : "this build reads no tables");
            return 1;
        }
        tablebasePieces = found.largest;
    }
    nnue::network_slot_t network;
    if (!s.network.empty()) {
        const nnue::load_result_t r =
            network.init()
                ? network.select(s.network == "embedded" ? nnue::default_name() : s.network.c_str())
                : nnue::load_result_t{nnue::LOAD_NO_MEMORY, 0};
        if (r.error != nnue::LOAD_OK) {
            std::fprintf(stderr, "datagen: network %s refused: %s\n", s.network.c_str(),
                         nnue::load_error_text(r).c_str());
            return 1;
        }
    }
    if (mkdir(s.out.c_str(), 0755) != 0 && errno != EEXIST) {
        std::fprintf(stderr, "datagen: cannot make %s: %s\n", s.out.c_str(), std::strerror(errno));
        return 1;
    }

    // What each stream's core selects: checked once here, so that a bad file stops the run.
    const std::string networkText = s.network == "embedded" ? nnue::default_name() : s.network;

    const auto start = std::chrono::steady_clock::now();
    const auto deadline = start + std::chrono::milliseconds(int64_t(s.minutes * 60000));
    const uint64_t share =
        s.positions ? (s.positions + uint64_t(s.procs) - 1) / uint64_t(s.procs) : 0;
    uint64_t startPositions = 0;
    for (int i = s.first_stream; i < s.first_stream + s.procs; ++i) {
        uint64_t g, p;
        read_progress(stream_path(s, i, ".progress"), &g, &p);
        startPositions += p;
    }
    std::fprintf(stderr,
                 "datagen: %d streams from %d, seed %" PRIu64 ", %" PRIu64
                 " nodes per move, hash %" PRIu64 " MiB, %s, %d%% Chess960 starts, %" PRIu64
                 " positions already in %s\n",
                 s.procs, s.first_stream, s.seed, s.nodes, s.hash_mb,
                 s.network.empty() ? "designed evaluation" : ("network " + network.name()).c_str(),
                 s.chess960, startPositions, s.out.c_str());

    signal(SIGINT, on_signal);
    signal(SIGTERM, on_signal);
    std::vector<std::thread> streams;
    std::vector<int> status(size_t(s.procs), 0);
    std::atomic<int> running{0};
    for (int i = 0; i < s.procs; ++i) {
        running.fetch_add(1);
        try {
            streams.emplace_back([&, i] {
                status[size_t(i)] = run_stream(s, s.first_stream + i, share, deadline,
                                               s.minutes > 0, tablebasePieces, networkText);
                running.fetch_sub(1);
            });
        } catch (const std::system_error &) {
            running.fetch_sub(1);
            std::fprintf(stderr, "datagen: stream %d cannot start its thread\n",
                         s.first_stream + i);
            status[size_t(i)] = 1;
        }
    }
    // Progress every 10 seconds; the streams end by themselves, or after their game on a signal.
    auto lastReport = start;
    while (running.load() > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        if (seconds_since(lastReport) >= 10) {
            lastReport = std::chrono::steady_clock::now();
            report(s, startPositions, seconds_since(start), false);
        }
    }
    for (std::thread &t : streams) t.join();
    int failed = 0;
    for (int st : status) failed += st != 0;
    // A run with a failed stream is no run to replay: it says what it has and fails.
    report(s, startPositions, seconds_since(start), failed == 0);
    if (failed) {
        std::fprintf(stderr,
                     "datagen: %d of %d streams failed; each file holds its games up to its "
                     "progress count\n",
                     failed, s.procs);
        return 1;
    }
    if (Interrupted.load()) {
        std::fprintf(stderr, "datagen: stopped by signal %d\n", Interrupted.load());
        return 130;
    }
    return 0;
}
