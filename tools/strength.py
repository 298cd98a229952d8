#!/usr/bin/python3
"""Calibration of the strength levels by matches.

Plays Quarn against Debian's stockfish, both with UCI_LimitStrength on and the same UCI_Elo (or
Quarn at the options given with --quarn), or Quarn at Skill Level 0, 5, 10, 15 and 20 against
itself one step of 5 apart. Every opening of tests/data/openings.txt is played twice, colours
swapped; the referee (tools/quarnlib) checks each move and counts illegal moves, crashes and
time losses. Each match appends one JSON line to the results file, build/results/strength.jsonl
unless --results names another; "plot" draws them into build/results/strength.png (or --out).
With --record the matches go to the tracked record tools/results/strength.jsonl, and "plot
--record" draws the tracked plot tools/results/strength.png from it. --pgn FILE appends every
game to FILE as PGN.

  tools/strength.py elo [--elos 1400,1800,2200,2600] [--games 100] [--tc 10+0.1] [--concurrency 6]
  tools/strength.py elo --elos 1800 --quarn "Skill Level=8"  # a level against stockfish at 1800
  tools/strength.py skill [--games 100] [--levels 0,5,10,15,20] [--pgn FILE] [--record]
  tools/strength.py plot [--record | --results FILE --out PNG]

Runs with /usr/bin/python3 (Debian's, which sees python3-matplotlib); without matplotlib the
plot is drawn with gnuplot.
"""
import json
import os
import shutil
import subprocess
import sys

from quarnlib import cli
from quarnlib.openings import read_openings
from quarnlib.pgn import PgnWriter
from quarnlib.runner import Match, bound, parse_tc, report, save

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.join(HERE, "..")
STOCKFISH = shutil.which("stockfish") or "/usr/games/stockfish"


def quarn_options(pairs):
    return [("Hash", 16), ("Threads", 1)] + pairs


def play(args, label, first, second, names, openings):
    """One match, its games appended to --pgn FILE when given: its record."""
    pgn = PgnWriter(args.pgn, "Quarn strength: " + label) if args.pgn else None
    try:
        return Match(label, first, second, openings, args, pgn=pgn, names=names).run()
    finally:
        if pgn:
            pgn.close()


def run_elo(args, openings):
    sf_common = [("Hash", 16), ("Threads", 1), ("UCI_LimitStrength", "true")]
    extra = [tuple(o.split("=", 1)) for o in args.quarn]
    bad = 0
    for elo in [int(e) for e in args.elos.split(",")]:
        mine = extra or [("UCI_LimitStrength", "true"), ("UCI_Elo", elo)]
        label = "quarn %s vs stockfish %d" % (
            ",".join("%s=%s" % kv for kv in mine) if extra else "UCI_Elo %d" % elo, elo)
        record = play(args, label, (args.quarn_path, quarn_options(mine)),
                      (STOCKFISH, sf_common + [("UCI_Elo", elo)]),
                      ("quarn (%s)" % ", ".join("%s=%s" % kv for kv in mine),
                       "stockfish (UCI_Elo %d)" % elo), openings)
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
        record = play(args, label, (args.quarn_path, quarn_options([("Skill Level", high)])),
                      (args.quarn_path, quarn_options([("Skill Level", low)])),
                      ("quarn (Skill Level %d)" % high, "quarn (Skill Level %d)" % low), openings)
        record.update(mode="skill", level=high, opponent=low)
        save(args.results, record)
        bad += record["illegal"] + record["crash"] + record["time"]
        report(record)
    return bad


def plot(args):
    if not os.path.exists(args.results):
        raise SystemExit("strength.py plot: no %s; play matches first, or draw the tracked "
                         "record with --record" % args.results)
    try:
        cli.need_module("matplotlib", "strength.py plot")
    except SystemExit:
        if shutil.which("gnuplot") is None:
            cli.missing("strength.py plot", "matplotlib", " (or gnuplot)")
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
    parser = cli.parser(__doc__)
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
    parser.add_argument("--results", metavar="FILE",
                        help="the matches' records (default build/results/strength.jsonl)")
    parser.add_argument("--out", metavar="PNG",
                        help="the plot (default build/results/strength.png)")
    parser.add_argument("--record", action="store_true",
                        help="the tracked record and plot in tools/results/ instead")
    parser.add_argument("--pgn", metavar="FILE", help="append every game to FILE as PGN")
    parser.add_argument("--margin", type=int, default=100, help="ms of latency forgiven")
    parser.add_argument("--max-plies", type=int, default=400)
    args = parser.parse_args()
    if args.record and (args.results or args.out):
        parser.error("--record names the tracked files in tools/results/; give it or "
                     "--results and --out, not both")
    try:
        args.clock, args.inc = parse_tc(args.tc)
    except ValueError:
        parser.error("--tc wants seconds+increment, such as 10+0.1")
    args.results = cli.output(args.results, args.record, "strength.jsonl")
    args.out = cli.output(args.out, args.record, "strength.png")

    if args.mode == "plot":
        plot(args)
        return 0
    cli.need_program(args.quarn_path, "strength.py %s" % args.mode)
    if args.mode == "elo":
        cli.need_program(STOCKFISH, "strength.py elo")
    openings = read_openings(args.openings)
    bad = run_elo(args, openings) if args.mode == "elo" else run_skill(args, openings)
    print("illegal moves, crashes and time losses: %d" % bad)
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
