#!/usr/bin/env python3
"""Checks an engine binary from outside, as a GUI would drive it: meant for the Windows build,
which the test suite cannot run, started through a runner such as wine; with no runner it checks
a Linux binary the same way.

  tools/windows-check.py [--runner wine] [--reference ./quarn | --bench-nodes N] BINARY

Checks: a Windows binary imports only system DLLs (objdump -p); "--help"; perft of the suites in
tests/data (depth 4 at most) through "go perft"; the "bench" node count against the reference
binary's (or N); a scripted UCI session (uci, isready, Threads, "go movetime", "go infinite" then
"stop", "quit"); hostile input: a very long line, bad FENs, CR-LF line ends, option names in any
case, end of input during a search; running it for real: commands during a search, perft
stopped, refused Hash and Threads values, the communication log, quit at once; and "go" with
clocks at zero, limits of 0, a refused value, a stop or quit right after it. Prints one
PASS/FAIL line per check and exits non-zero if any failed.
"""
import os
import shlex
import shutil
import subprocess
import sys
import tempfile
import time

from quarnlib import cli
from quarnlib.uci import REPLY_S, Engine

DATA = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "data")
START_S = 300  # the first start of wine sets up its prefix
# Legal replies, listed by hand: white after 1.e4 e5 (29 moves), black after 1.e4 (20 moves).
WHITE_AFTER_E4_E5 = set(
    [f + "2" + f + r for f in "abcdfgh" for r in "34"]
    + ["b1a3", "b1c3", "g1f3", "g1h3", "g1e2", "f1e2", "f1d3", "f1c4", "f1b5", "f1a6"]
    + ["d1e2", "d1f3", "d1g4", "d1h5", "e1e2"])
BLACK_AFTER_E4 = set([f + "7" + f + r for f in "abcdefgh" for r in "65"]
                     + ["b8a6", "b8c6", "g8f6", "g8h6"])
BAD_FENS = [
    "8/8/8/8/8/8/8/8 w - - 0 1",              # no kings
    "4k3/8/8/8/8/8/8/3KK3 w - - 0 1",         # two white kings
    "4k2P/8/8/8/8/8/8/4K3 w - - 0 1",         # pawn on the last rank
    "4k3/8/8/8/8/8/8/4R1K1 w - - 0 1",        # side not to move in check
    "4k3/8/8/8/8/8/8/8/4K3 w - - 0 1",        # nine ranks
    "4k3/8/8/8/8/8/8/4K2X w - - 0 1",         # unknown piece letter
    "4k3/8/8/8/8/8/8/4K3 w -",                # three fields
    "",
]

failures = 0


def report(name, ok, detail=""):
    global failures
    failures += 0 if ok else 1
    print(("PASS " if ok else "FAIL ") + name + ("" if ok or not detail else ": " + detail),
          flush=True)
    return ok


def launch(command, args=()):
    """The engine as a GUI starts it; its standard error is kept for the checks that read it."""
    return Engine(command, args=args, keep_stderr=True)


def key_of(engine):
    """The position key that "d" shows."""
    engine.send("d")
    line = engine.expect("Key: ")
    engine.until_ready()
    return line


def move_of(bestmove_line):
    words = (bestmove_line or "").split()
    return words[1] if len(words) > 1 else ""


# DLLs every Windows installation has; anything else would have to be shipped with the binary.
SYSTEM_DLLS = ("kernel32.dll", "msvcrt.dll", "ucrtbase.dll", "advapi32.dll", "bcrypt.dll",
               "ntdll.dll", "user32.dll", "ws2_32.dll", "shell32.dll", "api-ms-win-")


def check_dlls(binary):
    """A Windows binary must run on its own: it may import system DLLs only."""
    with open(binary, "rb") as f:
        if f.read(2) != b"MZ":
            return  # not a Windows binary
    cli.need_program("objdump", "windows-check.py")
    dump = subprocess.run(["objdump", "-p", binary], capture_output=True, text=True).stdout
    dlls = [l.split("DLL Name:")[1].strip() for l in dump.splitlines() if "DLL Name:" in l]
    others = [d for d in dlls if not d.lower().startswith(SYSTEM_DLLS)]
    report("imports system DLLs only (%s)" % ", ".join(dlls), bool(dlls) and not others,
           "needs " + ", ".join(others) if others else "objdump found no imports")


def check_start(command):
    t = time.monotonic()
    engine = launch(command, ["quit"])
    status = engine.wait_exit(START_S)
    report("starts and quits (%.1f s)" % (time.monotonic() - t), status == 0,
           "exit status %s" % status)


