#!/usr/bin/python3
"""A sequential test (SPRT) between two engines that stops when it has decided.

Game pairs are played from one opening each, colours swapped (opening k of the book for pair k),
with the referee of tools/quarnlib checking every move. A pair scores 0, 0.5, 1, 1.5 or 2 for
the first engine (the one tested), and the test counts the five outcomes (the pentanomial).

Elo is logistic: a score s per game stands for 400 log10(s / (1 - s)) Elo, and the bounds
[elo0, elo1] are logistic Elo. H0 says the first engine is elo0 stronger, H1 elo1. The test is
the generalised SPRT on the pentanomial: for each hypothesis the distribution of pair outcomes
of greatest likelihood whose mean is that hypothesis's score, and LLR the log of the ratio of
the two likelihoods of the counts (empty outcomes count 0.001 so that it stays finite). It stops
with H1 once LLR >= log((1 - beta) / alpha), with H0 once LLR <= log(beta / (1 - alpha)),
alpha = beta = 0.05 (bounds +-2.94), or at the game cap ("capped"). An illegal move or a crash
ends the test ("stopped", with the fault); a time loss is a loss. --adjudicate ends games early
by the players' scores, as testing frameworks do (tools/quarnlib/games.py: a win both engines
agree on for three moves each, a draw level within 20 cp for eight moves each from move 34);
the state keeps the setting, so a test's games are all played by one rule.

Every test, decided, capped or stopped, appends one JSON line to tools/results/sprt.jsonl: the
name and description, both engines' commands, options and commits, the clock, the bounds, the
games, the pentanomial, LLR and result. The running state is written after every pair (by
default to build/sprt/NAME.json; --state puts it where it can be committed, e.g.
tools/results/sprt/NAME.json, to go on on another machine): --resume goes on from it after
Ctrl-C, a kill or a move, with the settings it holds.

  tools/sprt.py --name lmr-v2 --first ./quarn --second ../main/quarn --elo0 0 --elo1 5
  tools/sprt.py --name lmr-v2 --resume                      # after a stop: same games on
  tools/sprt.py --name skill --second-opt "Skill Level=18" --tc 5+0.05 --elo0 0 --elo1 10
"""
import argparse
import json
import math
import os
import re
import signal
import subprocess
import sys
import threading
import time

from quarnlib.games import ADJUDICATION, DRAW, Adjudication, Limit
from quarnlib.openings import read_openings
from quarnlib.runner import Job, bound, elo_of, parse_tc, run, save

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, ".."))
STATE_VERSION = 1
ALPHA = BETA = 0.05
PAIR_SCORES = (0.0, 0.25, 0.5, 0.75, 1.0)  # a pair's outcome as a per-game score
REGULARISE = 1e-3  # stands for an empty outcome in the likelihoods


def score_of_elo(elo):
    """The expected per-game score of a logistic Elo difference."""
    return 1 / (1 + 10 ** (-elo / 400))


def llr_bounds(alpha=ALPHA, beta=BETA):
    return math.log(beta / (1 - alpha)), math.log((1 - beta) / alpha)


def pair_outcome(first_white_result, first_black_result):
    """The pentanomial cell (0 to 4, the first engine's pair score doubled) of a pair's two
    results, the first engine white in the first game and black in the second."""
    points = {"1-0": 2, DRAW: 1, "0-1": 0}
    return points[first_white_result] + 2 - points[first_black_result]


def constrained_mle(freq, s):
    """The distribution over the pair outcomes of greatest likelihood for the frequencies
    `freq` whose mean score is s: freq_i / (1 + lam (a_i - s)), with lam the root of the mean's
    condition (Lagrange), found by bisection (the condition falls with lam)."""
    d = [a - s for a in PAIR_SCORES]
    lo, hi = -1 / max(d), -1 / min(d)  # where every 1 + lam d_i stays positive
    f = lambda lam: sum(p * x / (1 + lam * x) for p, x in zip(freq, d))
    for _ in range(200):
        mid = (lo + hi) / 2
        if f(mid) > 0:
            lo = mid
        else:
            hi = mid
    lam = (lo + hi) / 2
    return [p / (1 + lam * x) for p, x in zip(freq, d)]


