#!/usr/bin/env python3
"""Long-run check: fast self-play games between two engine processes.

Every move is checked against the legal moves of the position, listed by a third engine
process (MultiPV 500 at depth 1 reports one line per legal move; the move generator behind it
is the perft-verified one). Counts illegal moves, crashes (an engine that dies or stops
answering) and time losses (a "bestmove" later than the time given plus a margin), prints the
three counts and exits non-zero if any is non-zero.

  tools/selfplay.py [--engine ./quarn] [--games 100] [--seed 1] [--movetime 15]
"""
import argparse
import os
import random
import select
import subprocess
import sys
import time


class EngineError(Exception):
    pass


class Engine:
    def __init__(self, path, options):
        self.path = path
        self.options = options
        self.start()

    def start(self):
        self.proc = subprocess.Popen([self.path], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL, bufsize=0)
        self.buffer = b""
        for name, value in self.options:
            self.send("setoption name %s value %s" % (name, value))
        self.sync()

    def restart(self):
        self.close()
        self.start()

    def send(self, line):
        try:
            self.proc.stdin.write((line + "\n").encode())
        except (BrokenPipeError, OSError):
            raise EngineError("engine closed its input")

    def read_line(self, deadline):
        while b"\n" not in self.buffer:
            left = deadline - time.monotonic()
            if left <= 0:
                raise EngineError("no answer in time")
            ready, _, _ = select.select([self.proc.stdout], [], [], left)
            if ready:
                chunk = os.read(self.proc.stdout.fileno(), 65536)
                if not chunk:
                    raise EngineError("engine ended (status %s)" % self.proc.poll())
                self.buffer += chunk
        line, self.buffer = self.buffer.split(b"\n", 1)
        return line.decode(errors="replace")

    def wait_for(self, prefix, timeout=10.0):
        """Lines up to and including the first one starting with prefix."""
        deadline = time.monotonic() + timeout
        lines = []
        while True:
            line = self.read_line(deadline)
            lines.append(line)
            if line.startswith(prefix):
                return lines

    def sync(self):
        self.send("isready")
        self.wait_for("readyok")

    def close(self):
        try:
            self.send("quit")
            self.proc.wait(timeout=5)
        except (EngineError, subprocess.TimeoutExpired):
            self.proc.kill()
            self.proc.wait()


def position(moves, fen=None):
    """The "position" command for `moves` played from `fen` (the start position if None)."""
    start = "position fen " + fen if fen else "position startpos"
    return start + (" moves " + " ".join(moves) if moves else "")


def board_of(referee, moves, fen=None):
    """The position key and the diagram's 64 squares after `moves`."""
    referee.send(position(moves, fen))
    referee.send("d")
    lines = referee.wait_for("Key:")
    referee.sync()
    squares = "".join(l[2::4] for l in lines if l.startswith("|"))
    return lines[-1], squares


def legal_moves(referee, moves, fen=None):
    """The legal moves after `moves`. The search does not list them in a position already drawn
    by rule, which the caller ends first."""
    referee.send(position(moves, fen))
    referee.send("go depth 1")
    found = set()
    for line in referee.wait_for("bestmove"):
        words = line.split()
        if words[:1] == ["info"] and "multipv" in words and "pv" in words[:-1]:
            found.add(words[words.index("pv") + 1])
    # The list must be complete: perft counts the same moves.
    referee.send("go perft 1")
    count = int(referee.wait_for("info nodes")[-1].split()[2])
    if count != len(found):
        raise SystemExit("referee: %d moves listed, perft 1 counts %d after %s"
                         % (len(found), count, position(moves, fen)))
    return found


def drawn_by_rule(keys, rule50):
    """Threefold repetition (keys holds the key of every position so far, the current one last)
    or the fifty-move rule."""
    return keys.count(keys[-1]) >= 3 or rule50 >= 100


def no_move_result(referee, moves, white_to_move, fen=None):
    """The result when the side to move has no legal move: mated or stalemated."""
    referee.send(position(moves, fen))
    referee.send("go depth 1")
    mated = any(" score mate" in l for l in referee.wait_for("bestmove"))
    if not mated:
        return "1/2-1/2"
    return "0-1" if white_to_move else "1-0"


def resets_rule50(squares, after):
    """Whether the move between two diagrams was a capture or a pawn move: a capture removes a
    piece and a pawn move changes the pawn squares."""
    pawns = [i for i, c in enumerate(squares) if c in "Pp"]
    return after.count(" ") != squares.count(" ") or pawns != [
        i for i, c in enumerate(after) if c in "Pp"]


