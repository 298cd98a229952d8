#!/usr/bin/python3
"""tools/eval_spread.py compares a search's score with the static evaluation, so both have to be
read from the side to move, for each evaluation: with black to move and a queen up, both read
about the same large lead, and the spread of a short walk stays small.

Usage: eval_spread_test.py ENGINE"""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tools"))

import eval_spread  # noqa: E402
from quarnlib.games import position  # noqa: E402
from quarnlib.uci import Engine  # noqa: E402

# Black to move, a queen up, nothing hanging (no endgame the designed evaluation takes over).
BLACK_UP_A_QUEEN = "r3k3/ppp2q2/8/8/8/8/PPP5/R3K3 b - - 0 1"

failures = 0
for evaluation, value in eval_spread.EVALUATIONS.items():
    engine = Engine(sys.argv[1], [("Use NNUE", value)])
    pos = position(BLACK_UP_A_QUEEN, [])
    static = eval_spread.static_eval(engine, pos, evaluation)
    cp, move = eval_spread.searched(engine, BLACK_UP_A_QUEEN, [], 4)
    engine.close()
    ok = static > 500 and cp is not None and cp > 500 and move is not None
    failures += 0 if ok else 1
    print(("ok   " if ok else "FAIL ") + "%s: static %s, search %s, move %s" % (evaluation, static,
                                                                              cp, move))
diffs = eval_spread.spread(sys.argv[1], "network", [BLACK_UP_A_QUEEN], 3, 4)
ok = len(diffs) == 2 and max(diffs) < 1000  # read from opposite sides, about twice the lead
failures += 0 if ok else 1
print(("ok   " if ok else "FAIL ") + "a walk's spread: %s" % diffs)
sys.exit(1 if failures else 0)
