#!/usr/bin/python3
"""tools/quarnlib is what every tool plays its games with: the openings reader keeps lines with
black to move, the rules end crafted positions as the README says, the driver reports an engine
that ended or did not answer, and games from black-to-move openings give the right side the
win, the right ply numbers and the FEN's fifty-move count; the Chess960 starts are the 960
back ranks in the usual numbering, and Chess960 games (a match too) take castling written as the
king taking its rook. Clocks: movestogo gives the clock's time again after so many moves, an
increment-only clock starts at one increment, and the clock log names the side and the clock
of every move. Random openings are legal, distinct, level enough and the same for one seed.
Adjudication by the players' scores ends a game both agree is won, or long level, and only
then.
A match stopped by SIGTERM still records the games it finished, marked as stopped.

Usage: quarnlib_test.py ENGINE"""
import argparse
import os
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tools"))

from quarnlib.games import (ADJUDICATION, DRAW, Limit, Move, Referee, State,  # noqa: E402
                            adjudicate, adjudicate_scores, play_game)
from quarnlib.openings import (chess960_rank, chess960_starts, random_openings,  # noqa: E402
                               read_openings)
from quarnlib.runner import Job, Match, clock_record  # noqa: E402
from quarnlib.uci import Engine, EngineError  # noqa: E402

# Black mates at once (a8a1), whichever engine plays black.
BLACK_MATES = "r5k1/8/8/8/8/8/5PPP/6K1 b - - 0 1"
# Black's quiet move is the hundredth ply without a capture or pawn move.
BLACK_ENDS_FIFTY = "8/8/8/4k3/8/8/3QK3/8 b - - 99 80"
# Castling queenside mates (the rook lands on d1); only Chess960 writes it b1a1, as b1c1 is the
# king's plain step.
CASTLING_MATES = "2rkr3/2p1p3/8/8/8/8/8/RK6 w A - 0 1"

# White has a queen and a rook more, with pawns on both sides and no mate in sight.
QUEEN_UP = "8/pppp4/8/3k4/8/8/PPPPQR2/4K3 w - - 0 1"

failures = 0


def check(name, ok, detail=""):
    global failures
    failures += 0 if ok else 1
    print(("ok   " if ok else "FAIL ") + name + ("" if ok else ": %s" % detail))


def squares(board):
    """The 64 squares of a FEN's board field, as the referee reads them off the diagram."""
    return "".join(" " * int(c) if c.isdigit() else c for c in board.replace("/", ""))


def quiet_match(path, start, chess960=False):
    """Two games from `start`, colours swapped, the runner's progress lines kept out of the
    output: the record, and its wins, draws, losses, illegal moves, crashes and time losses."""
    args = argparse.Namespace(games=2, tc="2+0.05", clock=2000, inc=50, margin=500,
                              max_plies=20, concurrency=2, quarn_path=path)
    quiet = sys.stdout
    sys.stdout = open(os.devnull, "w")
    try:
        record = Match("test", (path, [("Hash", 8)]), (path, [("Hash", 8)]), [start], args,
                       chess960=chess960).run()
    finally:
        sys.stdout.close()
        sys.stdout = quiet
    return record, [record[k] for k in ("wins", "draws", "losses", "illegal", "crash", "time")]


def openings_cases():
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "openings.txt")
        with open(path, "w") as f:
            f.write("# a comment\n%s\n\n%s\n" % (BLACK_ENDS_FIFTY, BLACK_MATES))
        fens = read_openings(path)
        check("openings: both lines kept, black to move included",
              fens == [BLACK_ENDS_FIFTY, BLACK_MATES], fens)
        with open(path, "a") as f:
            f.write("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR x KQkq - 0 1\n")
        try:
            read_openings(path)
            check("openings: a line with no side to move is refused", False, "read")
        except SystemExit as e:
            check("openings: a line with no side to move is refused, with its number",
                  ":5:" in str(e), e)


