"""The match runner: games shared out among worker threads, each with its own two players and
referee, and the score of a match with its Elo difference."""
import collections
import json
import math
import os
import random
import sys
import threading
import time

from quarnlib.games import ADJUDICATION, DRAW, Game, Limit, Referee, play_game
from quarnlib.uci import Engine, EngineError

# One game to play: its number, the start (a FEN, None for the start position, and moves played
# from it), whether the first engine is white, the Limit, and the seed of its node counts.
Job = collections.namedtuple("Job", "game fen moves first_white limit seed")


def run(first, second, referee, jobs, report, concurrency, max_plies, chess960=False,
        adjudication=None):
    """Plays the jobs: first and second are (command, options) of the two engines, referee the
    referee's command. `jobs` yields Job (or stops early, at a deadline say); report(job, game)
    is called for each game, one call at a time. After a faulty game, or a referee that failed,
    the worker's three processes start afresh. chess960: all three play by Chess960's rules
    (UCI_Chess960), castling written as the king taking its rook. adjudication: a
    games.Adjudication that ends games by the players' scores (None: the rules alone)."""
    lock = threading.Lock()
    jobs = iter(jobs)
    if chess960:
        first, second = [(command, list(options) + [("UCI_Chess960", "true")])
                         for command, options in (first, second)]

    def worker():
        engines = [Engine(*first), Engine(*second)]
        judge = Referee(referee, chess960)
        try:
            while True:
                with lock:
                    job = next(jobs, None)
                if job is None:
                    return
                players = engines if job.first_white else engines[::-1]
                try:
                    for e in engines:
                        e.send("ucinewgame")
                        e.sync()
                    game = play_game(judge, players, job.limit, max_plies, job.fen, job.moves,
                                     random.Random(job.seed), adjudication)
                except EngineError as e:
                    game = Game("*", "crash", [], [], "crash", str(e))
                if game.fault:
                    print("game %d: %s: %s" % (job.game, game.fault, game.detail),
                          file=sys.stderr, flush=True)
                    for e in engines:
                        e.restart()
                    judge.restart()
                with lock:
                    report(job, game)
        finally:
            for e in engines:
                e.close()
            judge.close()

    threads = [threading.Thread(target=worker, daemon=True) for _ in range(max(concurrency, 1))]
    for t in threads:
        t.start()
    for t in threads:
        t.join()


def parse_tc(text):
    """ "10+0.1" (seconds per side + increment) as (clock, increment) in ms; ValueError if not."""
    base, _, inc = text.partition("+")
    return int(float(base) * 1000), int(float(inc or 0) * 1000)


def elo_of(score):
    score = min(max(score, 1e-6), 1 - 1e-6)
    return -400 * math.log10(1 / score - 1)


def bound(elo):
    """An interval end; one whose score reaches 0% or 100% has no Elo value."""
    return "%+.0f" % elo if abs(elo) < 2000 else ("+inf" if elo > 0 else "-inf")


def summary(wins, draws, losses):
    """Score, Elo difference and its 95% interval from the game results (trinomial variance)."""
    n = wins + draws + losses
    if n == 0:
        return 0.5, 0.0, 0.0, 0.0
    s = (wins + 0.5 * draws) / n
    var = (wins * (1 - s) ** 2 + draws * (0.5 - s) ** 2 + losses * s ** 2) / n
    half = 1.96 * math.sqrt(var / n)
    return s, elo_of(s), elo_of(s - half), elo_of(s + half)


