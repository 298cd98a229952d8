#!/usr/bin/python3
"""SPSA (simultaneous perturbation) over the network's search values of a tuning build.

Each iteration moves every value at once by +c or -c (a random sign each), plays game pairs
between the two engines so made (each opening twice, colours swapped) and steps every value
along its sign by the score: wins minus losses of the "+" engine. The values, their bounds and
their start come from the tuning build's own option list (`make tune`), so the engine states
each value once. Steps follow the usual schedules: c_k = c / (k + 1)^0.101 and
a_k = a / (A + k + 1)^0.602, with A a tenth of the iterations and c, a chosen per value so that
the last iteration perturbs by c_end (a twentieth of the value's range unless --c-end says) and
steps by r_end x c_end^2 per game won. --pgn FILE appends every game to FILE as PGN.

The state (values, iteration, schedule, totals, each iteration's score) is written to a JSON
file after every iteration, so an interrupted run goes on where it stopped when started again
with the same state file; the log has one line per iteration, --plot draws each value's path
(Debian's python3-matplotlib) and --signal tells which values' signs went with the score.

  make tune && tools/spsa.py --iterations 2000 --concurrency 13        # 5+0.05, state in build/spsa
  tools/spsa.py --plot                                                # the paths so far
  tools/spsa.py --values --average 50                                 # name=value, rounded
  tools/spsa.py --signal                                              # which values moved play
  tools/spsa.py --params '^(rfp|futility|razor)' --iterations 500      # only some values
"""
import json
import math
import os
import random
import re
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.join(HERE, "..")
sys.path.insert(0, HERE)

from quarnlib import cli  # noqa: E402

ALPHA, GAMMA = 0.602, 0.101  # Spall's schedule exponents
STATE_VERSION = 1
# The tuning build names its search values in lower case (src/search/params.cpp); every option
# of the release build starts with a capital.
SEARCH_VALUE = re.compile(r"^[a-z][a-z0-9_]*$")


def spin_options(lines):
    """The spin options of "uci" output lines: {name: (default, min, max)}, in their order."""
    found = {}
    pattern = re.compile(r"option name (.+?) type spin default (-?\d+) min (-?\d+) max (-?\d+)")
    for line in lines:
        m = pattern.match(line)
        if m:
            found[m.group(1)] = tuple(int(m.group(i)) for i in (2, 3, 4))
    return found


def new_state(options, names, iterations, pairs, tc, seed, c_end=None, r_end=0.002):
    """A fresh run over the options `names` ({name: (default, min, max)})."""
    params = {}
    big_a = 0.1 * iterations
    for name in names:
        default, lo, hi = options[name]
        ce = c_end if c_end is not None else (hi - lo) / 20
        ae = r_end * ce * ce
        params[name] = {"start": default, "value": float(default), "min": lo, "max": hi,
                        # c and a such that iteration `iterations` has c_end and a_end.
                        "c": ce * iterations ** GAMMA,
                        "a": ae * (big_a + iterations) ** ALPHA}
    return {"version": STATE_VERSION, "iteration": 0, "iterations": iterations, "A": big_a,
            "pairs": pairs, "tc": tc, "seed": seed, "params": params,
            "wins": 0, "draws": 0, "losses": 0, "faults": {"illegal": 0, "crash": 0, "time": 0},
            "history": [[0] + [p["value"] for p in params.values()]],
            "scores": []}


def engine_value(x, lo, hi, rng):
    """A value for the engine: rounded up with the probability of its fraction (so that steps
    below one still move it on average), within its bounds."""
    v = math.floor(x + rng.random())
    return min(max(v, lo), hi)


def perturbation(state):
    """Iteration k's signs, c_k per value and the two engines' values. The random source is
    drawn from the seed and k alone, so a resumed run plays what an unbroken one would."""
    k = state["iteration"]
    rng = random.Random(state["seed"] * 1000003 + k)
    signs, cks, plus, minus = {}, {}, {}, {}
    for name, p in state["params"].items():
        signs[name] = rng.choice((-1, 1))
        cks[name] = p["c"] / (k + 1) ** GAMMA
        plus[name] = engine_value(p["value"] + cks[name] * signs[name], p["min"], p["max"], rng)
        minus[name] = engine_value(p["value"] - cks[name] * signs[name], p["min"], p["max"], rng)
    return signs, cks, plus, minus, rng