def check_help(command):
    proc = subprocess.run(command + ["--help"], stdin=subprocess.DEVNULL, capture_output=True,
                          timeout=START_S)
    out = proc.stdout.decode("latin-1")
    report("--help prints the usage and exits 0",
           proc.returncode == 0 and out.startswith("Quarn, a chess engine") and "bench" in out,
           "status %s, output %r" % (proc.returncode, out[:80]))


def check_perft(command, depth):
    engine = launch(command)
    for name, chess960 in (("perft-standard.epd", False), ("perft-chess960.epd", True)):
        engine.send("setoption name UCI_Chess960 value " + ("true" if chess960 else "false"))
        positions, wrong = 0, []
        with open(os.path.join(DATA, name)) as suite:
            for line in suite:
                if ";" not in line:
                    continue
                fen, *fields = [f.strip() for f in line.split(";")]
                counts = [int(f.split()[1]) for f in fields if f.startswith("D")]
                d = min(depth, len(counts))
                engine.send("position fen " + fen)
                engine.send("go perft %d" % d)
                reply = engine.expect("info nodes", timeout=120)
                got = int(reply.split()[2]) if reply else None
                positions += 1
                if got != counts[d - 1]:
                    wrong.append("%s depth %d: %s, expected %d" % (fen, d, got, counts[d - 1]))
                if reply is None:
                    break  # no answer: the rest would only wait as long again
        report("perft %s, %d positions to depth %d" % (name, positions, depth),
               positions > 0 and not wrong, "; ".join(wrong) or "no positions")
    engine.send("quit")
    engine.wait_exit(REPLY_S)


# Both evaluations: the network (the default) and the designed one.
EVALUATIONS = (("network", []), ("designed", ["setoption name Use NNUE value false"]))


def bench_nodes(command, setup=()):
    engine = launch(command, list(setup) + ["bench"])
    engine.close_input()
    line = engine.expect("NODES", timeout=900)
    engine.wait_exit(REPLY_S)
    return int(line.split()[1]) if line else None


def check_bench(command, expected, reference):
    """`expected` holds the node counts of both evaluations (or None for either)."""
    for (name, setup), want in zip(EVALUATIONS, expected):
        if want is None and reference:
            want = bench_nodes(shlex.split(reference), setup)
        got = bench_nodes(command, setup)
        if want is None:
            report("bench, %s: %s nodes (nothing to compare with)" % (name, got), got is not None,
                   "no NODES")
        else:
            report("bench, %s: %s nodes, expected %s" % (name, got, want), got == want,
                   "the node counts differ")


def check_session(command):
    engine = launch(command)
    engine.send("uci")
    seen = []
    ok = engine.expect("uciok", seen=seen) is not None
    report("uci -> id name ... uciok", ok and any(l.startswith("id name ") for l in seen),
           "got %r" % seen[-3:])
    report("isready -> readyok", engine.until_ready() == [], "no readyok, or output before it")
    engine.send("setoption name Threads value 4")
    report("setoption name Threads value 4",
           engine.expect("info string set Threads to 4") is not None, "not confirmed")

    engine.send("position startpos moves e2e4 e7e5")
    t = time.monotonic()
    engine.send("go movetime 500")
    best = engine.expect("bestmove", timeout=10)
    spent = time.monotonic() - t
    report("go movetime 500 -> bestmove %s in %.2f s" % (move_of(best), spent),
           best is not None and move_of(best) in WHITE_AFTER_E4_E5 and spent < 3,
           "no legal bestmove within 3 s")

    engine.send("go infinite")
    time.sleep(1)
    extra = engine.until_ready()  # the search keeps running; info lines may come
    t = time.monotonic()
    engine.send("stop")
    best = engine.expect("bestmove", timeout=10)
    spent = time.monotonic() - t
    report("go infinite, stop -> bestmove %s in %.2f s" % (move_of(best), spent),
           extra is not None and best is not None and move_of(best) in WHITE_AFTER_E4_E5
           and spent < 1.5, "no legal bestmove within 1.5 s of stop")

    t = time.monotonic()
    engine.send("quit")
    status = engine.wait_exit(10)
    spent = time.monotonic() - t
    report("quit -> exit status %s in %.2f s" % (status, spent), status == 0 and spent < 3,
           "not a prompt exit with status 0")


