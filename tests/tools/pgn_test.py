#!/usr/bin/python3
"""The tools' PGN (tools/quarnlib/pgn.py): SAN for castling (both ways of writing it), promotion,
en passant, disambiguation by file, rank or both (a pinned piece is no rival), check and mate,
numbered from a FEN with black to move; the tags of a game (the seven-tag roster first, FEN and
SetUp for another start, Variant for Chess960, Termination) appended game after game to a file
whose folder is made; match.py --pgn writing each game it plays. And the tools' word on a missing
package: one line naming the Debian package, a non-zero status, and --help working without it.

Usage: pgn_test.py ENGINE"""
import ast
import os
import re
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
TOOLS = os.path.join(HERE, "..", "..", "tools")
sys.path.insert(0, TOOLS)

from quarnlib.games import START, Game  # noqa: E402
from quarnlib.pgn import PgnWriter, movetext  # noqa: E402

failures = 0


def check(name, ok, detail=""):
    global failures
    failures += 0 if ok else 1
    print(("ok   " if ok else "FAIL ") + name + ("" if ok else ": %s" % detail))


# (what, start, UCI moves, SAN movetext)
SAN_CASES = [
    ("castling both sides, short and long", START,
     "e2e4 e7e5 g1f3 b8c6 f1c4 g8f6 e1g1 d7d6 d2d3 c8g4 b1c3 d8d7 c1e3 e8c8",
     "1. e4 e5 2. Nf3 Nc6 3. Bc4 Nf6 4. O-O d6 5. d3 Bg4 6. Nc3 Qd7 7. Be3 O-O-O"),
    ("mate", START, "e2e4 e7e5 f1c4 b8c6 d1h5 g8f6 h5f7",
     "1. e4 e5 2. Bc4 Nc6 3. Qh5 Nf6 4. Qxf7#"),
    ("Chess960 castling as the king taking its rook, mating",
     "2rkr3/2p1p3/8/8/8/8/8/RK6 w A - 0 1", "b1a1", "1. O-O-O#"),
    ("promotion with check, then the rook takes", "3r3k/4P3/8/8/8/8/8/K7 w - - 0 1",
     "e7e8q d8e8", "1. e8=Q+ Rxe8"),
    ("promotion by capture, under-promoted", "3r3k/4P3/8/8/8/8/8/K7 w - - 0 1", "e7d8n",
     "1. exd8=N"),
    ("black first, numbered from the FEN; en passant", "4k3/3p4/8/4P3/8/8/8/4K3 b - - 0 30",
     "d7d5 e5d6", "30... d5 31. exd6"),
    ("en passant square from the FEN", "4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 5", "e5d6", "5. exd6"),
    ("disambiguation by file", "4k3/8/8/8/8/8/8/1N3NK1 w - - 0 1", "b1d2", "1. Nbd2"),
    ("disambiguation by rank", "4k3/8/8/R7/8/8/8/R3K3 w - - 0 1", "a1a3 e8d8 a5a4",
     "1. R1a3 Kd8 2. R5a4"),
    ("disambiguation by both", "4k3/8/8/8/8/Q7/8/Q1Q1K3 w - - 0 1", "a1b2", "1. Qa1b2"),
    ("a pinned knight is no rival", "4k3/8/8/4b3/8/2N5/8/K5N1 w - - 0 1", "g1e2", "1. Ne2"),
    ("a move it cannot read ends the moves, kept in a comment", "4k3/8/8/8/8/8/8/4K3 w - - 0 1",
     "e1e2 a7a6 e2e3", "1. Ke2 {unread moves: a7a6 e2e3}"),
]


def san_cases():
    for what, fen, moves, expected in SAN_CASES:
        got = " ".join(movetext(fen, moves.split()))
        check("SAN: " + what, got == expected, "%r, not %r" % (got, expected))


def games(text):
    """(tags as (key, value) pairs in order, movetext) of each game in a PGN text."""
    found = []
    for block in re.split(r"\n\n(?=\[)", text.strip()):
        head, _, moves = block.partition("\n\n")
        found.append((re.findall(r'^\[(\w+) "((?:[^"\\]|\\.)*)"\]$', head, re.M),
                      " ".join(moves.split())))
    return found