def rule_cases():
    kk = squares("8/8/8/4k3/8/8/4K3/8")
    full = squares("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR")
    # (case, white to move, keys, rule50, squares, plies, legal moves, mated, expected)
    cases = [
        ("white mated", True, [1], 0, full, 10, 0, True, ("0-1", "mate")),
        ("black mated", False, [1], 0, full, 10, 0, True, ("1-0", "mate")),
        ("stalemate", True, [1], 0, full, 10, 0, False, (DRAW, "stalemate")),
        ("mate on the hundredth ply wins", False, [1], 100, full, 150, 0, True, ("1-0", "mate")),
        ("mate at the cap wins", True, [1], 0, full, 400, 0, True, ("0-1", "mate")),
        ("third repetition", True, [1, 2, 1, 2, 1], 4, full, 4, 20, False, (DRAW, "repetition")),
        ("second repetition plays on", True, [1, 2, 1], 2, full, 2, 20, False, None),
        ("hundred quiet plies", True, [1], 100, full, 120, 20, False, (DRAW, "fifty-move")),
        ("ninety-nine play on", True, [1], 99, full, 120, 20, False, None),
        ("bare kings", True, [1], 0, kk, 50, 5, False, (DRAW, "material")),
        ("a bishop", True, [1], 0, squares("8/8/8/4k3/8/8/4KB2/8"), 50, 5, False,
         (DRAW, "material")),
        ("a black knight", False, [1], 0, squares("8/8/5n2/4k3/8/8/4K3/8"), 50, 5, False,
         (DRAW, "material")),
        ("two knights play on", True, [1], 0, squares("8/8/8/4k3/8/8/4KNN1/8"), 50, 5, False,
         None),
        ("a pawn plays on", True, [1], 0, squares("8/8/8/4k3/8/8/4KP2/8"), 50, 5, False, None),
        ("a bishop each plays on", True, [1], 0, squares("8/8/5b2/4k3/8/8/4KB2/8"), 50, 5,
         False, None),
        ("the cap", True, [1], 0, full, 400, 20, False, (DRAW, "cap")),
        ("a ply before the cap", True, [1], 0, full, 399, 20, False, None),
    ]
    for name, white, keys, rule50, board, plies, legal, mated, expected in cases:
        got = adjudicate(State(white, keys, rule50, board, plies, legal, mated), 400)
        check("rules: " + name, got == expected, "%s, expected %s" % (got, expected))


def scored(*scores):
    """Move records of alternate sides, white first, with these scores (an int is centipawns,
    a tuple as the engine reported it)."""
    return [Move(i, i, "", (s if isinstance(s, tuple) or s is None else ("cp", s)), i % 2 == 0,
                 0, None) for i, s in enumerate(scores)]


def adjudication_cases():
    level = [5, -3, 0, 20, -20, 1, 2, 0] * 2
    # (case, records, plies since a capture or pawn move, counted ply, rules, expected)
    cases = [
        ("both agree white wins, three moves each", scored(700, -650, 600, -900, 800, -600),
         0, 40, ADJUDICATION, ("1-0", "adjudicated win")),
        ("both agree black wins, mate scores beyond the bound",
         scored(-700, ("mate", 4), ("mate", -3), 650, -800, 2000), 0, 40, ADJUDICATION,
         ("0-1", "adjudicated win")),
        ("the loser disagrees once", scored(700, -650, 600, -599, 800, -600), 0, 40,
         ADJUDICATION, None),
        ("one side alone is sure", scored(700, 0, 700, 0, 700, 0), 0, 40, ADJUDICATION, None),
        ("two moves each are not enough", scored(700, -650, 600, -900), 0, 40, ADJUDICATION,
         None),
        ("a move without a score breaks the run", scored(700, None, 600, -900, 800, -600), 0,
         40, ADJUDICATION, None),
        ("no rules: the game goes on", scored(700, -650, 600, -900, 800, -600), 0, 40, None,
         None),
        ("level for eight moves each from move 34", scored(*level), 16, 66, ADJUDICATION,
         (DRAW, "adjudicated draw")),
        ("level before move 34 plays on", scored(*level), 16, 65, ADJUDICATION, None),
        ("a capture or pawn move in the run plays on", scored(*level), 15, 80, ADJUDICATION,
         None),
        ("seven moves each are not enough", scored(*level[1:]), 40, 80, ADJUDICATION, None),
        ("one score beyond the margin plays on", scored(*(level[:-1] + [21])), 40, 80,
         ADJUDICATION, None),
        ("a mate score is not level", scored(*(level[:-1] + [("mate", 9)])), 40, 80,
         ADJUDICATION, None),
    ]
    for name, records, rule50, ply, rules, expected in cases:
        got = adjudicate_scores(records, rule50, ply, rules)
        check("adjudication: " + name, got == expected, "%s, expected %s" % (got, expected))