def llr(penta, elo0, elo1):
    """The generalised SPRT's log-likelihood ratio of H1 (elo1) against H0 (elo0) for the
    pentanomial counts."""
    counts = [n if n > 0 else REGULARISE for n in penta]
    total = sum(counts)
    freq = [n / total for n in counts]
    p0 = constrained_mle(freq, score_of_elo(elo0))
    p1 = constrained_mle(freq, score_of_elo(elo1))
    return sum(n * math.log(b / a) for n, a, b in zip(counts, p0, p1))


def elo_estimate(penta):
    """The Elo of the mean score and its 95% interval from the pair outcomes' own variance."""
    pairs = sum(penta)
    if pairs == 0:
        return 0.0, 0.0, 0.0
    mean = sum(n * a for n, a in zip(penta, PAIR_SCORES)) / pairs
    var = sum(n * (a - mean) ** 2 for n, a in zip(penta, PAIR_SCORES)) / pairs
    half = 1.96 * math.sqrt(var / pairs)
    return elo_of(mean), elo_of(mean - half), elo_of(mean + half)


def decision(value, games, max_games, alpha=ALPHA, beta=BETA):
    """"H1" or "H0" when LLR crossed a bound, "capped" at the game cap, else None."""
    lower, upper = llr_bounds(alpha, beta)
    if value >= upper:
        return "H1"
    if value <= lower:
        return "H0"
    return "capped" if games >= max_games else None


def commit_of(binary):
    """The commit the binary's work tree is at (with "-dirty" when its sources differ from it),
    or None for a binary outside a git work tree."""
    where = os.path.dirname(os.path.abspath(binary))
    try:
        head = subprocess.run(["git", "-C", where, "rev-parse", "HEAD"], capture_output=True,
                              text=True, check=True).stdout.strip()
    except (OSError, subprocess.CalledProcessError):
        return None
    dirty = subprocess.run(["git", "-C", where, "diff", "--quiet", "HEAD", "--", "src",
                            "CMakeLists.txt", "Makefile"]).returncode != 0
    return head + ("-dirty" if dirty else "")


def engine_options(pairs):
    return [("Hash", 16), ("Threads", 1)] + [tuple(p.split("=", 1)) for p in pairs]


def new_state(args):
    clock, inc = parse_tc(args.tc) if not args.nodes else (0, 0)
    return {"version": STATE_VERSION, "name": args.name, "description": args.description,
            "first": {"command": args.first, "options": args.first_opt,
                      "commit": args.first_commit or commit_of(args.first)},
            "second": {"command": args.second, "options": args.second_opt,
                       "commit": args.second_commit or commit_of(args.second)},
            "tc": None if args.nodes else args.tc, "clock": clock, "inc": inc,
            "nodes": args.nodes, "margin": args.margin, "max_plies": args.max_plies,
            "adjudication": ADJUDICATION._asdict() if args.adjudicate else None,
            "elo_model": "logistic", "elo0": args.elo0, "elo1": args.elo1, "alpha": ALPHA,
            "beta": BETA, "book": os.path.relpath(os.path.abspath(args.book), ROOT),
            "book_size": 0,
            "penta": [0] * 5, "wdl": [0, 0, 0], "time_losses": 0,
            "next_pair": 0, "open_pairs": [], "seconds": 0.0, "started": time.time(),
            "sessions": 0}


def save_state(path, state):
    os.makedirs(os.path.dirname(os.path.abspath(path)), exist_ok=True)
    with open(path + ".tmp", "w") as f:
        json.dump(state, f, indent=1)
        f.write("\n")
    os.replace(path + ".tmp", path)


def load_state(path):
    with open(path) as f:
        state = json.load(f)
    if state.get("version") != STATE_VERSION:
        raise SystemExit("%s: not a state of this tester (version %r)"
                         % (path, state.get("version")))
    return state