def insufficient_material(squares):
    """Neither side can mate: bare kings, or one minor piece beside them."""
    pieces = sorted(c for c in squares if c not in " Kk")
    return pieces in ([], ["B"], ["N"], ["b"], ["n"])


def play(game, moves, players, referee, args, clock_game, start=None):
    """Plays one game on from `moves` after `start`, a FEN with white to move (None: the start
    position); players[0] is white. Its result and its faults."""
    keys, rule50 = [], 0
    key, squares = board_of(referee, moves, start)
    clocks = [args.clock, args.clock]
    while len(moves) < args.max_plies:
        # Draws by rule end the game first: the search does not list moves there.
        keys.append(key)
        if drawn_by_rule(keys, rule50):
            return "1/2-1/2", []
        legal = legal_moves(referee, moves, start)
        side = len(moves) % 2  # 0: white to move
        if not legal:
            return no_move_result(referee, moves, side == 0, start), []

        engine = players[side]
        if clock_game:
            given = clocks[side]
            go = "go wtime %d btime %d winc %d binc %d" % (clocks[0], clocks[1], args.inc, args.inc)
        else:
            given = args.movetime
            go = "go movetime %d" % args.movetime
        try:
            engine.send(position(moves, start))
            t0 = time.monotonic()
            engine.send(go)
            words = engine.wait_for("bestmove", timeout=given / 1000 + 10)[-1].split()
            elapsed = (time.monotonic() - t0) * 1000
        except EngineError as e:
            print("game %d ply %d: crash: %s" % (game, len(moves), e), file=sys.stderr)
            engine.restart()
            return "*", ["crash"]
        if elapsed > given + args.margin:
            print("game %d ply %d: %.0f ms for %d ms" % (game, len(moves), elapsed, given),
                  file=sys.stderr)
            return ("0-1" if side == 0 else "1-0"), ["time"]
        clocks[side] = max(1, int(clocks[side] - elapsed)) + args.inc
        move = words[1] if len(words) > 1 else ""
        if move not in legal:
            print("game %d: illegal %s after %s" % (game, move, position(moves, start)),
                  file=sys.stderr)
            return "*", ["illegal"]

        moves.append(move)
        key, after = board_of(referee, moves, start)
        rule50, squares = (0 if resets_rule50(squares, after) else rule50 + 1), after
    return "1/2-1/2", []


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--engine", default=os.path.join(here, "..", "quarn"))
    parser.add_argument("--games", type=int, default=100)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--movetime", type=int, default=15, help="ms per move in movetime games")
    parser.add_argument("--clock", type=int, default=1000, help="ms per side in clock games")
    parser.add_argument("--inc", type=int, default=10, help="increment in clock games")
    parser.add_argument("--margin", type=int, default=200, help="ms of latency forgiven")
    parser.add_argument("--max-plies", type=int, default=300)
    args = parser.parse_args()

    rng = random.Random(args.seed)
    # Move Overhead 0: the engine may use all of the time it is given.
    players = [Engine(args.engine, [("Move Overhead", 0), ("Hash", 16), ("Threads", 1)]),
               Engine(args.engine, [("Move Overhead", 0), ("Hash", 16), ("Threads", 2)])]
    referee = Engine(args.engine, [("MultiPV", 500), ("Threads", 1)])
    counts = {"illegal": 0, "crash": 0, "time": 0}
    results = {"1-0": 0, "0-1": 0, "1/2-1/2": 0, "*": 0}
    started = time.monotonic()

    for game in range(args.games):
        moves = []
        for _ in range(rng.randint(2, 8)):  # random opening
            legal = legal_moves(referee, moves)
            if not legal:
                break
            moves.append(rng.choice(sorted(legal)))
        for p in players:
            p.send("ucinewgame")
            p.sync()
        # Alternate fixed move times and a real clock; players[0] is white in half the games.
        result, faults = play(game, moves, players if game % 4 < 2 else players[::-1], referee,
                              args, clock_game=game % 2 == 1)
        results[result] += 1
        for kind in faults:
            counts[kind] += 1

    for e in players + [referee]:
        e.close()
    print("games: %d in %.0f s, results: %s" % (args.games, time.monotonic() - started,
                                                ", ".join("%s %d" % kv for kv in results.items())))
    print("illegal moves: %d" % counts["illegal"])
    print("crashes: %d" % counts["crash"])
    print("time losses: %d" % counts["time"])
    return 1 if any(counts.values()) else 0


if __name__ == "__main__":
    sys.exit(main())
