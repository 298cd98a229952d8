#!/usr/bin/python3
"""tools/wdl_fit.py checks and fits the chances the engine shows, so its model must be the
engine's: for each evaluation, the constants it reads from src/uci/wdl.cpp, put through its own
formula, give the "wdl" the engine prints beside every score; checks of separate runs pool into
one; fits and checks draw their plots, and a fit refuses too few games. Exits 77 (skipped) without
numpy.

Usage: wdl_fit_test.py ENGINE"""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tools"))

try:
    import numpy as np
except ImportError:
    print("no python3-numpy: skipped")
    sys.exit(77)

import wdl_fit
from quarnlib.uci import Engine

# Openings to bare endings, so the material runs across the model's whole range.
POSITIONS = [
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
    "r1bqkb1r/pppp1ppp/2n2n2/4p3/2B1P3/5N2/PPPP1PPP/RNBQK2R w KQkq - 4 4",
    "r3k2r/pp3ppp/2n5/3p4/3P4/2N5/PP3PPP/R3K2R b KQkq - 0 14",
    "r3k3/1p6/8/8/8/8/5N2/3QK3 b - - 0 1",
    "8/5pk1/6p1/8/3R4/6P1/5PK1/8 w - - 0 40",
    "8/8/4k3/8/2P5/8/4K3/8 w - - 0 1",
]


def pooling_failures():
    """Checks of separate sets of games pool into the check of all of them: the same counts and
    rates, a standard error near the one taken over all games at once; a recorded check reads
    back as it was written, and a run is recorded once."""
    import tempfile
    rng = np.random.default_rng(7)
    games = np.repeat(np.arange(400), 60)
    score = rng.integers(-600, 600, len(games))
    mat = rng.integers(3, 78, len(games))
    outcome = np.repeat(rng.integers(-1, 2, 400), 60)
    params = np.array(wdl_fit.engine_constants("designed"))
    win, loss = wdl_fit.predict(params, score, mat)
    whole = wdl_fit.bucket_table(win, loss, outcome, games)
    parts = [wdl_fit.bucket_table(win[sel], loss[sel], outcome[sel], games[sel])
             for sel in (games < 150, games >= 150)]
    failures = 0
    pooled = wdl_fit.pool_tables(parts)
    for a, b in zip(whole, pooled):
        if a[:3] != b[:3] or abs(a[3] - b[3]) > 1e-9 or abs(a[4] - b[4]) > 1e-9 or \
                abs(a[6] - b[6]) > 0.05 * a[6] + 1e-4:
            failures += 1
            print("pooled bucket %s, whole %s" % (b, a))
    if len(whole) != len(pooled):
        failures += 1
        print("pooled %d buckets, whole %d" % (len(pooled), len(whole)))
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "checks.csv")
        ok = [wdl_fit.record(path, name, "designed", params, 1, t) for name, t in
              (("a", parts[0]), ("b", parts[1]), ("a", parts[1]))]
        runs = wdl_fit.read_records(path)
        key = wdl_fit.constants_key(params)
        back = runs.get(("a", "designed", key), (0, []))[1]
        if ok != [True, True, False] or len(runs) != 2 or len(back) != len(parts[0]) or any(
                x[:3] != y[:3] or abs(x[4] - y[4]) > 1e-5 for x, y in zip(back, parts[0])):
            failures += 1
            print("record: %s, runs %s" % (ok, sorted(runs)))
    print("pooling: %d buckets checked" % len(whole))
    return failures