def progress(state, value):
    lower, upper = llr_bounds(state["alpha"], state["beta"])
    elo, lo, hi = elo_estimate(state["penta"])
    return ("[%s] games %d  penta %s  LLR %.2f [%.2f, %.2f]  Elo %s [%s, %s]  (+%d =%d -%d)"
            % (state["name"], 2 * sum(state["penta"]), state["penta"], value, lower, upper,
               bound(elo), bound(lo), bound(hi), *state["wdl"]))


def record(state, result, value, reason=None):
    elo, lo, hi = elo_estimate(state["penta"])
    lower, upper = llr_bounds(state["alpha"], state["beta"])
    line = {"mode": "sprt", "name": state["name"], "description": state["description"]}
    for key in ("first", "second", "tc", "nodes", "elo_model", "elo0", "elo1", "alpha", "beta",
                "book"):
        line[key] = state[key]
    if state.get("adjudication"):
        line["adjudication"] = state["adjudication"]
    line.update(games=2 * sum(state["penta"]), pairs=sum(state["penta"]),
                pentanomial=state["penta"], wins=state["wdl"][0], draws=state["wdl"][1],
                losses=state["wdl"][2], time_losses=state["time_losses"], llr=round(value, 4),
                llr_bounds=[round(lower, 4), round(upper, 4)], elo=round(elo, 2),
                elo_low=round(lo, 2), elo_high=round(hi, 2), result=result,
                seconds=round(state["seconds"]), sessions=state["sessions"],
                started=time.strftime("%Y-%m-%d %H:%M:%S", time.gmtime(state["started"])),
                finished=time.strftime("%Y-%m-%d %H:%M:%S", time.gmtime()))
    if reason:
        line["reason"] = reason  # why it stopped: "interrupted", or the fault
    return line