def update(state, signs, cks, wins, draws, losses, faults):
    """Steps every value by the "+" engine's wins minus losses, then counts the iteration."""
    k = state["iteration"]
    result = wins - losses
    for name, p in state["params"].items():
        ak = p["a"] / (state["A"] + k + 1) ** ALPHA
        step = ak * result / (cks[name] * signs[name])
        p["value"] = min(max(p["value"] + step, p["min"]), p["max"])
    state["iteration"] = k + 1
    state["wins"] += wins
    state["draws"] += draws
    state["losses"] += losses
    for kind, n in faults.items():
        state["faults"][kind] += n
    state["history"].append([k + 1] + [p["value"] for p in state["params"].values()])
    # Kept apart from the values, since --signal needs each iteration's score with its signs.
    state.setdefault("scores", []).append([k + 1, wins, draws, losses])


def rounded(state, average=1):
    """The run's values as an engine takes them: (name, nearest whole number), in order; each
    the mean of its last `average` iterations, which smooths out the last steps' noise."""
    recent = state["history"][-max(1, average):]
    return [(name, round(sum(h[i + 1] for h in recent) / len(recent)))
            for i, name in enumerate(state["params"])]


def signal(state):
    """Each value's z-score: the sum over iterations of its sign times the "+" engine's wins
    minus losses, over that sum's spread were the value's sign and the score unrelated. The signs
    are drawn again from the seed; a value whose perturbation changed nothing stays near 0, and
    by chance alone one value in twenty passes |z| = 2. Returns [(name, z)] and the iterations
    used (those with a recorded score)."""
    names = list(state["params"])
    sums, spread = dict.fromkeys(names, 0), 0
    for k, wins, _, losses in state.get("scores", []):
        signs = perturbation(dict(state, iteration=k - 1))[0]
        for name in names:
            sums[name] += signs[name] * (wins - losses)
        spread += (wins - losses) ** 2
    scale = math.sqrt(spread) if spread else 1.0
    return [(name, sums[name] / scale) for name in names], len(state.get("scores", []))


def save_state(path, state):
    """Written whole or not at all: a stop in the middle leaves the last iteration's file."""
    tmp = path + ".tmp"
    with open(tmp, "w") as f:
        json.dump(state, f, indent=1)
    os.replace(tmp, path)


def load_state(path):
    with open(path) as f:
        state = json.load(f)
    if state.get("version") != STATE_VERSION:
        raise SystemExit("%s: not a state file of this tuner (version %r)"
                         % (path, state.get("version")))
    return state