def driver_cases(path):
    engine = Engine(path, [("Hash", 8)])
    check("driver: isready after the options answers at once", engine.until_ready() == [],
          "printed something first")
    try:
        engine.wait_for("no such line", timeout=0.5)
        check("driver: a line that never comes raises", False, "returned")
    except EngineError as e:
        check("driver: a line that never comes raises", "within" in str(e), e)
    engine.send("quit")
    try:
        engine.wait_for("readyok")
        check("driver: an engine that ended raises, with its status", False, "returned")
    except EngineError as e:
        check("driver: an engine that ended raises, with its status", "status 0" in str(e), e)
    engine.send("isready")  # to an ended process: no exception here
    engine.restart()
    engine.send("position startpos moves e2e4")
    engine.send("go depth 2")
    best = engine.wait_for("bestmove")[-1].split()
    check("driver: restarted, it plays black's move", best[1][1] in "78", best)
    engine.close()


def game_cases(path):
    referee = Referee(path)
    players = [Engine(path, [("Hash", 8)]) for _ in range(2)]
    game = play_game(referee, players, Limit(nodes=5000), 400, BLACK_MATES)
    check("game: black to move mates, 0-1", (game.result, game.reason, game.moves) ==
          ("0-1", "mate", ["a8a1"]), game[:3])
    check("game: the move is black's, ply 1", [(m.ply, m.white) for m in game.records] ==
          [(1, False)], game.records)
    game = play_game(referee, players, Limit(nodes=5000), 400, BLACK_ENDS_FIFTY)
    check("game: the FEN's fifty-move count goes on", (game.result, game.reason, len(
        game.moves)) == (DRAW, "fifty-move", 1), game[:3])
    check("game: its ply is counted from move 80, black", [(m.ply, m.white) for m in
                                                           game.records] == [(159, False)],
          game.records)
    # A queen and a rook up, far from a quick mate: both sides soon agree, and the game ends.
    game = play_game(referee, players, Limit(nodes=5000), 400, QUEEN_UP, adjudication=ADJUDICATION)
    check("game: a win both players see is adjudicated after three moves each",
          (game.result, game.reason, len(game.moves)) == ("1-0", "adjudicated win", 6), game[:3])
    for e in players + [referee]:
        e.close()

    # The runner: the first engine is white in game 0 (and mated), black in game 1 (and mates).
    record, got = quiet_match(path, BLACK_MATES)
    check("match: colours swapped, each game won by black", got == [1, 0, 1, 0, 0, 0], record)


