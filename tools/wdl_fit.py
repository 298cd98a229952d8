#!/usr/bin/python3
"""Win/draw/loss model behind UCI_ShowWDL: self-play games, then a maximum-likelihood fit.

"play" runs fast self-play games from the balanced openings of tests/data/openings.txt, several
at once, and appends one line per position to a CSV file: the game, its ply, the material on the
board (P=1 N=3 B=3 R=5 Q=9, both sides), the search's score in centipawns for the side to move
(the last "score cp" before "bestmove"; mate scores are not recorded) and the game's outcome for
that side (1 win, 0 draw, -1 loss). Every move is checked by a referee engine (tools/quarnlib).
"fit" (Debian's python3-numpy and python3-scipy) reads those files, fits the model's constants on half of the games and checks them on the
other half, games the fit never saw (--split rounds: each opening's games go to the fit and to the
check in turn, one round of the openings after another; --split openings: the games of the
odd-numbered openings are checked, openings the fit never saw; --split runs: each file is a run,
and the second file's games are checked, as are the fourth's and so on). It prints the constants,
the log-likelihood of both sets and the bucket table of predicted against observed win and loss
rates, and draws the plot. "fit --cross" fits on every game instead and checks the method by
two-fold cross-fitting: each half's fit on the other half's games, the two tables pooled.

The model, with x = clamp(material, 3, 78) / 78 and the score s squeezed to t = c asinh(s / c)
(near s for small scores, growing ever slower beyond c: a big edge is less sure than a logistic
in s would say, since fast games still throw some of them away):
    a(x) = a0 + a1 x + a2 x^2 + a3 x^3        b(x) = b0 + b1 x + b2 x^2
    win = 1 / (1 + exp(-(t - a) / b))         loss = 1 / (1 + exp((t + a) / b))

  tools/wdl_fit.py play [--minutes 50 | --games N] [--concurrency 4] [--nodes 20000 | --tc 10+0.1]
                        [--option "Use NNUE=false"]... [--out build/wdl/positions.csv] [--first-game 0]
                        [--pgn FILE]
  tools/wdl_fit.py fit [--split rounds|openings|runs] [--cross] [--plot tools/results/wdl_designed.png] [--label TEXT]
                       [--also FILE... --also-label TEXT] FILE...
  tools/wdl_fit.py check [--evaluation designed|network | --constants a0,a1,a2,a3,b0,b1,b2,c]
                         [--record tools/results/wdl_checks_10s.csv --run NAME]
                         [--plot PNG --label TEXT] [--also FILE... --also-label TEXT] [FILE...]

"play --tc" plays on clocks (seconds per side + increment) instead of a node count; a game lost on
time counts as a failed game and is not recorded. "play --pgn FILE" appends every game, failed
ones too, to FILE as PGN. "check" prints the bucket table of constants
on every position of the files (by default the engine's for the evaluation named, read from
src/uci/wdl.cpp), for games that no fit saw. Each evaluation has its own constants there, fitted
on games it played itself. "check --record" keeps the bucket table of such a check (counts, means
and standard errors, not the games) and prints the table pooled over every recorded check of the
same constants: games of separate runs add up to a finer check than one run can give. "check
--plot" draws a check as "fit --plot" draws a fit, with the "--also" games of another time control
beside it.
"""
import csv
import math
import os
import sys
import time

from quarnlib import cli
from quarnlib.games import Limit
from quarnlib.pgn import PgnWriter
from quarnlib.openings import read_openings
from quarnlib.runner import Job, parse_tc, run

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.join(HERE, "..")
PIECE_VALUES = {"p": 1, "n": 3, "b": 3, "r": 5, "q": 9}
MATERIAL_MIN, MATERIAL_MAX = 3, 78   # below 3 (a pawn or two) the curves stay as at 3
SKIP_PLIES = 2                       # the first moves out of the book are not recorded
CHECKED_POSITIONS = 200              # a bucket with fewer positions is shown, not checked


def material(squares):
    return sum(PIECE_VALUES.get(c.lower(), 0) for c in squares)