def play_iteration(state, plus, minus, openings, args, rng, pgn=None):
    """Plays the iteration's pairs: the "+" engine first. Returns its wins, draws, losses and
    the faults. pgn: a pgn.PgnWriter that gets every game."""
    from quarnlib.games import DRAW, Limit
    from quarnlib.runner import Job, parse_tc, run

    clock, inc = parse_tc(state["tc"])
    limit = Limit(clock=clock, inc=inc, margin=args.margin)
    base = [("Hash", 16), ("Threads", 1)]
    first = (args.engine, base + sorted(plus.items()))
    second = (args.engine, base + sorted(minus.items()))
    # Each opening is a start FEN (None: the start position) and the moves played from it.
    starts = [rng.choice(openings) for _ in range(state["pairs"])]
    jobs = [Job(g, *starts[g // 2], g % 2 == 0, limit, g) for g in range(2 * state["pairs"])]
    tally = {"wins": 0, "draws": 0, "losses": 0}
    faults = {"illegal": 0, "crash": 0, "time": 0}

    def record(job, game):
        if game.fault:
            faults[game.fault] += 1
        if pgn:
            names = ["spsa %d+" % (state["iteration"] + 1), "spsa %d-" % (state["iteration"] + 1)]
            white, black = names if job.first_white else names[::-1]
            pgn.write(game, white, black, job.fen, job.moves, job.game + 1, state["tc"])
        if game.result == "*":
            return
        if game.result == DRAW:
            tally["draws"] += 1
        elif (game.result == "1-0") == job.first_white:
            tally["wins"] += 1
        else:
            tally["losses"] += 1

    run(first, second, args.referee, jobs, record, min(args.concurrency, len(jobs)),
        args.max_plies)
    return tally["wins"], tally["draws"], tally["losses"], faults


def plot(state, path):
    """Each value's path, one small panel each, with its start dashed."""
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    names = list(state["params"])
    cols = min(6, len(names))
    rows = (len(names) + cols - 1) // cols
    fig, axes = plt.subplots(rows, cols, figsize=(3 * cols, 2.2 * rows), squeeze=False)
    its = [h[0] for h in state["history"]]
    for i, name in enumerate(names):
        ax = axes[i // cols][i % cols]
        ax.plot(its, [h[i + 1] for h in state["history"]], lw=1)
        ax.axhline(state["params"][name]["start"], color="grey", ls="--", lw=0.8)
        ax.set_title(name, fontsize=8)
        ax.tick_params(labelsize=6)
        ax.ticklabel_format(useOffset=False, style="plain", axis="y")
    for j in range(len(names), rows * cols):
        axes[j // cols][j % cols].axis("off")
    fig.suptitle("SPSA over the network's search values: %d of %d iterations, %d games at %s"
                 % (state["iteration"], state["iterations"],
                    state["wins"] + state["draws"] + state["losses"], state["tc"]))
    fig.tight_layout()
    fig.savefig(path, dpi=80)
    print("plot: %s" % path)


def engine_options(engine):
    from quarnlib.uci import Engine
    e = Engine(engine)
    try:
        e.send("uci")
        return spin_options(e.wait_for("uciok"))
    finally:
        e.close()


def tuning_openings(path, args):
    """The random openings of a run, made on its first start and read back on every resume."""
    if not os.path.exists(path):
        from quarnlib.games import Referee
        from quarnlib.openings import random_openings
        from quarnlib.uci import Engine
        print("making %d random openings into %s" % (args.random_openings, path), flush=True)
        referee, engine = Referee(args.referee), Engine(args.referee, [("Hash", 16)])
        try:
            found = random_openings(referee, engine, args.random_openings, args.seed)
        finally:
            referee.close()
            engine.close()
        with open(path + ".tmp", "w") as f:
            f.writelines(" ".join(moves) + "\n" for moves in found)
        os.replace(path + ".tmp", path)
    with open(path) as f:
        return [(None, tuple(line.split())) for line in f if line.strip()]


def main():
    parser = cli.parser(__doc__)
    tune = os.path.join(ROOT, "build", "tune", "quarn")
    parser.add_argument("--engine", default=tune, help="the tuning build (make tune)")
    parser.add_argument("--referee", default=None, help="the referee's binary (the engine's)")
    parser.add_argument("--state", default=os.path.join(ROOT, "build", "spsa", "state.json"))
    parser.add_argument("--log", default=None, help="progress log (beside the state file)")
    parser.add_argument("--iterations", type=int, default=2000)
    parser.add_argument("--pairs", type=int, default=0,
                        help="game pairs per iteration (default: one per concurrent game)")
    parser.add_argument("--tc", default="5+0.05", help="seconds per side + increment")
    parser.add_argument("--concurrency", type=int, default=max(1, (os.cpu_count() or 3) - 2))
    parser.add_argument("--params", default="", help="regular expression: tune only these")
    parser.add_argument("--c-end", type=float, default=None,
                        help="last perturbation of every value (default: a twentieth of its range)")
    parser.add_argument("--r-end", type=float, default=0.002, help="last learning rate")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--openings", default="",
                        help="a book of FENs to play from (default: random openings, below)")
    parser.add_argument("--random-openings", type=int, default=1000,
                        help="random 8-move openings scored level by the engine, made once per "
                             "state file, so that the book stays free for the check matches")
    parser.add_argument("--margin", type=int, default=100, help="ms of latency forgiven")
    parser.add_argument("--pgn", metavar="FILE", help="append every game to FILE as PGN")
    parser.add_argument("--max-plies", type=int, default=400)
    parser.add_argument("--plot", nargs="?", const="", default=None, metavar="PNG",
                        help="draw the paths of the state file (beside it) and stop")
    parser.add_argument("--values", action="store_true",
                        help="print the state's values, rounded, one name=value a line (for "
                             "match.py --first-opt) and stop")
    parser.add_argument("--signal", action="store_true",
                        help="print each value's z-score (does its sign go with the score?) and "
                             "stop")
    parser.add_argument("--average", type=int, default=1, metavar="N",
                        help="with --values: each the mean of the last N iterations")
    args = parser.parse_args()
    args.referee = args.referee or args.engine
    log = args.log or os.path.join(os.path.dirname(args.state), "log.txt")

    if args.values:
        for name, value in rounded(load_state(args.state), args.average):
            print("%s=%d" % (name, value))
        return 0
    if args.signal:
        found, used = signal(load_state(args.state))
        print("%d iterations with scores; |z| > 2 for one value in twenty by chance" % used)
        for name, z in found:
            print("%-24s z = %+.2f" % (name, z))
        # With no value mattering, the squares sum to about n (spread sqrt(2n)): chi-squared.
        n = len(found)
        print("sum of z^2 %.1f over %d values (chance alone: %d +- %.1f)"
              % (sum(z * z for _, z in found), n, n, math.sqrt(2 * n)))
        return 0
    if args.plot is not None:
        cli.need_module("matplotlib", "spsa.py --plot")
        plot(load_state(args.state),
             args.plot or os.path.splitext(args.state)[0] + ".png")
        return 0

    from quarnlib.openings import read_openings
    if not os.access(args.engine, os.X_OK):
        raise SystemExit("%s: no tuning build; make tune" % args.engine)
    options = engine_options(args.engine)
    if os.path.exists(args.state):
        state = load_state(args.state)
        missing = [n for n in state["params"] if n not in options]
        if missing:
            raise SystemExit("%s: the engine has no option %s" % (args.engine, missing[0]))
        print("resuming %s at iteration %d of %d" % (args.state, state["iteration"],
                                                     state["iterations"]))
    else:
        names = [n for n in options if SEARCH_VALUE.match(n) and re.search(args.params, n)]
        if not names:
            raise SystemExit("%s: no search values to tune (is it a tuning build?)" % args.engine)
        pairs = args.pairs or max(1, (args.concurrency + 1) // 2)
        state = new_state(options, names, args.iterations, pairs, args.tc, args.seed,
                          args.c_end, args.r_end)
        os.makedirs(os.path.dirname(os.path.abspath(args.state)), exist_ok=True)
        save_state(args.state, state)
        print("new run: %d values, %d iterations of %d pairs at %s, state %s"
              % (len(names), args.iterations, pairs, args.tc, args.state))

    openings = ([(fen, ()) for fen in read_openings(args.openings)] if args.openings else
                tuning_openings(os.path.splitext(args.state)[0] + "-openings.txt", args))
    from quarnlib.pgn import PgnWriter
    pgn = PgnWriter(args.pgn, "Quarn SPSA") if args.pgn else None
    while state["iteration"] < state["iterations"]:
        started = time.monotonic()
        signs, cks, plus, minus, rng = perturbation(state)
        w, d, l, faults = play_iteration(state, plus, minus, openings, args, rng, pgn)
        update(state, signs, cks, w, d, l, faults)
        save_state(args.state, state)
        bad = sum(state["faults"].values())
        line = ("iteration %d/%d  +%d =%d -%d  (%.0f s)  total +%d =%d -%d  faults %d  %s"
                % (state["iteration"], state["iterations"], w, d, l, time.monotonic() - started,
                   state["wins"], state["draws"], state["losses"], bad,
                   " ".join("%s=%.1f" % (n, p["value"]) for n, p in state["params"].items())))
        print(line, flush=True)
        with open(log, "a") as f:
            f.write(line + "\n")
    if pgn:
        pgn.close()
    print("done: %s" % " ".join("%s=%d" % nv for nv in rounded(state)))
    return 1 if sum(state["faults"].values()) else 0


if __name__ == "__main__":
    sys.exit(main())
