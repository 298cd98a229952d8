#!/usr/bin/python3
"""Calibration of the strength levels by matches.

Plays Quarn against Debian's stockfish, both with UCI_LimitStrength on and the same UCI_Elo (or
Quarn at the options given with --quarn), or Quarn at Skill Level 0, 5, 10, 15 and 20 against
itself one step of 5 apart. Every opening of tests/data/openings.txt is played twice, colours
swapped; the referee (tools/quarnlib) checks each move and counts illegal moves, crashes and
time losses. Each match appends one JSON line to the results file; "plot" draws them.

  tools/strength.py elo [--elos 1400,1800,2200,2600] [--games 100] [--tc 10+0.1] [--concurrency 6]
  tools/strength.py elo --elos 1800 --quarn "Skill Level=8"  # a level against stockfish at 1800
  tools/strength.py skill [--games 100] [--levels 0,5,10,15,20]
  tools/strength.py plot [--results tools/results/strength.jsonl] [--out tools/results/strength.png]

Runs with /usr/bin/python3 (Debian's, which sees python3-matplotlib); without matplotlib the
plot is drawn with gnuplot.
"""
import argparse
import json
import os
import shutil
import subprocess
import sys

from quarnlib.openings import read_openings
from quarnlib.runner import Match, bound, parse_tc, report, save

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.join(HERE, "..")
STOCKFISH = shutil.which("stockfish") or "/usr/games/stockfish"


def quarn_options(pairs):
    return [("Hash", 16), ("Threads", 1)] + pairs


def run_elo(args, openings):
    sf_common = [("Hash", 16), ("Threads", 1), ("UCI_LimitStrength", "true")]
    extra = [tuple(o.split("=", 1)) for o in args.quarn]
    bad = 0
    for elo in [int(e) for e in args.elos.split(",")]:
        mine = extra or [("UCI_LimitStrength", "true"), ("UCI_Elo", elo)]
        label = "quarn %s vs stockfish %d" % (
            ",".join("%s=%s" % kv for kv in mine) if extra else "UCI_Elo %d" % elo, elo)
        match = Match(label, (args.quarn_path, quarn_options(mine)),
                      (STOCKFISH, sf_common + [("UCI_Elo", elo)]), openings, args)
        record = match.run()
        record.update(mode="elo", uci_elo=elo, quarn=dict((k, str(v)) for k, v in mine))
        save(args.results, record)
        bad += record["illegal"] + record["crash"] + record["time"]
        report(record)
    return bad


def run_skill(args, openings):
    levels = [int(x) for x in args.levels.split(",")]
    bad = 0
    for low, high in zip(levels, levels[1:]):
        label = "Skill Level %d vs %d" % (high, low)
        match = Match(label, (args.quarn_path, quarn_options([("Skill Level", high)])),
                      (args.quarn_path, quarn_options([("Skill Level", low)])), openings, args)
        record = match.run()
        record.update(mode="skill", level=high, opponent=low)
        save(args.results, record)
        bad += record["illegal"] + record["crash"] + record["time"]
        report(record)
    return bad