def writer_cases():
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "new", "games.pgn")
        mate = Game("1-0", "mate", ["f1c4", "b8c6", "d1h5", "g8f6", "h5f7"], [], None, "")
        with PgnWriter(path, 'Test "quoted"') as pgn:
            pgn.write(mate, "Quarn A", "Quarn B", None, ("e2e4", "e7e5"), 3, "10+0.1")
        flag = Game("1-0", "time", ["d5e4"], [], "time", "lost on time: 900 ms for 500 ms")
        with PgnWriter(path) as pgn:
            pgn.write(flag, "W", "B", "4k3/8/8/3p4/4P3/8/8/4K3 b - - 0 9")
            pgn.write(Game("1/2-1/2", "repetition", [], [], None, ""), "W", "B",
                      "2rkr3/2p1p3/8/8/8/8/8/RK6 w A - 0 1", chess960=True)
            # Black to move after White's last move, and Black the winner.
            pgn.write(Game("0-1", "adjudicated win", ["e2e3"], [], None, ""), "W", "B",
                      "q3k3/8/8/8/8/8/4P3/4K3 w - - 0 50")
        text = open(path).read()
        found = games(text)
        check("writer: four games appended, the folder made", len(found) == 4, text)
        if len(found) != 4:
            return
        (first, moves1), (second, moves2), (third, _), (fourth, moves4) = found
        keys = [k for k, _ in first]
        check("writer: the seven-tag roster first, in order",
              keys[:7] == ["Event", "Site", "Date", "Round", "White", "Black", "Result"], keys)
        tags = dict(first)
        check("writer: event escaped, round, players, result and time control",
              (tags["Event"], tags["Round"], tags["White"], tags["Result"],
               tags.get("TimeControl")) == ('Test \\"quoted\\"', "3", "Quarn A", "1-0", "10+0.1")
              and re.match(r"^\d{4}\.\d\d\.\d\d$", tags["Date"]), tags)
        check("writer: the usual start has no FEN", "FEN" not in tags and "SetUp" not in tags,
              tags)
        check("writer: the start's moves come first, the result last, after the reason",
              moves1 == "1. e4 e5 2. Bc4 Nc6 3. Qh5 Nf6 4. Qxf7# {White mates} 1-0", moves1)
        tags = dict(second)
        check("writer: another start has FEN and SetUp, a time loss its Termination",
              (tags.get("SetUp"), tags.get("FEN"), tags.get("Termination")) ==
              ("1", "4k3/8/8/3p4/4P3/8/8/4K3 b - - 0 9", "time forfeit"), tags)
        check("writer: the fault's detail in the comment",
              moves2 == "9... dxe4 {White loses on time: lost on time: 900 ms for 500 ms} 1-0",
              moves2)
        tags = dict(third)
        check("writer: Chess960 has its Variant and FEN even with no move",
              (tags.get("Variant"), tags.get("FEN"), tags.get("Result")) ==
              ("chess960", "2rkr3/2p1p3/8/8/8/8/8/RK6 w A - 0 1", "1/2-1/2"), tags)
        check("writer: an adjudicated win names its winner, whoever is to move",
              (dict(fourth).get("Termination"), moves4) ==
              ("adjudication", "50. e3 {Black wins: both players' scores agreed} 0-1"),
              (fourth, moves4))


def match_cases(engine):
    """match.py --pgn: a game per game played, its movetext ending with its Result."""
    with tempfile.TemporaryDirectory() as folder:
        pgn = os.path.join(folder, "match.pgn")
        done = subprocess.run(
            [sys.executable, os.path.join(TOOLS, "match.py"), "--first", engine, "--second",
             engine, "--quarn-path", engine, "--games", "2", "--tc", "4+0.1", "--margin", "2000",
             "--concurrency", "2", "--max-plies", "30", "--results",
             os.path.join(folder, "m.jsonl"), "--pgn", pgn],
            capture_output=True, text=True, timeout=600)
        found = games(open(pgn).read()) if os.path.exists(pgn) else []
        results = sorted(dict(tags)["Result"] for tags, _ in found)
        # A slow machine may lose a game on time, which is a game all the same.
        check("match.py --pgn: both games, each with its result", len(found) == 2 and
              all(moves.endswith(dict(tags)["Result"]) for tags, moves in found),
              (done.returncode, done.stderr, results))
        names = sorted(dict(tags)["White"] for tags, _ in found)
        check("match.py --pgn: the engines named apart, each white once",
              names == ["%s [first]" % os.path.basename(engine),
                        "%s [second]" % os.path.basename(engine)], names)


