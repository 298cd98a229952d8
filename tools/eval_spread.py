#!/usr/bin/python3
"""How far a search at some depth lands from the static evaluation, for each evaluation: the
scale the pruning margins (razoring, reverse futility, futility) have to cover. From every opening
the engine walks its own best moves; every third position counts: |score at the depth - static
evaluation|, both from the side to move (mate scores are left out). The network's figures over
the designed one's give the factor its margins take.

  tools/eval_spread.py [--engine ./quarn] [--openings tests/data/openings.txt] [--count 150]
                       [--depth 10] [--plies 24]
"""
import os
import re
import sys
from concurrent.futures import ThreadPoolExecutor

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from quarnlib import cli  # noqa: E402
from quarnlib.games import position, search  # noqa: E402
from quarnlib.openings import read_openings  # noqa: E402
from quarnlib.uci import Engine  # noqa: E402

EVALUATIONS = {"designed": "false", "network": "true"}
# `d` prints "Eval (from White's POV): +0.31 designed, +0.12 NNUE (file); ...".
EVAL_LINE = re.compile(r"POV\): ([+-]?[0-9.]+) designed, ([+-]?[0-9.]+) NNUE")
SEARCH_S = 600


def static_eval(engine, pos, evaluation):
    """The static evaluation of the position in centipawns, from the side to move."""
    engine.send(pos)
    engine.send("d")
    for line in engine.until_ready() or []:
        m = EVAL_LINE.search(line)
        if m:
            return round(float(m.group(2 if evaluation == "network" else 1)) * 100)
    raise RuntimeError("no evaluation line from d")


def searched(engine, fen, moves, depth):
    """(score in cp or None for a mate, best move or None) of a search from empty tables."""
    engine.send("ucinewgame")
    move, score = search(engine, fen, moves, "go depth %d" % depth, SEARCH_S)
    cp = score[1] if score and score[0] == "cp" else None
    return cp, (None if move in ("", "(none)", "0000") else move)


def spread(engine_path, evaluation, openings, depth, plies):
    """The differences |search - static| over the walks from the openings."""
    engine = Engine(engine_path, [("Use NNUE", EVALUATIONS[evaluation]), ("Hash", 16)])
    diffs = []
    try:
        for fen in openings:
            line = []
            for ply in range(plies):
                static = static_eval(engine, position(fen, line), evaluation)
                cp, move = searched(engine, fen, line, depth)
                if move is None:
                    break  # mate or stalemate: no search to compare
                if cp is not None and ply % 3 == 0:
                    diffs.append(abs(cp - static))
                line.append(move)
    finally:
        engine.close()
    return diffs


def figures(diffs):
    s = sorted(diffs)
    return {"n": len(s), "mean": sum(s) / max(len(s), 1),
            "median": s[len(s) // 2] if s else 0, "p90": s[int(0.9 * len(s))] if s else 0}


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = cli.parser(__doc__)
    parser.add_argument("--engine", default=os.path.join(here, "..", "quarn"))
    parser.add_argument("--openings", default=os.path.join(here, "..", "tests", "data",
                                                           "openings.txt"))
    parser.add_argument("--count", type=int, default=150, help="openings walked")
    parser.add_argument("--depth", type=int, default=10)
    parser.add_argument("--plies", type=int, default=24, help="plies walked from each opening")
    args = parser.parse_args()
    cli.need_program(args.engine, "eval_spread.py")
    openings = read_openings(args.openings)[:args.count]
    with ThreadPoolExecutor(len(EVALUATIONS)) as pool:
        runs = {e: pool.submit(spread, args.engine, e, openings, args.depth, args.plies)
                for e in EVALUATIONS}
        result = {e: figures(run.result()) for e, run in runs.items()}
    for e, f in result.items():
        print("%-8s positions %d  mean %.1f  median %d  90%% %d" % (e, f["n"], f["mean"],
                                                                  f["median"], f["p90"]))
    d, n = result["designed"], result["network"]
    if d["mean"] > 0 and d["p90"] > 0:
        print("network / designed: mean %.3f  90%% %.3f" % (n["mean"] / d["mean"],
                                                          n["p90"] / d["p90"]))


if __name__ == "__main__":
    main()