def play(state, state_path, openings, args):
    """Plays pairs until the test decides, reaches its cap, faults or is stopped; the result
    and, for a fault, what happened."""
    pending = {}  # pair: {first_white: Game}
    replay = list(state["open_pairs"])  # the pairs in play when the test last stopped
    lock = threading.Lock()  # the state between the games' reports and the final save
    started, seconds = time.monotonic(), state["seconds"]
    status = {"result": None, "fault": None, "interrupted": False}
    limit = Limit(clock=state["clock"], inc=state["inc"], nodes=state["nodes"],
                  margin=state["margin"])
    writer = None
    if args.pgn:
        from quarnlib.pgn import PgnWriter  # only when asked: a tool of its own
        writer = PgnWriter(args.pgn, event="Quarn SPRT %s" % state["name"])

    def stop(signum, frame):
        # Once: a second signal (timeout sends two, a terminal's Ctrl-C reaches the engines
        # too) must not cut the state's saving short.
        signal.signal(signal.SIGINT, signal.SIG_IGN)
        signal.signal(signal.SIGTERM, signal.SIG_IGN)
        status["interrupted"] = True
        raise KeyboardInterrupt

    def jobs():
        while status["result"] is None and not status["interrupted"]:
            if replay:
                pair = replay.pop(0)
            elif 2 * state["next_pair"] < args.max_games:
                pair = state["next_pair"]
                state["next_pair"] += 1
            else:
                return
            pending[pair] = {}
            fen = openings[pair % len(openings)]
            yield Job(2 * pair, fen, (), True, limit, 2 * pair)
            yield Job(2 * pair + 1, fen, (), False, limit, 2 * pair + 1)

    def report(job, game):
        with lock:
            scored(job, game)

    def scored(job, game):
        if status["result"] is not None:
            return  # decided: games still in play are not scored
        if game.fault in ("illegal", "crash"):
            time.sleep(1)  # an engine stopped by the same Ctrl-C is no fault
            if status["interrupted"]:
                return
            status["result"], status["fault"] = "stopped", "game %d: %s: %s" % (
                job.game, game.fault, game.detail)
            return
        if status["interrupted"]:
            return
        if writer:
            names = ["%s%s" % (os.path.basename(state[side]["command"]),
                               " (%s)" % ", ".join(state[side]["options"])
                               if state[side]["options"] else "") for side in ("first", "second")]
            writer.write(game, *(names if job.first_white else names[::-1]), fen=job.fen,
                         round_no=job.game + 1, tc=state["tc"])
        pair = job.game // 2
        pending[pair][job.first_white] = game
        if len(pending[pair]) < 2:
            return
        # A pair counts whole or not at all: one cut by a stop is played again.
        games = pending.pop(pair)
        for first_white, one in games.items():
            first_won = {"1-0": first_white, "0-1": not first_white}.get(one.result)
            state["wdl"][1 if first_won is None else 0 if first_won else 2] += 1
            state["time_losses"] += one.fault == "time"
        state["penta"][pair_outcome(games[True].result, games[False].result)] += 1
        state["open_pairs"] = sorted(set(pending) | set(replay))
        state["seconds"] = seconds + time.monotonic() - started
        value = llr(state["penta"], state["elo0"], state["elo1"])
        status["result"] = decision(value, 2 * sum(state["penta"]), args.max_games,
                                    state["alpha"], state["beta"])
        if status["result"] is not None:
            state["open_pairs"], state["result"] = [], status["result"]
        save_state(state_path, state)
        print(progress(state, value), flush=True)

    signal.signal(signal.SIGINT, stop)
    signal.signal(signal.SIGTERM, stop)
    first = (state["first"]["command"], engine_options(state["first"]["options"]))
    second = (state["second"]["command"], engine_options(state["second"]["options"]))
    # A state from before adjudication has none: its games go on as they began.
    rules = state.get("adjudication")
    try:
        run(first, second, args.quarn_path, jobs(), report, args.concurrency,
            state["max_plies"], adjudication=Adjudication(**rules) if rules else None)
    except KeyboardInterrupt:
        status["interrupted"] = True
    finally:
        if writer:
            writer.close()
    with lock:
        if status["result"] in (None, "stopped"):
            # What was in play when it stopped goes first next time.
            state["open_pairs"] = sorted(set(pending) | set(replay))
            state["seconds"] = seconds + time.monotonic() - started
            if status["result"] is None:
                status["result"] = ("capped" if not status["interrupted"] and
                                    2 * sum(state["penta"]) >= args.max_games else "stopped")
            if status["result"] == "capped":
                state["result"] = "capped"
        save_state(state_path, state)
    return status["result"], status["fault"] or ("interrupted" if status["interrupted"]
                                                 else None)


def slug(name):
    return re.sub(r"[^A-Za-z0-9._-]+", "-", name).strip("-") or "test"


