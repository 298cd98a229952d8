#!/usr/bin/python3
"""How the engines of a match spent their clocks, from the move times that `tools/match.py
--clock-log FILE` records: the mean time per move and its share of the clock left, by move
number; the share of the starting clock left when the game ended; the least left after any
move (before its increment); and the games lost on time.

  tools/match.py --second /usr/games/ethereal-chess --tc 60+0.6 --clock-log build/clock-60.jsonl
  tools/clock.py build/clock-60.jsonl [--names Quarn,Ethereal]
"""
import json
import sys

from quarnlib import cli

# Move numbers counted from the start position; the opening's moves are not on the clock.
PHASES = [(1, 10), (11, 20), (21, 30), (31, 40), (41, 60), (61, 10**9)]


def phase_name(lo, hi):
    return "%d+" % lo if hi >= 10**9 else "%d-%d" % (lo, hi)


def summarise(games):
    """Per side: {"moves": per phase [(ms, share of the clock)], "end": [share of the start
    left], "least": ms, "first": [ms of the first move], "time": losses on time}."""
    sides = {}
    for g in games:
        for side in ("first", "second"):
            mine = [m for m in g["moves"] if m[0] == side and m[3] is not None]
            s = sides.setdefault(side, {"moves": [[] for _ in PHASES], "end": [], "least": None,
                                        "first": [], "time": 0})
            if not mine:
                continue
            s["first"].append(mine[0][2])
            for _, number, elapsed, clock in mine:
                for i, (lo, hi) in enumerate(PHASES):
                    if lo <= number <= hi:
                        s["moves"][i].append((elapsed, elapsed / max(clock, 1)))
                s["least"] = min(clock - elapsed, s["least"] if s["least"] is not None else 1e18)
            start = mine[0][3]
            last = mine[-1]
            s["end"].append(max(last[3] - last[2], 0) / max(start, 1))
        if g.get("fault") == "time":
            # The side on the move when the flag fell lost; it made no recorded move there.
            loser = "first" if (g["result"] == "1-0") != g["first_white"] else "second"
            sides[loser]["time"] += 1
    return sides


def main():
    parser = cli.parser(__doc__)
    parser.add_argument("files", nargs="+")
    parser.add_argument("--names", default="first,second", help="the two engines' names")
    args = parser.parse_args()
    games = []
    for path in args.files:
        with open(path) as f:
            games += [json.loads(line) for line in f if line.strip()]
    if not games:
        raise SystemExit("no games in %s" % ", ".join(args.files))
    names = dict(zip(("first", "second"), args.names.split(",")))
    tcs = sorted({g["tc"] for g in games})
    sides = summarise(games)
    print("%d games at %s" % (len(games), ", ".join(tcs)))
    print()
    print("| moves | " + " | ".join("%s: ms a move (share of its clock)" % names[s]
                                     for s in ("first", "second")) + " |")
    print("|---|---|---|")
    for i, (lo, hi) in enumerate(PHASES):
        cells = []
        for side in ("first", "second"):
            ms = sides[side]["moves"][i]
            cells.append("%.0f (%.1f%%), %d moves" % (sum(m[0] for m in ms) / len(ms),
                                                       100 * sum(m[1] for m in ms) / len(ms),
                                                       len(ms)) if ms else "")
        print("| %s | %s |" % (phase_name(lo, hi), " | ".join(cells)))
    print()
    for side in ("first", "second"):
        s = sides[side]
        end = sorted(s["end"])
        print("%s: first move %.0f ms on average; clock left at the end %.0f%% of the start "
              "(median %.0f%%, least %.0f%%); least left after a move %s ms; lost on time %d"
              % (names[side], sum(s["first"]) / max(len(s["first"]), 1),
                 100 * sum(end) / max(len(end), 1), 100 * end[len(end) // 2] if end else 0,
                 100 * end[0] if end else 0, "%.0f" % s["least"] if s["least"] is not None
                 else "-", s["time"]))
    return 0


if __name__ == "__main__":
    sys.exit(main())
