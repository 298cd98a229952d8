#!/usr/bin/env python3
"""Node speed with the Syzygy tables loaded against without, in one run.

Searches a handful of 5- to 8-piece endgames to a fixed depth, with and without the tables,
alternating the two modes round by round so that a machine whose speed wanders treats both
alike, and prints nodes, tbhits, time and nodes per second of each mode (best round and total).

    tools/syzygy_speed.py [--engine ./quarn] [--tables tests/data/syzygy] [--depth 18]
                          [--rounds 3]
"""
from quarnlib import cli
from quarnlib.uci import Engine

POSITIONS = [
    "8/5k2/8/3R4/8/2r5/4KP2/8 w - - 0 1",          # KRP v KR
    "8/8/5k2/4r3/8/3N4/4KP2/8 w - - 0 1",          # KNP v KR
    "8/3k4/8/2n1P3/8/4K3/8/5B2 w - - 0 1",         # KBP v KN
    "8/8/2k5/2p5/2P1K3/8/3B4/4n3 w - - 0 1",       # KBP v KNP
    "2k5/8/1p6/1P6/8/3K4/5R2/6r1 w - - 0 1",       # KRP v KRP
    "6k1/5pp1/8/8/8/8/5PP1/6K1 w - - 0 1",         # KPP v KPP
    "8/5pk1/6p1/8/8/6P1/5PK1/3R1r2 b - - 0 1",     # KRPP v KRPP
    "4k3/8/8/3q4/8/8/3Q4/4K1R1 w - - 0 1",         # KQR v KQ
]


def run(engine, tables, depth):
    """One search of every position; returns (nodes, tbhits, milliseconds)."""
    proc = Engine(engine, [("SyzygyPath", tables or "<empty>")])
    nodes = hits = ms = 0
    # One search at a time: the next position is sent after "bestmove".
    for fen in POSITIONS:
        proc.send("ucinewgame")
        proc.send("position fen %s" % fen)
        proc.send("go depth %d" % depth)
        last = [l.split() for l in proc.wait_for("bestmove", timeout=3600)
                if l.startswith("info depth")][-1]
        word = lambda key: int(last[last.index(key) + 1]) if key in last else 0
        nodes += word("nodes")
        hits += word("tbhits")
        ms += word("time")
    proc.close()
    return nodes, hits, ms


def main():
    parser = cli.parser(__doc__)
    parser.add_argument("--engine", default="./quarn")
    parser.add_argument("--tables", default="tests/data/syzygy")
    parser.add_argument("--depth", type=int, default=18)
    parser.add_argument("--rounds", type=int, default=3)
    args = parser.parse_args()
    cli.need_program(args.engine, "syzygy_speed.py")

    results = {"without": [], "with": []}
    for _ in range(args.rounds):
        results["without"].append(run(args.engine, None, args.depth))
        results["with"].append(run(args.engine, args.tables, args.depth))
    for mode, rounds in results.items():
        nodes = sum(r[0] for r in rounds)
        hits = sum(r[1] for r in rounds)
        ms = sum(r[2] for r in rounds)
        best = max(r[0] * 1000 // max(r[2], 1) for r in rounds)
        print("%-8s tables: nodes %d tbhits %d time %d ms nps %d (best round %d)"
              % (mode, nodes, hits, ms, nodes * 1000 // max(ms, 1), best))


if __name__ == "__main__":
    main()
