#!/usr/bin/python3
"""Makes the opening book: random legal moves from the start position, kept where Quarn's own
fixed-depth search finds the position level, one FEN a line (tools/quarnlib/openings.py reads it).

Candidate i draws its ply count (from --plies) and its moves from a generator seeded by (seed, i)
alone, and is searched to --depth from a clear hash on one thread, so a candidate's verdict does
not depend on the threads, their order or a stop. The book is the first --count level
candidates in index order, each position once (by the engine's position key, which holds the
castling rights and the en passant square). Every verdict is appended to a progress file under
build/book/, so a stopped run goes on where it was; the same arguments give the same book.

  tools/make_book.py                                       # tests/data/book-5000.epd
  tools/make_book.py --count 200 --depth 6 --out build/book/small.epd
"""
import argparse
import json
import os
import random
import signal
import sys
import threading
import time

from quarnlib.games import Referee
from quarnlib.openings import fen_after, level_score, random_line
from quarnlib.uci import Engine, EngineError

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.join(HERE, "..")


def candidate(referee, engine, seed, index, plies, depth, margin):
    """Candidate `index`: its FEN, position key and score, the FEN None if it is not level."""
    rng = random.Random("%d:%d" % (seed, index))
    count = rng.randint(*plies)
    moves = random_line(referee, rng, count)
    if len(moves) < count or referee.count(None, moves) == 0:
        return None, None, None
    score = level_score(engine, moves, depth, margin)
    if score is None:
        return None, None, None
    fen = fen_after(referee, moves)
    key = referee.board(None, moves)[0]
    # The FEN must name the very position the moves reach, rights and en passant square too.
    if referee.board(fen, [])[0] != key:
        raise SystemExit("FEN %s does not give the position after %s" % (fen, " ".join(moves)))
    return fen, key, score


def interrupt(signum, frame):
    raise KeyboardInterrupt


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--count", type=int, default=5000)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--plies", default="6-10", help="random plies, LOW-HIGH (uniform)")
    parser.add_argument("--depth", type=int, default=10, help="the search's fixed depth")
    parser.add_argument("--margin", type=int, default=60, help="kept if |score| <= this (cp)")
    parser.add_argument("--concurrency", type=int, default=max(1, (os.cpu_count() or 3) - 2))
    parser.add_argument("--out", default=os.path.join(ROOT, "tests", "data", "book-5000.epd"))
    parser.add_argument("--work", default=os.path.join(ROOT, "build", "book"),
                        help="folder of the progress file that a stopped run resumes from")
    parser.add_argument("--quarn-path", default=os.path.join(ROOT, "quarn"))
    args = parser.parse_args()
    low, _, high = args.plies.partition("-")
    plies = (int(low), int(high or low))
    signal.signal(signal.SIGTERM, interrupt)

    os.makedirs(args.work, exist_ok=True)
    name = "seed%d-plies%d-%d-depth%d-margin%d" % (args.seed, *plies, args.depth, args.margin)
    progress = os.path.join(args.work, name + ".jsonl")
    verdicts, spent = {}, 0.0  # index: (fen, key, score)
    if os.path.exists(progress):
        with open(progress) as f:
            for line in f:
                try:
                    entry = json.loads(line)
                except ValueError:
                    continue  # a line cut by a stop
                if "spent" in entry:
                    spent += entry["spent"]
                else:
                    verdicts[entry["i"]] = (entry["fen"], entry["key"], entry["score"])
        print("resuming %s: %d candidates judged" % (progress, len(verdicts)), flush=True)
    log = open(progress, "a")

    lock = threading.Lock()
    state = {"next": 0, "prefix": 0, "book": [], "seen": set(), "stop": False}
    started = time.monotonic()

    def advance():
        """Takes the judged candidates that follow the book's prefix, in index order."""
        while state["prefix"] in verdicts and len(state["book"]) < args.count:
            fen, key, _ = verdicts[state["prefix"]]
            if fen and key not in state["seen"]:
                state["seen"].add(key)
                state["book"].append(fen)
            state["prefix"] += 1
        return len(state["book"]) >= args.count

    def worker():
        referee = Referee(args.quarn_path)
        engine = Engine(args.quarn_path, [("Hash", 16), ("Threads", 1)])
        try:
            while True:
                with lock:
                    if state["stop"] or advance():
                        return
                    while state["next"] in verdicts:
                        state["next"] += 1
                    index = state["next"]
                    state["next"] += 1
                verdict = candidate(referee, engine, args.seed, index, plies, args.depth,
                                    args.margin)
                with lock:
                    verdicts[index] = verdict
                    log.write(json.dumps({"i": index, "fen": verdict[0], "key": verdict[1],
                                          "score": verdict[2]}) + "\n")
                    log.flush()
                    if len(verdicts) % 500 == 0:
                        advance()
                        print("judged %d, book %d/%d, %.0f s" % (
                            len(verdicts), len(state["book"]), args.count,
                            spent + time.monotonic() - started), flush=True)
        except (EngineError, SystemExit) as e:
            # An engine stopped by the same Ctrl-C as this script ends too: no error then.
            state["stop"] = True
            state["error"] = str(e)
        finally:
            referee.close()
            engine.close()

    threads = [threading.Thread(target=worker, daemon=True) for _ in range(args.concurrency)]
    for t in threads:
        t.start()
    try:
        for t in threads:
            while t.is_alive():
                t.join(0.5)
    except KeyboardInterrupt:
        state["stop"] = state["interrupted"] = True
        signal.signal(signal.SIGINT, signal.SIG_IGN)
        signal.signal(signal.SIGTERM, signal.SIG_IGN)
        for t in threads:
            t.join()
    with lock:
        done = advance()
        spent += time.monotonic() - started
        log.write(json.dumps({"spent": round(time.monotonic() - started, 1)}) + "\n")
        log.close()
    if state.get("error") and not state.get("interrupted"):
        print("failed: %s" % state["error"], file=sys.stderr, flush=True)
        return 2
    if not done:
        print("stopped: %d candidates judged, book %d/%d; the same command goes on"
              % (len(verdicts), len(state["book"]), args.count), flush=True)
        return 1
    os.makedirs(os.path.dirname(os.path.abspath(args.out)), exist_ok=True)
    with open(args.out + ".tmp", "w") as f:
        f.write("# %d openings: tools/make_book.py --count %d --seed %d --plies %d-%d "
                "--depth %d --margin %d\n" % (args.count, args.count, args.seed, *plies,
                                             args.depth, args.margin))
        f.write("# %d random candidates judged for them, %d kept; made in %.0f s on %d threads\n"
                % (state["prefix"], args.count, spent, args.concurrency))
        f.writelines(fen + "\n" for fen in state["book"])
    os.replace(args.out + ".tmp", args.out)
    print("book: %d openings from %d candidates in %.0f s -> %s"
          % (args.count, state["prefix"], spent, args.out), flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