class Match:
    """A match on clocks: opening i is played as games 2i (first engine white) and 2i+1 (colours
    swapped). args: games, tc, clock, inc, margin, max_plies, concurrency, quarn_path (the
    referee), and adjudicate (games.ADJUDICATION's rules, if set). chess960: the openings are
    Chess960 starts, played by its rules. pgn: a pgn.PgnWriter that gets every game, the players
    named by `names` (first, second)."""

    def __init__(self, label, first, second, openings, args, chess960=False, pgn=None,
                 names=("first", "second")):
        self.label, self.first, self.second, self.args = label, first, second, args
        self.chess960 = chess960
        self.pgn, self.names = pgn, names
        self.openings = openings
        self.wdl = [0, 0, 0]  # from the first engine's side
        self.faults = {"illegal": 0, "crash": 0, "time": 0}
        self.done = 0

    def jobs(self):
        limit = Limit(clock=self.args.clock, inc=self.args.inc, margin=self.args.margin,
                      movestogo=getattr(self.args, "movestogo", 0))
        for g in range(self.args.games):
            yield Job(g, self.openings[(g // 2) % len(self.openings)], (), g % 2 == 0, limit, g)

    def record(self, job, game):
        if game.fault:
            self.faults[game.fault] += 1
        if getattr(self.args, "clock_log", None):
            save(self.args.clock_log, clock_record(job, game, self.args.tc))
        if self.pgn:
            white, black = self.names if job.first_white else self.names[::-1]
            self.pgn.write(game, white, black, job.fen, job.moves, job.game + 1, self.args.tc,
                           self.chess960)
        if game.result != "*":
            if game.result == DRAW:
                self.wdl[1] += 1
            elif (game.result == "1-0") == job.first_white:
                self.wdl[0] += 1
            else:
                self.wdl[2] += 1
        self.done += 1
        s, elo, lo, hi = summary(*self.wdl)
        spent = time.monotonic() - self.started
        left = spent / self.done * (self.args.games - self.done)
        print("[%s] games %d/%d  score %.1f%% (+%d =%d -%d)  Elo %s [%s, %s]  "
              "illegal %d crash %d time %d  left ~%.0f s"
              % (self.label, self.done, self.args.games, 100 * s, *self.wdl, bound(elo),
                 bound(lo), bound(hi),
                 self.faults["illegal"], self.faults["crash"], self.faults["time"], left),
              flush=True)

    def adjudication(self):
        return ADJUDICATION if getattr(self.args, "adjudicate", False) else None

    def run(self):
        """The match's record; a match stopped by an interrupt (Ctrl-C, or SIGTERM where the
        caller maps it so) scores the games it finished and says where it stopped."""
        self.started = time.monotonic()
        stopped = False
        try:
            run(self.first, self.second, self.args.quarn_path, self.jobs(), self.record,
                min(self.args.concurrency, self.args.games), self.args.max_plies,
                self.chess960, self.adjudication())
        except KeyboardInterrupt:
            stopped = True
        s, elo, lo, hi = summary(*self.wdl)
        record = {"label": self.label, "games": sum(self.wdl), "wins": self.wdl[0],
                  "draws": self.wdl[1], "losses": self.wdl[2], "score": s, "elo_diff": elo,
                  "elo_low": lo, "elo_high": hi, "tc": self.args.tc, **self.faults}
        if self.adjudication():
            record["adjudication"] = self.adjudication()._asdict()
        if stopped:
            record["stopped"] = "at %d of %d games" % (self.done, self.args.games)
        return record


def clock_record(job, game, tc):
    """How a game spent its clocks: per move the side ("first" or "second" engine), the move
    number, the ms it took and the ms its clock showed before it."""
    moves = [["first" if m.white == job.first_white else "second", m.ply // 2 + 1,
              round(m.elapsed), m.clock] for m in game.records]
    return {"game": job.game, "tc": tc, "result": game.result, "reason": game.reason,
            "fault": game.fault, "first_white": job.first_white, "moves": moves}


def save(path, record):
    """Appends a match's record to a JSON-lines file (its folder made when missing)."""
    os.makedirs(os.path.dirname(os.path.abspath(path)), exist_ok=True)
    with open(path, "a") as f:
        f.write(json.dumps(record) + "\n")


def report(r):
    print("RESULT %s: games %d (+%d =%d -%d) score %.1f%% Elo %s [%s, %s] "
          "illegal %d crash %d time %d" % (r["label"], r["games"], r["wins"], r["draws"],
                                           r["losses"], 100 * r["score"], bound(r["elo_diff"]),
                                           bound(r["elo_low"]), bound(r["elo_high"]),
                                           r["illegal"], r["crash"], r["time"]), flush=True)