# A tool run with the modules hidden, as on a machine without them.
HIDE = ("import runpy, sys\n"
        "for name in sys.argv[1].split(','): sys.modules[name] = None\n"
        "sys.path.insert(0, sys.argv[2].rsplit('/', 1)[0])\n"
        "sys.argv = sys.argv[2:]\n"
        "runpy.run_path(sys.argv[0], run_name='__main__')\n")

# (tool and arguments, hidden module, the line it must print); a case whose tool looks for numpy
# first runs only where numpy is there.
MISSING = [
    ("wdl_fit.py fit x.csv", "numpy", "wdl_fit.py fit needs numpy: apt-get install python3-numpy"),
    ("wdl_fit.py fit x.csv", "scipy", "wdl_fit.py fit needs scipy: apt-get install python3-scipy"),
    ("nnue/train.py check x", "numpy", "train.py check needs numpy: apt-get install python3-numpy"),
    ("nnue/train.py export --random", "torch",
     "train.py export needs torch: apt-get install python3-torch"),
    ("spsa.py --plot", "matplotlib",
     "spsa.py --plot needs matplotlib: apt-get install python3-matplotlib"),
    ("strength.py plot --results s.jsonl --out s.png", "matplotlib",
     "strength.py plot needs matplotlib (or gnuplot): apt-get install python3-matplotlib"),
]
AFTER_NUMPY = ("scipy", "torch")
HELP = ["match.py", "selfplay.py", "strength.py", "wdl_fit.py", "spsa.py", "clock.py",
        "eval_spread.py", "syzygy_speed.py", "windows-check.py", "nnue/train.py",
        "nnue-placeholder.py"]
HEAVY = "numpy,scipy,matplotlib,torch"


def hidden_run(hide, words, folder):
    # gnuplot, which strength.py takes for matplotlib, is kept off PATH too.
    return subprocess.run([sys.executable, "-c", HIDE, hide, os.path.join(TOOLS, words[0])] +
                          words[1:], capture_output=True, text=True, timeout=120,
                          env=dict(os.environ, PATH=folder), cwd=folder)


def has_numpy():
    try:
        import numpy
        return bool(numpy)
    except ImportError:
        return False


def last_line(tool):
    """The docstring's last line: a whole --help ends with it."""
    with open(os.path.join(TOOLS, tool)) as f:
        doc = ast.get_docstring(ast.parse(f.read()))
    return doc.strip().splitlines()[-1].strip()


def missing_cases():
    with tempfile.TemporaryDirectory() as folder:
        open(os.path.join(folder, "s.jsonl"), "w").close()  # for strength.py plot
        for command, hide, line in MISSING:
            if hide in AFTER_NUMPY and not has_numpy():
                print("skip without numpy: %s hiding %s" % (command, hide))
                continue
            done = hidden_run(hide, command.split(), folder)
            err = done.stderr.strip()
            check("without %s: %s says so in one line" % (hide, command),
                  done.returncode != 0 and err == line, (done.returncode, err))
        for tool in HELP:
            done = hidden_run(HEAVY, [tool, "--help"], folder)
            check("--help of %s without numpy, scipy, matplotlib or torch, whole" % tool,
                  done.returncode == 0 and done.stdout.startswith("usage:") and
                  last_line(tool) in done.stdout and not done.stderr,
                  (done.returncode, done.stderr[-300:], last_line(tool)))


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    san_cases()
    writer_cases()
    missing_cases()
    match_cases(os.path.abspath(sys.argv[1]))
    print("%d failure(s)" % failures)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