def check_abuse(command):
    engine = launch(command)
    engine.send("position startpos moves e2e4")
    after_e4 = key_of(engine)

    # More than 20000 characters of knight shuffles, then one move that must be played too.
    line = "position startpos moves"
    while len(line) < 24000:
        line += " g1f3 g8f6 f3g1 f6g8"
    engine.send(line + " e2e4")
    silent = engine.until_ready() == []
    same = key_of(engine) == after_e4
    engine.send("go depth 3")
    best = move_of(engine.expect("bestmove", timeout=60))
    report("a %d-character position line is read whole" % (len(line) + 5),
           silent and same and best in BLACK_AFTER_E4,
           "silent %s, position right %s, bestmove %r" % (silent, same, best))

    wrong = []
    for fen in BAD_FENS:
        engine.send("position fen " + fen)
        out = engine.until_ready() or []
        told = len(out) == 1 and out[0].startswith("info string FEN refused")
        if not told or key_of(engine) != after_e4:
            wrong.append("%r printed %r or changed the position" % (fen, out))
    # Standard error is a pipe of its own, read by another thread: its note may come later.
    deadline = time.monotonic() + REPLY_S
    while "Refused FEN" not in engine.stderr_text() and time.monotonic() < deadline:
        time.sleep(0.05)
    refused = "Refused FEN" in engine.stderr_text()
    report("%d bad FENs refused: one info string, position kept, a note on stderr"
           % len(BAD_FENS), not wrong and refused,
           "; ".join(wrong) or "no 'Refused FEN' on stderr")

    # A line's CR-LF end reads as its LF end on every platform (Windows text-mode input drops
    # the CR before the engine sees it; elsewhere the engine drops it), and option names match
    # whatever their case.
    engine.send("isready", end="\r\n")
    engine.send("uci", end="\r\n")
    seen = []
    uciok = engine.expect("uciok", seen=seen)
    engine.until_ready()
    engine.send("position startpos moves e2e4 e7e5", end="\r\n")
    engine_key = key_of(engine)
    engine.send("position startpos moves e2e4 e7e5")
    report("CR-LF line ends: isready\\r\\n and uci\\r\\n answered, a position read the same",
           seen[:1] == ["readyok"] and uciok == "uciok" and engine_key == key_of(engine),
           "isready\\r\\n, uci\\r\\n gave %r; position key %s" % (seen[:3], engine_key))
    engine.send("setoption name hash value 32", end="\r\n")
    hashed = engine.until_ready()
    engine.send("setoption name ponder value TRUE", end="\r\n")
    ponder = engine.until_ready()
    report("option names and check values in any case, CR-LF ended",
           hashed == ["info string set Hash to 32 MiB"] and ponder == [],
           "hash gave %r, ponder gave %r" % (hashed, ponder))
    engine.send("quit")
    engine.wait_exit(REPLY_S)

    for go in ("go infinite", "go ponder wtime 1000 btime 1000"):
        engine = launch(command)
        engine.send("setoption name Threads value 2")
        engine.send(go)
        engine.close_input()
        best = engine.expect("bestmove", timeout=30)
        status = engine.wait_exit(30)
        report("end of input during '%s' -> bestmove, exit 0" % go,
               best is not None and status == 0,
               "bestmove %r, status %s; engine %s" % (best, status, engine.state()))


def check_running(command):
    """What people meet in a GUI: commands during a search, refusals, the communication log."""
    engine = launch(command)
    engine.send("go infinite")
    engine.send("position startpos moves e2e4")
    engine.send("go depth 1")
    engine.send("stop")
    first = engine.expect("bestmove")
    second = engine.expect("bestmove")
    report("go infinite, position, go, stop -> two answers, the second for black",
           first is not None and move_of(second) in BLACK_AFTER_E4,
           "answers %r, %r; engine %s" % (first, second, engine.state()))
    # A perft holds every later line but "stop" until it has reported.
    engine.send("go perft 99")
    engine.send("stop")
    told = engine.expect("info string")
    report("go perft 99, stop -> a note, no total", told is not None and "perft" in told,
           "got %r; engine %s" % (told, engine.state()))
    engine.until_ready()

    engine.send("setoption name Hash value 33554432")
    out = engine.until_ready() or []
    report("Hash 33554432 refused with one info string, Hash stays 16",
           len(out) == 1 and "refused" in out[0] and "Hash stays 16" in out[0], "got %r" % out)
    engine.send("setoption name Threads value 300")
    out = engine.until_ready() or []
    report("Threads 300 refused with one info string", len(out) == 1 and "refused" in out[0],
           "got %r" % out)

    folder = tempfile.mkdtemp(prefix="quarn-log-")
    log = os.path.join(folder, "quarn.log")
    # Under wine the path is the Windows view of the same file.
    shown = ("Z:" + log.replace("/", "\\")) if "wine" in " ".join(command[:-1]) else log
    engine.send("setoption name Debug Log File value " + shown)
    engine.send("isready")
    engine.expect("readyok")
    engine.send("setoption name Debug Log File value")
    engine.until_ready()
    lines = open(log).read().split("\n") if os.path.exists(log) else []
    report("Debug Log File: lines read and written, marked",
           lines[:3] == [">> isready", "<< readyok", ">> setoption name Debug Log File value"],
           "log %r" % lines[:4])
    shutil.rmtree(folder, ignore_errors=True)

    # A bench waits for the search before it; "quit" after it waits for its report, and the
    # search that only "stop" would end is stopped, nobody being left to send it.
    engine.send("go infinite")
    engine.send("bench 2")
    engine.send("quit")
    nodes = engine.expect("NODES", timeout=REPLY_S)
    status = engine.wait_exit(REPLY_S)
    report("quit after go infinite and a bench -> the bench's report, exit 0",
           nodes is not None and status == 0, "report %r, status %s" % (nodes, status))