def is_held_out(data, openings, split):
    """Whether each loaded row's game is kept out of the fit to check it. Game g plays opening
    g mod `openings`, in round g div `openings`. By rounds, an opening's games alternate between
    the fit and the check from one round to the next (and within a round, neighbouring openings
    alternate), so both halves see every opening about as often; by openings, the odd-numbered
    openings' games are checked, so the check also meets openings the fit never saw; by runs,
    the odd-numbered files' games are checked, a run the fit never saw."""
    game, opening, source = data[:, 0], data[:, 1], data[:, 6]
    if split == "runs":
        return source % 2 == 1
    if split == "openings":
        return opening % 2 == 1
    return (opening + game // openings) % 2 == 1


# ---------------------------------------------------------------------------------------------
# Self-play

class Runner:
    """Game g plays opening g mod the openings, from --first-game on, until --games are played
    or --minutes have passed; its records go to the CSV file as it ends."""

    def __init__(self, args, openings):
        self.args = args
        self.openings = openings
        self.done = 0
        self.positions = 0
        self.results = {"1-0": 0, "0-1": 0, "1/2-1/2": 0}
        self.reasons = {}
        self.failures = 0
        self.started = time.monotonic()
        self.deadline = self.started + args.minutes * 60 if args.minutes else None
        new = not os.path.exists(args.out) or os.path.getsize(args.out) == 0
        self.out = open(args.out, "a", newline="")
        self.writer = csv.writer(self.out)
        self.pgn = PgnWriter(args.pgn, "Quarn WDL self-play") if args.pgn else None
        if new:
            self.writer.writerow(["game", "opening", "ply", "material", "score", "outcome"])

    def jobs(self):
        a = self.args
        limit = Limit(clock=a.clock, inc=a.inc, nodes=a.nodes, margin=a.margin)
        game = a.first_game
        while not (self.deadline and time.monotonic() >= self.deadline) and \
                not (a.games and game >= a.first_game + a.games):
            yield Job(game, self.openings[game % len(self.openings)], (), True, limit,
                      a.seed * 1000003 + game)
            game += 1

    def record(self, job, game):
        """A game with a fault (an illegal move, a crash, a loss on time) is not recorded
        (its PGN is written, as every game's)."""
        if self.pgn:
            name = "quarn" + (" (%s)" % ", ".join(self.args.option) if self.args.option else "")
            self.pgn.write(game, name, name, job.fen, job.moves, job.game + 1,
                           self.args.tc or None)
        if game.fault:
            self.failures += 1
            return
        opening = job.game % len(self.openings)
        for m in game.records:
            if not m.score or m.score[0] != "cp" or m.index < SKIP_PLIES:
                continue
            outcome = 0 if game.result == "1/2-1/2" else 1 if (game.result == "1-0") == m.white \
                else -1
            self.writer.writerow([job.game, opening, m.ply, material(m.squares), m.score[1],
                                  outcome])
        self.out.flush()
        self.done += 1
        self.positions += sum(1 for m in game.records if m.score and m.score[0] == "cp"
                              and m.index >= SKIP_PLIES)
        self.results[game.result] += 1
        self.reasons[game.reason] = self.reasons.get(game.reason, 0) + 1
        elapsed = time.monotonic() - self.started
        if self.deadline:
            left = self.deadline - time.monotonic()
        else:
            left = (self.args.games - self.done) * elapsed / self.done
        if self.done % self.args.report == 0:
            print("games %d (%d positions) in %.0f s, %.2f games/s, left %d:%02d; %s; %s" % (
                self.done, self.positions, elapsed, self.done / elapsed, max(left, 0) // 60,
                max(left, 0) % 60, " ".join("%s %d" % kv for kv in self.results.items()),
                " ".join("%s %d" % kv for kv in sorted(self.reasons.items()))), flush=True)


def play(args):
    openings = read_openings(args.openings)
    os.makedirs(os.path.dirname(os.path.abspath(args.out)), exist_ok=True)
    runner = Runner(args, openings)
    player = (args.engine, [("Hash", 16), ("Threads", 1)] + args.options)
    try:
        run(player, player, args.engine, runner.jobs(), runner.record, args.concurrency,
            args.max_plies)
    finally:
        runner.out.close()
        if runner.pgn:
            runner.pgn.close()
    print("done: %d games, %d positions, %d failed games, %.0f s; %s; %s" % (
        runner.done, runner.positions, runner.failures, time.monotonic() - runner.started,
        " ".join("%s %d" % kv for kv in runner.results.items()),
        " ".join("%s %d" % kv for kv in sorted(runner.reasons.items()))))
    return 1 if runner.failures else 0


# ---------------------------------------------------------------------------------------------
# Fit

A_TERMS, B_TERMS = 4, 3  # the constants: a's, b's, then c


def curves(params, x):
    import numpy as np
    a = np.polyval(params[:A_TERMS][::-1], x)
    b = np.polyval(params[A_TERMS:A_TERMS + B_TERMS][::-1], x)
    return a, b


def predict(params, score, mat):
    import numpy as np
    x = np.clip(mat, MATERIAL_MIN, MATERIAL_MAX) / MATERIAL_MAX
    a, b = curves(params, x)
    a, b = np.maximum(a, 1.0), np.maximum(b, 1.0)  # as src/uci/wdl.cpp keeps them
    c = max(params[-1], 10.0)
    s = c * np.arcsinh(np.clip(score, -4000, 4000) / c)
    with np.errstate(over="ignore"):  # exp overflows to infinity: a chance of 0, as it should
        win = 1 / (1 + np.exp(-(s - a) / b))
        loss = 1 / (1 + np.exp((s + a) / b))
    return win, loss


def log_likelihood(params, score, mat, outcome):
    """Mean log-likelihood per position of the outcomes."""
    import numpy as np
    win, loss = predict(params, score, mat)
    draw = 1 - win - loss
    p = np.where(outcome == 1, win, np.where(outcome == -1, loss, draw))
    return float(np.mean(np.log(np.maximum(p, 1e-12))))


def load(files):
    """Rows (game, opening, ply, material, score, outcome, file): the last is the index of the
    file in `files`, one run of games each."""
    import numpy as np
    rows = []
    for source, name in enumerate(files):
        with open(name) as f:
            for row in csv.DictReader(f):
                rows.append((int(row["game"]), int(row["opening"]), int(row["ply"]),
                             int(row["material"]), int(row["score"]), int(row["outcome"]),
                             source))
    return np.array(rows, dtype=np.int64).reshape(-1, 7)


def game_keys(data):
    """One key per game of loaded rows: runs in separate files may number their games alike."""
    return data[:, 6] * 10 ** 9 + data[:, 0]


def count_games(keys):
    """How many games the keys of some rows name."""
    import numpy as np
    return int(np.unique(keys).size)


def bucket_table(win, loss, outcome, games):
    """Rows (kind, bucket, positions, mean prediction, observed rate, checked, standard error)
    for buckets of width 10%. The positions of one game share its outcome, so the error is
    taken over games (a ratio estimate clustered by game), not over positions."""
    import numpy as np
    table = []
    _, game = np.unique(games, return_inverse=True)
    for kind, pred, hit in (("win", win, outcome == 1), ("loss", loss, outcome == -1)):
        idx = np.minimum((pred * 10).astype(int), 9)
        for k in range(10):
            sel = idx == k
            n = int(sel.sum())
            if n == 0:
                continue
            rate = float(hit[sel].mean())
            per_game_n = np.bincount(game[sel])
            per_game_hits = np.bincount(game[sel], weights=hit[sel])
            se = float(np.sqrt(np.sum((per_game_hits - rate * per_game_n) ** 2)) / n)
            table.append((kind, k, n, float(pred[sel].mean()), rate, n >= CHECKED_POSITIONS, se))
    return table


def fit_constants(score, mat, outcome):
    """Maximum-likelihood constants. The likelihood is flat along some mixes of the polynomial
    coefficients, so the search starts from polynomials through a and b fitted separately on
    thin slices of material, runs a simplex search on a sample, and ends with BFGS on all."""
    import numpy as np
    from scipy.optimize import minimize

    c = 400.0  # the squeeze's scale to start from
    xs, a_s, b_s, weights = [], [], [], []
    for low in range(0, MATERIAL_MAX + 1, 3):
        sel = (mat >= low) & (mat < low + 3)
        if sel.sum() < 300:
            continue
        x = float(np.clip(mat[sel], MATERIAL_MIN, MATERIAL_MAX).mean()) / MATERIAL_MAX
        const = lambda p: np.array(
            [p[0]] + [0] * (A_TERMS - 1) + [p[1]] + [0] * (B_TERMS - 1) + [c])
        r = minimize(lambda p: -log_likelihood(const(p), score[sel], mat[sel], outcome[sel]),
                     [100.0, 100.0], method="Nelder-Mead")
        xs.append(x), a_s.append(r.x[0]), b_s.append(r.x[1]), weights.append(np.sqrt(sel.sum()))
    if len(xs) < A_TERMS:
        raise ValueError("only %d slices of material hold 300 positions or more, the fit needs "
                         "%d: play more games" % (len(xs), A_TERMS))
    start = np.concatenate([np.polyfit(xs, a_s, A_TERMS - 1, w=weights)[::-1],
                            np.polyfit(xs, b_s, B_TERMS - 1, w=weights)[::-1], [c]])
    sample = np.random.default_rng(1).random(len(score)) < min(1.0, 100000 / len(score))
    ss, sm, so = score[sample], mat[sample], outcome[sample]
    result = minimize(lambda p: -log_likelihood(p, ss, sm, so), start, method="Nelder-Mead",
                      options={"maxiter": 8000, "maxfev": 8000, "adaptive": True})
    result = minimize(lambda p: -log_likelihood(p, score, mat, outcome), result.x, method="BFGS")
    print("fit: log-likelihood per position %.5f from the slices, %.5f at the end (%s)" % (
        log_likelihood(start, score, mat, outcome), -result.fun, result.message))
    return result.x


def fit(args):
    try:
        return fit_files(args)
    except ValueError as e:
        print("fit: %s" % e, file=sys.stderr)
        return 2


def fit_files(args):
    import numpy as np

    data = load(args.files)
    games = game_keys(data)
    count = len(read_openings(args.openings))
    held = is_held_out(data, count, args.split)
    print("split: by %s (%d openings)" % (args.split, count))
    score, mat, outcome = data[:, 4], data[:, 3], data[:, 5]
    print("positions: %d from %d games (fit: %d positions of %d games; held out: %d of %d)" % (
        len(data), count_games(games), int((~held).sum()),
        count_games(games[~held]), int(held.sum()), count_games(games[held])))
    for name, o in (("wins", 1), ("draws", 0), ("losses", -1)):
        print("  %s %.3f" % (name, float(np.mean(outcome == o))), end="")
    print()

    cross_table = None
    if args.cross:
        # Two-fold cross-fitting: each half's fit is checked on the other half, and the model
        # itself is fitted on every game, twice the games that either check's fit had.
        tables = []
        for name, part in (("fit half", ~held), ("held-out half", held)):
            p = fit_constants(score[part], mat[part], outcome[part])
            win, loss = predict(p, score[~part], mat[~part])
            tables.append(bucket_table(win, loss, outcome[~part], games[~part]))
            print("the %s's fit on the other half: log-likelihood per position %.4f" % (
                name, log_likelihood(p, score[~part], mat[~part], outcome[~part])))
        cross_table = pool_tables(tables)
        print_buckets("cross-checked", cross_table)
        held = np.zeros(len(data), dtype=bool)
    fs, fm, fo = score[~held], mat[~held], outcome[~held]
    started = time.monotonic()
    params = fit_constants(fs, fm, fo)
    print("fit: %.0f s" % (time.monotonic() - started))
    hs, hm, ho = score[held], mat[held], outcome[held]
    print("constants: a = %s; b = %s; c = %.4f (x = clamp(material, %d, %d) / %d)" % (
        ", ".join("%.4f" % v for v in params[:A_TERMS]),
        ", ".join("%.4f" % v for v in params[A_TERMS:A_TERMS + B_TERMS]), params[-1],
        MATERIAL_MIN, MATERIAL_MAX, MATERIAL_MAX))
    for x in (3, 10, 20, 30, 45, 60, 78):
        a, b = curves(params, np.array([x / MATERIAL_MAX]))
        print("  material %2d: a %.1f  b %.1f" % (x, a[0], b[0]))

    # Quality: the log-likelihood per position against that of the outcome rates alone.
    def base(o):
        rates = [np.mean(fo == k) for k in (1, 0, -1)]
        return float(np.mean(np.log(np.choose(1 - o, rates))))
    print("log-likelihood per position: fit %.4f (outcome rates alone %.4f)" % (
        log_likelihood(params, fs, fm, fo), base(fo)), end="")
    if held.any():
        print(", held out %.4f (outcome rates alone %.4f)" % (
            log_likelihood(params, hs, hm, ho), base(ho)), end="")
    print()

    for name, sel in (("fit", ~held), ("held-out", held)):
        if not sel.any():
            continue
        win, loss = predict(params, score[sel], mat[sel])
        table = bucket_table(win, loss, outcome[sel], games[sel])
        print_buckets(name, table)
        held_table = table
    if cross_table:
        held_table = cross_table
    # Games at another time control, none of them in the fit: how the chances carry over.
    also_table = also_buckets(args, params)
    print("C++ (src/uci/wdl.cpp, the model of the evaluation that played these games):")
    print("    {%s}," % ", ".join("%.3f" % v for v in params[:A_TERMS]))
    print("    {%s}," % ", ".join("%.3f" % v for v in params[A_TERMS:A_TERMS + B_TERMS]))
    print("    %.3f," % params[-1])
    if args.plot:
        label = ", " + args.label if args.label else ""
        fit_games = count_games(games[~held])
        if cross_table:
            title = ("Quarn WDL model%s: fitted on %d self-play games; left, each half's fit on "
                     "the other half" % (label, fit_games))
        else:
            title = "Quarn WDL model%s: fitted on %d self-play games, checked on %d others" % (
                label, fit_games, count_games(games[held]))
        plot(args.plot, params, held_table, score, mat, outcome, title, also_table,
             args.also_label)
    return 0


EVALUATIONS = {"designed": "WDL_DESIGNED", "network": "WDL_NETWORK"}


def engine_constants(evaluation):
    """The constants the engine shows its chances with for an evaluation (src/uci/wdl.cpp):
    a0..a3, b0..b2, c."""
    import re
    text = open(os.path.join(ROOT, "src", "uci", "wdl.cpp")).read()
    found = re.search(r"const wdl_model_t %s = \{(.*?)\};" % EVALUATIONS[evaluation], text, re.S)
    if not found:
        raise ValueError("src/uci/wdl.cpp has no %s" % EVALUATIONS[evaluation])
    body = re.sub(r"//[^\n]*", "", found.group(1))
    numbers = [float(v) for v in re.findall(r"-?\d+(?:\.\d*)?(?:[eE][-+]?\d+)?", body)]
    if len(numbers) != A_TERMS + B_TERMS + 1:
        raise ValueError("%s in src/uci/wdl.cpp has %d numbers, not %d" % (
            EVALUATIONS[evaluation], len(numbers), A_TERMS + B_TERMS + 1))
    return numbers


def also_buckets(args, params):
    """The bucket table of the --also games (another time control), printed; None without."""
    if not args.also:
        return None
    also = load(args.also)
    games = game_keys(also)
    win, loss = predict(params, also[:, 4], also[:, 3])
    print("%s: %d positions from %d games" % (args.also_label, len(also), count_games(games)))
    table = bucket_table(win, loss, also[:, 5], games)
    print_buckets(args.also_label, table)
    return table


def print_buckets(name, table):
    worst, beyond, near = 0.0, 0, 0
    print("%s buckets (width 10%% of predicted chance; * fewer than %d positions, not "
          "checked; se: standard error of the observed rate, by game)" % (name, CHECKED_POSITIONS))
    print("  | %-4s | %-9s | %9s | %9s | %9s | %6s | %5s |" % (
        "kind", "predicted", "positions", "mean pred", "observed", "diff", "se"))
    for kind, k, n, pred, obs, checked, se in table:
        diff = 100 * (obs - pred)
        if checked:
            worst = max(worst, abs(diff))
            if abs(diff) > 5:
                beyond += 1
                near += abs(diff) - 5 < 2 * 100 * se
        print("  | %-4s | %3d-%3d%%  | %9d | %8.1f%% | %8.1f%% | %+6.1f | %5.1f |%s" % (
            kind, 10 * k, 10 * k + 10, n, 100 * pred, 100 * obs, diff, 100 * se,
            "" if checked else " *"))
    print("%s: worst checked bucket %.1f points (target: within 5); %d beyond 5 points, %d of "
          "them by less than two standard errors" % (name, worst, beyond, near))
    return worst


def pool_tables(tables):
    """One bucket table from the tables of separate sets of games checked with the same
    constants: counts add, the means are weighted by positions, and since the sets share no
    game, the variances of their observed rates add with the same weights."""
    rows = {}
    for table in tables:
        for kind, k, n, pred, obs, _, se in table:
            r = rows.setdefault((kind, k), [0, 0.0, 0.0, 0.0])
            r[0] += n
            r[1] += n * pred
            r[2] += n * obs
            r[3] += (n * se) ** 2
    order = sorted(rows, key=lambda kind_k: (kind_k[0] != "win", kind_k[1]))
    return [(kind, k, n, p / n, o / n, n >= CHECKED_POSITIONS, math.sqrt(v) / n)
            for (kind, k) in order for n, p, o, v in [rows[(kind, k)]] if n > 0]


RECORD_FIELDS = ["run", "evaluation", "constants", "games", "kind", "bucket", "positions",
                 "mean_pred", "observed", "se"]


def constants_key(params):
    """The constants as src/uci/wdl.cpp writes them, to tell which recorded checks are of them."""
    return " ".join("%.3f" % v for v in params)


def read_records(path):
    """Recorded checks: {(run, evaluation, constants): (games, table)}."""
    runs = {}
    if not os.path.exists(path):
        return runs
    with open(path) as f:
        for row in csv.DictReader(f):
            key = (row["run"], row["evaluation"], row["constants"])
            games, table = runs.setdefault(key, (int(row["games"]), []))
            n = int(row["positions"])
            table.append((row["kind"], int(row["bucket"]), n, float(row["mean_pred"]),
                          float(row["observed"]), n >= CHECKED_POSITIONS, float(row["se"])))
    return runs


def record(path, run, evaluation, params, games, table):
    """Appends a check's bucket table to the record of checks; False when the run is there."""
    key = constants_key(params)
    if any(r == run and e == evaluation for r, e, _ in read_records(path)):
        print("check: %s already has a run named %r for the %s evaluation" % (path, run, evaluation),
              file=sys.stderr)
        return False
    fresh = not os.path.exists(path)
    with open(path, "a", newline="") as f:
        out = csv.writer(f, lineterminator="\n")
        if fresh:
            out.writerow(RECORD_FIELDS)
        for kind, k, n, pred, obs, _, se in table:
            out.writerow([run, evaluation, key, games, kind, k, n, "%.5f" % pred, "%.5f" % obs,
                          "%.5f" % se])
    return True


def print_pooled(path, evaluation, params):
    """The pooled table of every recorded check of these constants; its worst bucket."""
    key = constants_key(params)
    runs = [(run, games, table) for (run, e, c), (games, table) in read_records(path).items()
            if e == evaluation and c == key]
    if not runs:
        print("pooled: %s has no check of these constants" % path)
        return None
    print("pooled: %d games from %d checks of these constants (%s)" % (
        sum(g for _, g, _ in runs), len(runs), "; ".join("%s: %d games" % (r, g)
                                                         for r, g, _ in runs)))
    return print_buckets("pooled", pool_tables([t for _, _, t in runs]))


def check(args):
    import numpy as np

    params = np.array([float(v) for v in args.constants.split(",")] if args.constants
                      else engine_constants(args.evaluation))
    if len(params) != A_TERMS + B_TERMS + 1:
        print("check: %d constants, not %d" % (len(params), A_TERMS + B_TERMS + 1),
              file=sys.stderr)
        return 2
    if args.files:
        data = load(args.files)
        games, score, mat, outcome = game_keys(data), data[:, 4], data[:, 3], data[:, 5]
        print("positions: %d from %d games; constants %s" % (
            len(data), count_games(games), ", ".join("%.3f" % v for v in params)))
        for name, o in (("wins", 1), ("draws", 0), ("losses", -1)):
            print("  %s %.3f" % (name, float(np.mean(outcome == o))), end="")
        print()
        print("log-likelihood per position %.4f" % log_likelihood(params, score, mat,
                                                                  outcome))
        win, loss = predict(params, score, mat)
        table = bucket_table(win, loss, outcome, games)
        worst = print_buckets("checked", table)
        if args.record and not record(args.record, args.run, args.evaluation, params,
                                      count_games(games), table):
            return 2
        # The other games are shown beside the check, not judged by its target.
        also_table = also_buckets(args, params)
        if args.plot:
            plot(args.plot, params, table, score, mat, outcome,
                 "Quarn WDL model%s: the engine's constants on %d games no fit saw" % (
                     ", " + args.label if args.label else "", count_games(games)),
                 also_table, args.also_label)
    if args.record:
        worst = print_pooled(args.record, args.evaluation, params)
        if worst is None:
            return 2
    return 0 if worst <= 5 else 1


def plot(path, params, table, score, mat, outcome, title, also_table=None, also_label=""):
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    import numpy as np

    fig, (left, right) = plt.subplots(1, 2, figsize=(12, 5))
    for kind, colour in (("win", "tab:green"), ("loss", "tab:red")):
        rows = [r for r in table if r[0] == kind and r[5]]
        left.plot([100 * r[3] for r in rows], [100 * r[4] for r in rows], "o-", color=colour,
                  label="%s (held-out buckets, >= %d positions)" % (kind, CHECKED_POSITIONS))
        rows = [r for r in table if r[0] == kind and not r[5]]
        if rows:
            left.plot([100 * r[3] for r in rows], [100 * r[4] for r in rows], "o", color=colour,
                      mfc="none", label="%s (fewer positions)" % kind)
    for kind, colour in (("win", "tab:olive"), ("loss", "tab:purple")):
        rows = [r for r in also_table or [] if r[0] == kind and r[5]]
        if rows:
            left.plot([100 * r[3] for r in rows], [100 * r[4] for r in rows], "s--",
                      color=colour, ms=4, lw=1, label="%s (%s games)" % (kind, also_label))
    left.plot([0, 100], [0, 100], "k:", lw=1, label="perfect calibration")
    left.fill_between([0, 100], [-5, 95], [5, 105], color="grey", alpha=0.15, label="+/- 5 points")
    left.set_xlim(0, 100)
    left.set_ylim(0, 100)
    left.set_xlabel("predicted chance (%)")
    left.set_ylabel("observed rate (%)")
    left.set_title("Held-out games: predicted vs observed")
    left.legend(loc="upper left", fontsize=8)

    s = np.arange(-800, 801, 5)
    for m, style in ((78, "-"), (45, "--"), (20, ":")):
        win, loss = predict(params, s, np.full(s.shape, m))
        right.plot(s, 100 * win, style, color="tab:green", label="win, material %d" % m)
        right.plot(s, 100 * (1 - win - loss), style, color="tab:blue", label="draw, material %d" % m)
        right.plot(s, 100 * loss, style, color="tab:red", label="loss, material %d" % m)
    # Observed rates by score over all positions of middling material, as a check by eye.
    sel = (mat >= 35) & (mat <= 55)
    edges = np.arange(-800, 801, 50)
    centres, wins, losses = [], [], []
    for lo in edges[:-1]:
        b = sel & (score >= lo) & (score < lo + 50)
        if b.sum() >= 100:
            centres.append(lo + 25)
            wins.append(100 * np.mean(outcome[b] == 1))
            losses.append(100 * np.mean(outcome[b] == -1))
    right.plot(centres, wins, "^", color="tab:green", ms=4, label="observed win, material 35-55")
    right.plot(centres, losses, "v", color="tab:red", ms=4, label="observed loss, material 35-55")
    right.set_xlabel("score (centipawns, side to move)")
    right.set_ylabel("chance (%)")
    right.set_title("Model: W/D/L against score")
    right.legend(fontsize=6, loc="center right")
    fig.suptitle(title)
    fig.tight_layout()
    fig.savefig(path, dpi=90)
    print("plot: %s" % path)


def main():
    parser = cli.parser(__doc__)
    sub = parser.add_subparsers(dest="command", required=True)
    p = sub.add_parser("play", help="self-play games, appending positions to a CSV file")
    p.add_argument("--engine", default=os.path.join(ROOT, "quarn"))
    p.add_argument("--openings", default=os.path.join(ROOT, "tests", "data", "openings.txt"))
    p.add_argument("--out", default=os.path.join(ROOT, "build", "wdl", "positions.csv"))
    p.add_argument("--games", type=int, default=0, help="games to play (0: until --minutes)")
    p.add_argument("--minutes", type=float, default=0, help="start no game after this long")
    p.add_argument("--first-game", type=int, default=0, help="index of the first game")
    p.add_argument("--concurrency", type=int, default=4, help="games at once")
    p.add_argument("--nodes", type=int, default=20000, help="mean nodes per move")
    p.add_argument("--tc", default="", help="seconds per side + increment, instead of nodes")
    p.add_argument("--margin", type=int, default=100, help="ms of latency forgiven (--tc)")
    p.add_argument("--option", action="append", default=[], metavar="NAME=VALUE",
                   help="an engine option for both players")
    p.add_argument("--max-plies", type=int, default=400, help="plies after which a game is drawn")
    p.add_argument("--seed", type=int, default=1)
    p.add_argument("--report", type=int, default=10, help="print progress every N games")
    p.add_argument("--pgn", metavar="FILE", help="append every game to FILE as PGN")
    f = sub.add_parser("fit", help="fit the constants on CSV files of positions")
    f.add_argument("--split", choices=("rounds", "openings", "runs"), default="rounds",
                   help="which games are held out of the fit to check it (default rounds)")
    f.add_argument("--openings", default=os.path.join(ROOT, "tests", "data", "openings.txt"),
                   help="the openings the games were played from (for --split rounds)")
    f.add_argument("--plot", default="", help="draw the calibration and the curves to this PNG")
    f.add_argument("--label", default="", help="what played the games, for the plot's title")
    f.add_argument("--cross", action="store_true",
                   help="fit on every game; check by fitting each half and checking it on the "
                        "other half")
    f.add_argument("--also", action="append", default=[], metavar="FILE",
                   help="games of another kind (another time control) to check the fit on too")
    f.add_argument("--also-label", default="other games", help="what the --also games are")
    f.add_argument("files", nargs="+")
    c = sub.add_parser("check", help="the bucket table of given constants on CSV files")
    c.add_argument("--constants", default="", help="a0,a1,a2,a3,b0,b1,b2,c (default: the engine's)")
    c.add_argument("--evaluation", choices=sorted(EVALUATIONS), default="designed",
                   help="whose constants in src/uci/wdl.cpp to check (default designed)")
    c.add_argument("--record", default="", metavar="FILE",
                   help="append this check's buckets to FILE (with --run), then print the table "
                        "pooled over every check of these constants there; with no files, "
                        "print only that")
    c.add_argument("--run", default="", help="the name this check is recorded under")
    c.add_argument("--plot", default="", help="draw this check and the curves to this PNG")
    c.add_argument("--label", default="", help="what played the games, for the plot's title")
    c.add_argument("--also", action="append", default=[], metavar="FILE",
                   help="games of another kind (another time control) to show beside the check")
    c.add_argument("--also-label", default="other games", help="what the --also games are")
    c.add_argument("files", nargs="*")
    args = parser.parse_args()
    if args.command == "check":
        if not args.files and not args.record:
            parser.error("give FILE... of positions, --record FILE, or both")
        if args.files and args.record and not args.run:
            parser.error("--record with files wants --run NAME")
        if (args.plot or args.also) and not args.files:
            parser.error("--plot and --also show a check of FILE..., give them")
    if args.command == "fit" and args.split == "runs" and len(args.files) < 2:
        parser.error("--split runs wants two files or more, one run each")
    if args.command in ("fit", "check"):
        # Imported where used; looked for here, so that a missing one is one line, not a
        # traceback, and --help needs none of them.
        what = "wdl_fit.py %s" % args.command
        cli.need_module("numpy", what)
        if args.command == "fit":
            cli.need_module("scipy", what)
        if args.plot:
            cli.need_module("matplotlib", what + " --plot")
    if args.command == "play":
        cli.need_program(args.engine, "wdl_fit.py play")
        if not args.games and not args.minutes:
            parser.error("give --games or --minutes")
        args.clock = args.inc = 0
        if args.tc:
            try:
                args.clock, args.inc = parse_tc(args.tc)
            except ValueError:
                parser.error("--tc wants seconds+increment, such as 10+0.1")
            if args.clock <= 0:
                parser.error("--tc wants a clock above 0")
        bad = [o for o in args.option if "=" not in o]
        if bad:
            parser.error("--option wants NAME=VALUE: %s" % bad[0])
        args.options = [tuple(o.split("=", 1)) for o in args.option]
        return play(args)
    if args.command == "check":
        return check(args)
    return fit(args)


if __name__ == "__main__":
    sys.exit(main())