def main():
    parser = argparse.ArgumentParser(
        description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter,
        epilog="Elo is logistic (score s = 1 / (1 + 10^(-Elo/400))); the test is the "
               "generalised SPRT on the pentanomial pair counts, alpha = beta = 0.05.")
    quarn = os.path.join(ROOT, "quarn")
    parser.add_argument("--name", required=True, help="names the test, its state and record")
    parser.add_argument("--description", default="", help="what the test is about")
    parser.add_argument("--first", help="the engine tested (binary; default ./quarn); on "
                        "--resume it replaces the state's, e.g. on another machine")
    parser.add_argument("--first-opt", action="append", default=[], metavar="NAME=VALUE")
    parser.add_argument("--first-commit", default="",
                        help="the commit it was built from (found with git beside it if not)")
    parser.add_argument("--second", help="the engine it is tested against (default ./quarn)")
    parser.add_argument("--second-opt", action="append", default=[], metavar="NAME=VALUE")
    parser.add_argument("--second-commit", default="")
    parser.add_argument("--elo0", type=float, default=0.0, help="H0's logistic Elo")
    parser.add_argument("--elo1", type=float, default=5.0, help="H1's logistic Elo")
    parser.add_argument("--tc", default="10+0.1", help="seconds per side + increment")
    parser.add_argument("--nodes", type=int, default=0,
                        help="a node count per move instead of a clock (varied by a quarter)")
    parser.add_argument("--max-games", type=int, default=40000,
                        help="the game cap (may be raised on --resume)")
    parser.add_argument("--book", default=os.path.join(ROOT, "tests", "data", "book-5000.epd"))
    parser.add_argument("--concurrency", type=int, default=max(1, (os.cpu_count() or 3) - 2),
                        help="games at once (default: all cores but two)")
    parser.add_argument("--state", default="",
                        help="the state file (default build/sprt/NAME.json)")
    parser.add_argument("--resume", action="store_true",
                        help="go on from the state, with the settings it holds")
    parser.add_argument("--results", default=os.path.join(HERE, "results", "sprt.jsonl"))
    parser.add_argument("--pgn", default="", metavar="FILE", help="write the games to FILE")
    parser.add_argument("--margin", type=int, default=100, help="ms of latency forgiven")
    parser.add_argument("--max-plies", type=int, default=400)
    parser.add_argument("--adjudicate", action="store_true",
                        help="end games by the players' scores as testing frameworks do (a win "
                             "both agree on, a long level draw); kept in the state for a resume")
    parser.add_argument("--quarn-path", default=quarn, help="the referee's binary")
    args = parser.parse_args()
    state_path = args.state or os.path.join(ROOT, "build", "sprt", slug(args.name) + ".json")

    if args.resume:
        state = load_state(state_path)
        if state["name"] != args.name:
            raise SystemExit("%s holds test %r, not %r" % (state_path, state["name"], args.name))
        if state.get("result") in ("H0", "H1"):
            raise SystemExit("%s: test %r has decided: %s" % (state_path, args.name,
                                                               state["result"]))
        state.pop("result", None)
        for side in ("first", "second"):
            binary = getattr(args, side)
            if binary:
                # The same build elsewhere; a commit found there that differs is said aloud.
                found = getattr(args, side + "_commit") or commit_of(binary)
                if found and state[side]["commit"] and found != state[side]["commit"]:
                    print("note: %s is at %s, the test's %s engine was built from %s"
                          % (binary, found, side, state[side]["commit"]), flush=True)
                state[side]["command"] = os.path.abspath(binary)
    elif os.path.exists(state_path):
        raise SystemExit("%s exists: --resume goes on with it, or name another test"
                         % state_path)
    else:
        args.first = os.path.abspath(args.first or quarn)
        args.second = os.path.abspath(args.second or quarn)
        if args.elo1 <= args.elo0:
            raise SystemExit("--elo1 must be above --elo0")
        state = new_state(args)
    openings = read_openings(os.path.join(ROOT, state["book"]))
    state["book_size"] = len(openings)
    state["sessions"] += 1
    save_state(state_path, state)
    lower, upper = llr_bounds(state["alpha"], state["beta"])
    print("%s: %s %s (%s) against %s %s (%s), %s, logistic Elo [%g, %g], LLR bounds "
          "[%.2f, %.2f], %d openings, state %s"
          % (state["name"], state["first"]["command"], state["first"]["options"],
             state["first"]["commit"], state["second"]["command"], state["second"]["options"],
             state["second"]["commit"], state["tc"] or "%d nodes" % state["nodes"],
             state["elo0"], state["elo1"], lower, upper, len(openings), state_path), flush=True)

    result, reason = play(state, state_path, openings, args)
    value = llr(state["penta"], state["elo0"], state["elo1"])
    line = record(state, result, value, reason)
    save(args.results, line)
    elo, lo, hi = elo_estimate(state["penta"])
    print("RESULT %s: %s after %d games, penta %s, LLR %.2f [%.2f, %.2f], Elo %s [%s, %s]%s"
          % (state["name"], result, line["games"], state["penta"], value, lower, upper,
             bound(elo), bound(lo), bound(hi), " (%s)" % reason if reason else ""), flush=True)
    if result == "stopped" and reason == "interrupted":
        print("go on with: tools/sprt.py --name %s --resume%s"
              % (args.name, " --state " + state_path if args.state else ""), flush=True)
    return {"H1": 0, "H0": 0, "capped": 0}.get(result, 1)


if __name__ == "__main__":
    sys.exit(main())