def plot(args):
    rows = []
    with open(args.results) as f:
        for line in f:
            r = json.loads(line)
            # Only the matches at the options themselves, at the chosen time control, with the
            # table as it is (a match of an older table is marked "superseded").
            if r.get("mode") == "elo" and r.get("tc") == args.tc and "superseded" not in r and \
                    r.get("quarn", {}).get("UCI_LimitStrength") == "true":
                rows.append(r)
    if not rows:
        raise SystemExit("no UCI_Elo matches at %s in %s" % (args.tc, args.results))
    # The latest match at each UCI_Elo counts.
    latest = {r["uci_elo"]: r for r in rows}
    pts = [(e, e + r["elo_diff"], e + r["elo_low"], e + r["elo_high"], r["games"])
           for e, r in sorted(latest.items())]
    # The table for the README: these matches and the latest Skill Level steps.
    print("| match | games | +/=/- | score | Elo difference (95%) | illegal/crash/time |")
    print("|---|---|---|---|---|---|")
    steps = {}
    with open(args.results) as f:
        for line in f:
            r = json.loads(line)
            if r.get("mode") == "skill" and r.get("tc") == args.tc:
                steps[(r["level"], r["opponent"])] = r
    for r in [latest[e] for e in sorted(latest)] + [steps[k] for k in sorted(steps)]:
        print("| %s | %d | %d/%d/%d | %.1f%% | %s [%s, %s] | %d/%d/%d |"
              % (r["label"], r["games"], r["wins"], r["draws"], r["losses"], 100 * r["score"],
                 bound(r["elo_diff"]), bound(r["elo_low"]), bound(r["elo_high"]), r["illegal"],
                 r["crash"], r["time"]))
    title = "Quarn (UCI_LimitStrength) vs stockfish 15.1 at the same UCI_Elo, %s" % args.tc
    try:
        import matplotlib
        matplotlib.use("Agg")
        import matplotlib.pyplot as plt
        fig, ax = plt.subplots(figsize=(7, 5))
        xs = [p[0] for p in pts]
        ys = [p[1] for p in pts]
        ax.errorbar(xs, ys, yerr=[[p[1] - p[2] for p in pts], [p[3] - p[1] for p in pts]],
                    fmt="o", capsize=4, label="Quarn, measured (95% interval)")
        for p in pts:
            ax.annotate("%d games" % p[4], (p[0], p[1]), textcoords="offset points",
                        xytext=(8, -4), fontsize=8)
        ax.plot([1350, 2850], [1350, 2850], "--", color="grey", label="ideal")
        ax.set_xlabel("UCI_Elo")
        ax.set_ylabel("measured Elo (stockfish's UCI_Elo scale)")
        ax.set_title(title, fontsize=10)
        ax.grid(alpha=0.3)
        ax.legend()
        fig.tight_layout()
        fig.savefig(args.out, dpi=110)
    except ImportError:
        data = args.out + ".dat"
        with open(data, "w") as f:
            for p in pts:
                f.write("%d %.1f %.1f %.1f\n" % p[:4])
        subprocess.run(["gnuplot", "-e",
                        "set terminal png noenhanced size 770,550; set output '%s'; set title '%s'; "
                        "set xlabel 'UCI_Elo'; set ylabel 'measured Elo'; set grid; "
                        "set key top left; plot [1300:2900] '%s' using 1:2:3:4 with yerrorbars "
                        "title 'Quarn, measured (95%% interval)', x dashtype 2 title 'ideal'"
                        % (args.out, title, data)], check=True)
        os.remove(data)
    print("wrote %s" % args.out)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("mode", choices=["elo", "skill", "plot"])
    parser.add_argument("--quarn-path", default=os.path.join(ROOT, "quarn"))
    parser.add_argument("--elos", default="1400,1800,2200,2600")
    parser.add_argument("--quarn", action="append", default=[], metavar="NAME=VALUE",
                        help="Quarn options instead of UCI_LimitStrength and UCI_Elo")
    parser.add_argument("--levels", default="0,5,10,15,20")
    parser.add_argument("--games", type=int, default=100)
    parser.add_argument("--tc", default="10+0.1", help="seconds per side + increment")
    parser.add_argument("--concurrency", type=int, default=6)
    parser.add_argument("--openings", default=os.path.join(ROOT, "tests", "data", "openings.txt"))
    parser.add_argument("--results", default=os.path.join(HERE, "results", "strength.jsonl"))
    parser.add_argument("--out", default=os.path.join(HERE, "results", "strength.png"))
    parser.add_argument("--margin", type=int, default=100, help="ms of latency forgiven")
    parser.add_argument("--max-plies", type=int, default=400)
    args = parser.parse_args()
    args.clock, args.inc = parse_tc(args.tc)

    if args.mode == "plot":
        plot(args)
        return 0
    openings = read_openings(args.openings)
    bad = run_elo(args, openings) if args.mode == "elo" else run_skill(args, openings)
    print("illegal moves, crashes and time losses: %d" % bad)
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