def check_go_limits(command):
    """Clocks at zero, limits of 0, refused values and a stop right after go: each answers with a
    searched move. After f2f3 e7e5 g2g4 the first iteration finds the mate d8h4."""
    engine = launch(command)
    engine.send("position startpos moves f2f3 e7e5 g2g4")
    engine.until_ready()
    for commands, within in ((["go infinite", "stop"], 5), (["go depth 20", "quit"], 5),
                             (["go wtime 0 btime 0"], 5), (["go movetime 0"], 5),
                             (["go depth 0"], 5), (["go nodes 0"], 5)):
        t = time.monotonic()
        for c in commands:
            engine.send(c)
        best = engine.expect("bestmove", timeout=within)
        spent = time.monotonic() - t
        report("%s -> bestmove %s in %.2f s" % (", ".join(commands), move_of(best), spent),
               move_of(best) == "d8h4", "not the searched mate d8h4 within %d s; engine %s"
               % (within, engine.state()))
        if commands[-1] == "quit":
            status = engine.wait_exit(REPLY_S)
            report("quit right after go -> exit status %s" % status, status == 0,
                   "not 0; engine %s" % engine.state())
            engine = launch(command)
            engine.send("position startpos moves f2f3 e7e5 g2g4")
            engine.until_ready()
    engine.send("position startpos moves e2e4 e7e5")
    t = time.monotonic()
    engine.send("go wtime 0 btime 0 winc 1000 binc 1000")
    best = engine.expect("bestmove", timeout=10)
    spent = time.monotonic() - t
    report("go wtime 0 btime 0 winc 1000 binc 1000 -> bestmove %s in %.2f s"
           % (move_of(best), spent), move_of(best) in WHITE_AFTER_E4_E5 and spent < 3,
           "no legal bestmove within 3 s")
    seen = []
    engine.send("go mate 0 depth 2")
    best = engine.expect("bestmove", seen=seen)
    refusals = [l for l in seen if l.startswith("info string go mate 0 refused")]
    report("go mate 0 depth 2 -> one refusal, bestmove %s" % move_of(best),
           len(refusals) == 1 and move_of(best) in WHITE_AFTER_E4_E5, "got %r" % seen[-3:])
    engine.send("quit")
    engine.wait_exit(REPLY_S)


def main():
    parser = cli.parser(__doc__)
    parser.add_argument("binary")
    parser.add_argument("--runner", default="", help="command prefix, e.g. wine")
    parser.add_argument("--reference", help="binary whose bench node count must be matched")
    parser.add_argument("--bench-nodes", type=int, help="the bench node count to match (network)")
    parser.add_argument("--designed-bench-nodes", type=int,
                        help="the same with Use NNUE false (the designed evaluation)")
    parser.add_argument("--perft-depth", type=int, default=4)
    args = parser.parse_args()

    command = shlex.split(args.runner) + [args.binary]
    if args.runner:
        cli.need_program(command[0], "windows-check.py --runner")
    if not os.path.isfile(args.binary):
        raise SystemExit("windows-check.py: no binary %s" % args.binary)
    own_prefix = None
    if "wine" in args.runner:
        os.environ.setdefault("WINEDEBUG", "-all")
        if "WINEPREFIX" not in os.environ:
            own_prefix = os.environ["WINEPREFIX"] = tempfile.mkdtemp(prefix="quarn-wine-")
            # The wine server of a prefix ends a moment after its last program; a program that
            # starts just then fails ("wine client error ... Connection reset by peer", exit
            # status 1). Kept alive for the whole run, it is there for every start.
            subprocess.run(["wineserver", "-p"], stderr=subprocess.DEVNULL)
    print("checking: " + " ".join(command), flush=True)
    try:
        check_dlls(args.binary)
        check_start(command)
        check_help(command)
        check_perft(command, args.perft_depth)
        check_bench(command, (args.bench_nodes, args.designed_bench_nodes), args.reference)
        check_session(command)
        check_abuse(command)
        check_running(command)
        check_go_limits(command)
    finally:
        if own_prefix:
            # Stops the wine server of this prefix only, then removes the prefix.
            subprocess.run(["wineserver", "-k"], stderr=subprocess.DEVNULL)
            shutil.rmtree(own_prefix, ignore_errors=True)
    print("%s: %d check(s) failed" % ("FAILED" if failures else "PASSED", failures))
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