def clock_cases(path):
    referee = Referee(path)
    players = [Engine(path, [("Hash", 8)]) for _ in range(2)]
    game = play_game(referee, players, Limit(clock=400, movestogo=2, margin=500), 8)
    white = [m for m in game.records if m.white]
    # After white's second move its clock gets the 400 ms again: (ms left) + 400.
    check("clock: movestogo refills the clock after the period",
          len(white) >= 3 and white[2].clock == max(1, int(white[1].clock - white[1].elapsed))
          + 400, [(m.clock, m.elapsed) for m in white])
    game = play_game(referee, players, Limit(inc=150, margin=500), 4)
    check("clock: increment-only starts each side at one increment",
          [m.clock for m in game.records[:2]] == [150, 150], game.records[:2])
    log = clock_record(Job(7, None, (), False, None, 7), game, "0+0.15")
    check("clock: the log names each move's side and its clock",
          [m[0] for m in log["moves"][:2]] == ["second", "first"] and
          [m[3] for m in log["moves"][:2]] == [150, 150] and log["game"] == 7, log)

    engine = Engine(path, [("Hash", 8)])
    made = random_openings(referee, engine, 3, seed=3, plies=4, margin=80, depth=4)
    again = random_openings(referee, engine, 3, seed=3, plies=4, margin=80, depth=4)
    playable = all(referee.count(None, list(m)) > 0 for m in made)
    check("openings: random ones are distinct, four moves each, the same for a seed",
          len(set(made)) == 3 and all(len(m) == 4 for m in made) and made == again and
          playable, made)
    for e in players + [referee, engine]:
        e.close()


def chess960_cases(path):
    ranks = [chess960_rank(i) for i in range(960)]
    check("chess960: 960 distinct back ranks", len(set(ranks)) == 960, len(set(ranks)))
    bad = [(i, r) for i, r in enumerate(ranks) if sorted(r) != sorted("RNBQKBNR") or
           r.index("B") % 2 == r.rindex("B") % 2 or not r.index("R") < r.index("K") < r.rindex("R")]
    check("chess960: each has its pieces, bishops on opposite colours, king between rooks",
          bad == [], bad[:3])
    for index, rank in ((0, "BBQNNRKR"), (518, "RNBQKBNR"), (959, "RKRNNQBB")):
        check("chess960: start %d is %s" % (index, rank), ranks[index] == rank, ranks[index])
    starts = chess960_starts(960, 5)
    check("chess960: a seed draws every start once, the same each time",
          len(set(starts)) == 960 and starts == chess960_starts(960, 5), starts[:2])

    options = [("Hash", 8), ("UCI_Chess960", "true")]
    referee = Referee(path, chess960=True)
    players = [Engine(path, options) for _ in range(2)]
    game = play_game(referee, players, Limit(nodes=5000), 400, CASTLING_MATES)
    check("chess960: castling, written king takes rook, mates", (game.result, game.reason,
                                                                game.moves, game.fault) ==
          ("1-0", "mate", ["b1a1"], None), game)
    game = play_game(referee, players, Limit(nodes=3000), 400, chess960_starts(1, 1)[0])
    check("chess960: a game from a drawn start ends by the rules", game.fault is None and
          game.result != "*", game[:2] + game[4:])
    for e in players + [referee]:
        e.close()

    # The runner sets the mode on all three: the first engine mates as white, then is mated.
    record, got = quiet_match(path, CASTLING_MATES, chess960=True)
    check("chess960 match: each game won by white castling", got == [1, 0, 1, 0, 0, 0], record)


def stop_cases(path):
    """match.py killed mid-match: its record holds the games played so far, and says so."""
    import json
    import signal
    import subprocess
    import time
    with tempfile.TemporaryDirectory() as folder:
        results = os.path.join(folder, "matches.jsonl")
        match = subprocess.Popen(
            [sys.executable, os.path.join(HERE, "..", "..", "tools", "match.py"), "--first", path,
             "--second", path, "--quarn-path", path, "--games", "400", "--tc", "1+0.01",
             "--concurrency", "2", "--max-plies", "20", "--results", results],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        for line in match.stdout:
            if " games 2/400 " in line:
                break
        time.sleep(0.2)
        match.send_signal(signal.SIGTERM)
        match.communicate(timeout=60)
        with open(results) as f:
            record = json.loads(f.readline())
        check("stop: a killed match records what it played", 2 <= record["games"] < 400, record)
        check("stop: and says where it stopped",
              record.get("stopped", "").endswith("of 400 games"), record)


def main():
    path = sys.argv[1]
    openings_cases()
    rule_cases()
    adjudication_cases()
    driver_cases(path)
    game_cases(path)
    clock_cases(path)
    chess960_cases(path)
    stop_cases(path)
    print("%d failed" % failures)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
