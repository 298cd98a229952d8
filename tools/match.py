#!/usr/bin/python3
"""A match between two engines: Quarn with one set of options against Quarn with another, or
against any UCI engine (Debian's ethereal-chess, stockfish, toga2).

Every opening of tests/data/openings.txt is played twice, colours swapped, at the time control
given (with --chess960, random Chess960 starts drawn by --seed instead, each once before any
repeats, all three engines in UCI_Chess960 mode). The referee (tools/quarnlib) checks each move
and counts illegal moves, crashes and time losses. Prints the running score with its Elo
difference and 95% interval, and appends one JSON line per match to the results file,
build/results/matches.jsonl unless --results names another (--record: the tracked record
tools/results/matches.jsonl); its "variant" is "standard" or "chess960", with the seed. --pgn
FILE appends every game to FILE as PGN. A match stopped by Ctrl-C or SIGTERM records the games
it finished, with "stopped" saying at how many.

  tools/match.py --second-opt "Use NNUE=false" --games 300          # network against designed
  tools/match.py --second /usr/games/ethereal-chess --games 200
  tools/match.py --first ./quarn --second /path/to/other-quarn --tc 60+0.6 --concurrency 8
  tools/match.py --chess960 --seed 7 --second /usr/games/ethereal-chess --games 100
  tools/match.py --games 4 --tc 1+0.01 --pgn build/quick.pgn              # a quick look

The first engine is Quarn unless --first names another binary; --second defaults to Quarn too.
Both get 16 MiB of hash and one thread, then the options given.
"""
import os
import signal
import sys

from quarnlib import cli
from quarnlib.openings import chess960_starts, read_openings
from quarnlib.pgn import PgnWriter
from quarnlib.runner import Match, parse_tc, report, save

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.join(HERE, "..")


def interrupt(signum, frame):
    raise KeyboardInterrupt


def options(pairs):
    return [("Hash", 16), ("Threads", 1)] + [tuple(p.split("=", 1)) for p in pairs]


def player_names(args):
    """The PGN's names of the two engines: the binary and its options, told apart if alike."""
    names = [os.path.basename(path) + (" (%s)" % ", ".join(opts) if opts else "")
             for path, opts in ((args.first, args.first_opt), (args.second, args.second_opt))]
    if names[0] == names[1]:
        names = [names[0] + " [first]", names[1] + " [second]"]
    return tuple(names)


def main():
    parser = cli.parser(__doc__)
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
    parser.add_argument("--chess960", action="store_true",
                        help="play from random Chess960 starts instead of the openings")
    parser.add_argument("--seed", type=int, default=1, help="draws the Chess960 starts")
    parser.add_argument("--results", metavar="FILE",
                        help="append the match's record to FILE (default build/results/"
                             "matches.jsonl)")
    parser.add_argument("--record", action="store_true",
                        help="append it to the tracked record tools/results/matches.jsonl instead")
    parser.add_argument("--pgn", metavar="FILE", help="append every game to FILE as PGN")
    parser.add_argument("--movestogo", type=int, default=0,
                        help="the clock's time again after every N moves (go movestogo)")
    parser.add_argument("--clock-log", default="", metavar="FILE",
                        help="append each game's move times to FILE (tools/clock.py reads it)")
    parser.add_argument("--margin", type=int, default=100, help="ms of latency forgiven")
    parser.add_argument("--max-plies", type=int, default=400)
    parser.add_argument("--adjudicate", action="store_true",
                        help="end games by the players' scores as testing frameworks do: a win "
                             "both agree on, a long level draw (tools/quarnlib/games.py)")
    # The referee is Quarn: it lists the legal moves and keys of every position.
    parser.add_argument("--quarn-path", default=quarn, help="the referee's binary")
    args = parser.parse_args()
    if args.record and args.results:
        parser.error("--record writes tools/results/matches.jsonl; give it or --results, not both")
    try:
        args.clock, args.inc = parse_tc(args.tc)
    except ValueError:
        parser.error("--tc wants seconds+increment, such as 10+0.1")
    for path in {args.first, args.second, args.quarn_path}:
        cli.need_program(path, "match.py")
    results = cli.output(args.results, args.record, "matches.jsonl")
    # A match stopped with kill scores what it played, as one stopped with Ctrl-C does.
    signal.signal(signal.SIGTERM, interrupt)

    label = args.label or "%s [%s] vs %s [%s] at %s%s" % (
        os.path.basename(args.first), ",".join(args.first_opt) or "defaults",
        os.path.basename(args.second), ",".join(args.second_opt) or "defaults", args.tc,
        ", Chess960 seed %d" % args.seed if args.chess960 else "")
    starts = (chess960_starts((args.games + 1) // 2, args.seed) if args.chess960 else
              read_openings(args.openings))
    pgn = PgnWriter(args.pgn, "Quarn match: " + label) if args.pgn else None
    match = Match(label, (args.first, options(args.first_opt)),
                  (args.second, options(args.second_opt)), starts, args, args.chess960, pgn,
                  player_names(args))
    try:
        record = match.run()
    finally:
        if pgn:
            pgn.close()
    record.update(mode="match", variant="chess960" if args.chess960 else "standard",
                  first=args.first, first_options=args.first_opt, second=args.second,
                  second_options=args.second_opt)
    if args.chess960:
        record["seed"] = args.seed
    if args.movestogo:
        record["movestogo"] = args.movestogo
    save(results, record)
    report(record)
    bad = record["illegal"] + record["crash"] + record["time"]
    print("illegal moves, crashes and time losses: %d" % bad)
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
