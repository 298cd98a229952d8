#!/usr/bin/env python3
"""Long-run check: fast self-play games between two engine processes.

Every move is checked against the legal moves of the position, listed by a third engine
process (MultiPV 500 at depth 1 reports one line per legal move; the move generator behind it
is the perft-verified one). Counts illegal moves, crashes (an engine that dies or stops
answering) and time losses (a "bestmove" later than the time given plus a margin), prints the
three counts and exits non-zero if any is non-zero. Games start from 2 to 8 random moves and
alternate fixed move times with a clock; each engine is white in half of them (the first has one
thread, the second two). The driver, the referee, the rules that end a game and the runner are
tools/quarnlib's. It writes no file unless --pgn FILE asks for every game as PGN.

  tools/selfplay.py [--engine ./quarn] [--games 100] [--seed 1] [--movetime 15] [--pgn FILE]
"""
import os
import random
import sys
import time

from quarnlib import cli
from quarnlib.games import Limit, Referee
from quarnlib.pgn import PgnWriter
from quarnlib.runner import Job, run


def random_openings(referee, rng, games):
    """For each game, 2 to 8 random legal moves from the start position."""
    openings = []
    for _ in range(games):
        moves = []
        for _ in range(rng.randint(2, 8)):
            legal = referee.legal_moves(None, moves, referee.count(None, moves))
            if not legal:
                break
            moves.append(rng.choice(sorted(legal)))
        openings.append(moves)
    return openings


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = cli.parser(__doc__)
    parser.add_argument("--engine", default=os.path.join(here, "..", "quarn"))
    parser.add_argument("--games", type=int, default=100)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--movetime", type=int, default=15, help="ms per move in movetime games")
    parser.add_argument("--clock", type=int, default=1000, help="ms per side in clock games")
    parser.add_argument("--inc", type=int, default=10, help="increment in clock games")
    parser.add_argument("--margin", type=int, default=200, help="ms of latency forgiven")
    parser.add_argument("--max-plies", type=int, default=300)
    parser.add_argument("--pgn", metavar="FILE", help="append every game to FILE as PGN")
    args = parser.parse_args()
    cli.need_program(args.engine, "selfplay.py")

    referee = Referee(args.engine)
    openings = random_openings(referee, random.Random(args.seed), args.games)
    referee.close()
    clock = Limit(clock=args.clock, inc=args.inc, margin=args.margin)
    movetime = Limit(movetime=args.movetime, margin=args.margin)
    # Fixed move times and a real clock alternate; the first engine is white in half the games.
    jobs = [Job(g, None, openings[g], g % 4 < 2, clock if g % 2 else movetime, g)
            for g in range(args.games)]
    counts = {"illegal": 0, "crash": 0, "time": 0}
    results = {"1-0": 0, "0-1": 0, "1/2-1/2": 0, "*": 0}

    pgn = PgnWriter(args.pgn, "Quarn self-play") if args.pgn else None

    def record(job, game):
        results[game.result] += 1
        if game.fault:
            counts[game.fault] += 1
        if pgn:
            names = ("quarn (1 thread)", "quarn (2 threads)")
            white, black = names if job.first_white else names[::-1]
            # PGN's TimeControl has no form for a fixed time per move.
            tc = "%g+%g" % (args.clock / 1000, args.inc / 1000) if job.limit.timed() else None
            pgn.write(game, white, black, job.fen, job.moves, job.game + 1, tc)

    started = time.monotonic()
    # Move Overhead 0: the engine may use all of the time it is given.
    common = [("Move Overhead", 0), ("Hash", 16)]
    try:
        run((args.engine, common + [("Threads", 1)]), (args.engine, common + [("Threads", 2)]),
            args.engine, jobs, record, 1, args.max_plies)
    finally:
        if pgn:
            pgn.close()
    print("games: %d in %.0f s, results: %s" % (args.games, time.monotonic() - started,
                                                ", ".join("%s %d" % kv for kv in results.items())))
    print("illegal moves: %d" % counts["illegal"])
    print("crashes: %d" % counts["crash"])
    print("time losses: %d" % counts["time"])
    return 1 if any(counts.values()) else 0


if __name__ == "__main__":
    sys.exit(main())