def plot_failures():
    """"fit" and "check" draw their plots, with games of another time control beside them, on a
    small run of games (skipped without matplotlib and scipy)."""
    import subprocess
    import tempfile
    try:
        import matplotlib  # noqa: F401
        import scipy  # noqa: F401
    except ImportError:
        print("plots: no python3-matplotlib or python3-scipy, not drawn")
        return 0
    rng = np.random.default_rng(11)
    failures = 0
    with tempfile.TemporaryDirectory() as folder:
        runs = []
        for name, count in (("a.csv", 600), ("b.csv", 40)):
            path = os.path.join(folder, name)
            with open(path, "w") as f:
                f.write("game,opening,ply,material,score,outcome\n")
                for g in range(count):
                    # Scores lean towards the outcome, as a real game's do.
                    outcome = int(rng.integers(-1, 2))
                    for ply in range(2, 40):
                        score = int(outcome * 150 + rng.normal(0, 200))
                        f.write("%d,%d,%d,%d,%d,%d\n" % (g, g % 300, ply, rng.integers(3, 79),
                                                         score, outcome))
            runs.append(path)
        tool = os.path.join(HERE, "..", "..", "tools", "wdl_fit.py")
        for command in (["fit", "--cross"], ["fit"], ["check", "--evaluation", "network"]):
            png = os.path.join(folder, "plot.png")
            done = subprocess.run([sys.executable, tool] + command + [
                "--plot", png, "--label", "test", "--also", runs[1], "--also-label", "other",
                runs[0]], capture_output=True, text=True)
            drawn = os.path.exists(png) and os.path.getsize(png) > 0
            if done.returncode not in (0, 1) or not drawn:
                failures += 1
                print("%s: exit %d, %s" % (" ".join(command), done.returncode, done.stderr[-500:]))
            else:
                os.remove(png)
        # Two runs that number their games alike are still 1200 games, one run held out.
        done = subprocess.run([sys.executable, tool, "fit", "--split", "runs", runs[0], runs[0]],
                              capture_output=True, text=True)
        if done.returncode != 0 or "from 1200 games (fit: 22800 positions of 600 games; " \
                "held out: 22800 of 600)" not in done.stdout:
            failures += 1
            print("fit --split runs: exit %d, %s" % (done.returncode,
                                                     (done.stdout + done.stderr)[-800:]))
        # Too few games to fit: a message and exit status 2, not a traceback.
        done = subprocess.run([sys.executable, tool, "fit", runs[1]], capture_output=True,
                              text=True)
        if done.returncode != 2 or "play more games" not in done.stderr:
            failures += 1
            print("fit on 40 games: exit %d, %s" % (done.returncode, done.stderr[-500:]))
    print("plots: fit --cross, fit and check drawn; runs split")
    return failures


def main():
    engine_path = sys.argv[1]
    failures = pooling_failures() + plot_failures()
    models = {}
    for evaluation in sorted(wdl_fit.EVALUATIONS):
        params = np.array(wdl_fit.engine_constants(evaluation))
        models[evaluation] = tuple(params)
        engine = Engine(engine_path, [("UCI_ShowWDL", "true"), ("MultiPV", 3),
                                      ("Use NNUE", str(evaluation == "network").lower())])
        seen = 0
        for fen in POSITIONS:
            engine.send("position fen " + fen)
            engine.send("go depth 6")
            for line in engine.wait_for("bestmove", timeout=60):
                words = line.split()
                if "wdl" not in words or words[words.index("score") + 1] != "cp":
                    continue
                score = int(words[words.index("score") + 2])
                at = words.index("wdl")
                shown = [int(v) for v in words[at + 1:at + 4]]
                win, loss = wdl_fit.predict(params, np.array([score]), np.array([wdl_fit.material(fen.split()[0])]))
                w, l = round(1000 * float(win[0])), round(1000 * float(loss[0]))
                expected = [w, 1000 - w - l, l]
                seen += 1
                # Rounding the same double may differ by one per mille between libraries.
                if any(abs(a - b) > 1 for a, b in zip(shown, expected)):
                    failures += 1
                    print("%s, %s: score %d shows wdl %s, the tool's model gives %s" % (
                        evaluation, fen, score, shown, expected))
        engine.close()
        if seen < len(POSITIONS):
            failures += 1
            print("%s: only %d scored lines with wdl" % (evaluation, seen))
        print("%s: %d lines checked, constants %s" % (evaluation, seen, models[evaluation]))
    if models["designed"] == models["network"]:
        failures += 1
        print("both evaluations read the same constants")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
