#!/usr/bin/python3
"""A match between two engines: Quarn with one set of options against Quarn with another, or
against any UCI engine (Debian's ethereal-chess, stockfish, toga2).

Every opening of tests/data/openings.txt is played twice, colours swapped, at the time control
given; the referee (tools/quarnlib) checks each move and counts illegal moves, crashes and
time losses. Prints the running score with its Elo difference and 95% interval, and appends one
JSON line per match to the results file.

  tools/match.py --first-opt "Use NNUE=true" --games 300            # network against designed
  tools/match.py --first-opt "Use NNUE=true" --second /usr/games/ethereal-chess --games 200
  tools/match.py --first ./quarn --second /path/to/other-quarn --tc 60+0.6 --concurrency 8

The first engine is Quarn unless --first names another binary; --second defaults to Quarn too.
Both get 16 MiB of hash and one thread, then the options given.
"""
import argparse
import os
import sys

from quarnlib.openings import read_openings
from quarnlib.runner import Match, parse_tc, report, save

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.join(HERE, "..")


def options(pairs):
    return [("Hash", 16), ("Threads", 1)] + [tuple(p.split("=", 1)) for p in pairs]


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    quarn = os.path.join(ROOT, "quarn")
    parser.add_argument("--first", default=quarn, help="the first engine's binary")
    parser.add_argument("--first-opt", action="append", default=[], metavar="NAME=VALUE")
    parser.add_argument("--second", default=quarn, help="the second engine's binary")
    parser.add_argument("--second-opt", action="append", default=[], metavar="NAME=VALUE")
    parser.add_argument("--label", default="")
    parser.add_argument("--games", type=int, default=300)
    parser.add_argument("--tc", default="10+0.1", help="seconds per side + increment")
    parser.add_argument("--concurrency", type=int, default=6)
    parser.add_argument("--openings", default=os.path.join(ROOT, "tests", "data", "openings.txt"))
    parser.add_argument("--results", default=os.path.join(HERE, "results", "matches.jsonl"))
    parser.add_argument("--margin", type=int, default=100, help="ms of latency forgiven")
    parser.add_argument("--max-plies", type=int, default=400)
    # The referee is Quarn: it lists the legal moves and keys of every position.
    parser.add_argument("--quarn-path", default=quarn, help="the referee's binary")
    args = parser.parse_args()
    args.clock, args.inc = parse_tc(args.tc)

    label = args.label or "%s [%s] vs %s [%s] at %s" % (
        os.path.basename(args.first), ",".join(args.first_opt) or "defaults",
        os.path.basename(args.second), ",".join(args.second_opt) or "defaults", args.tc)
    match = Match(label, (args.first, options(args.first_opt)),
                  (args.second, options(args.second_opt)), read_openings(args.openings), args)
    record = match.run()
    record.update(mode="match", first=args.first, first_options=args.first_opt,
                  second=args.second, second_options=args.second_opt)
    save(args.results, record)
    report(record)
    bad = record["illegal"] + record["crash"] + record["time"]
    print("illegal moves, crashes and time losses: %d" % bad)
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
