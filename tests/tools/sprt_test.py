#!/usr/bin/python3
"""The sequential tester (tools/sprt.py): its log-likelihood ratio of pentanomial counts is the
one a direct maximisation of both likelihoods gives (a pattern search over the distributions
with each hypothesis's mean, nothing shared with the tester's Lagrange root), a pair scores its
two games from the tested engine's side, the test stops at its bounds and its cap, and a test
stopped by SIGTERM resumes with every pair counted once, its games and record lines whole, and
with the adjudication it began with; the
queue (tools/sprt_queue.py) runs what has not decided, with the base options on both sides.

Usage: sprt_test.py ENGINE"""
import json
import math
import os
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
TOOLS = os.path.join(HERE, "..", "..", "tools")
sys.dont_write_bytecode = True  # nothing left in the source tree
sys.path.insert(0, TOOLS)

from sprt import decision, elo_estimate, llr, pair_outcome  # noqa: E402
from quarnlib.games import ADJUDICATION  # noqa: E402

# A reply that must come: the shared bound of the tests (tests/support/uci_text.h).
REPLY_S = 120
SCORES = (0.0, 0.25, 0.5, 0.75, 1.0)

failures = 0


def check(name, ok, detail=""):
    global failures
    failures += 0 if ok else 1
    print(("ok   " if ok else "FAIL ") + name + ("" if ok else ": %s" % detail))


def max_log_likelihood(counts, s):
    """The greatest log-likelihood of `counts` over the distributions q of the five pair scores
    whose mean is s: q1..q3 are free, q4 and q0 follow from the mean and the sum, and a pattern
    search (steps halved when no move gains) climbs the concave likelihood."""
    def value(mid):
        q4 = s - sum(a * q for a, q in zip(SCORES[1:4], mid))
        q = [1 - sum(mid) - q4] + list(mid) + [q4]
        if min(q) <= 0:
            return -math.inf
        return sum(n * math.log(p) for n, p in zip(counts, q))

    mid, step = [0.2, 0.2, 0.2], 0.1
    best = value(mid)
    while step > 1e-13:
        moved = False
        for i in range(3):
            for sign in (1, -1):
                trial = list(mid)
                trial[i] += sign * step
                v = value(trial)
                if v > best:
                    mid, best, moved = trial, v, True
        if not moved:
            step /= 2
    return best


def direct_llr(penta, elo0, elo1):
    counts = [n if n > 0 else 1e-3 for n in penta]  # empty outcomes count 0.001, as stated
    score = lambda elo: 1 / (1 + 10 ** (-elo / 400))
    return max_log_likelihood(counts, score(elo1)) - max_log_likelihood(counts, score(elo0))


def statistics_cases():
    # (pentanomial, elo0, elo1): level, ahead, behind, lopsided, an empty cell, a narrow band.
    for penta, elo0, elo1 in (([10, 20, 40, 20, 10], 0, 5), ([5, 30, 100, 60, 25], -5, 5),
                              ([30, 60, 90, 40, 10], 0, 10), ([0, 1, 4, 30, 100], 0, 10),
                              ([0, 10, 50, 30, 10], -3, 1), ([300, 900, 2100, 1000, 320], 0, 2)):
        got, want = llr(penta, elo0, elo1), direct_llr(penta, elo0, elo1)
        check("llr: %s at [%g, %g] is %.6f" % (penta, elo0, elo1, want),
              abs(got - want) < 1e-6 * max(1, abs(want)), got)
    check("llr: even counts between bounds even about 0 give 0",
          abs(llr([7, 11, 30, 11, 7], -5, 5)) < 1e-9, llr([7, 11, 30, 11, 7], -5, 5))

    # (first engine white: result, first engine black: result, pentanomial cell)
    for white, black, cell in (("1-0", "0-1", 4), ("1-0", "1/2-1/2", 3), ("1-0", "1-0", 2),
                               ("1/2-1/2", "1/2-1/2", 2), ("0-1", "0-1", 2),
                               ("1/2-1/2", "1-0", 1), ("0-1", "1/2-1/2", 1), ("0-1", "1-0", 0)):
        check("pair: %s then %s (colours swapped) is cell %d" % (white, black, cell),
              pair_outcome(white, black) == cell, pair_outcome(white, black))

    upper = math.log(0.95 / 0.05)
    # (LLR, games, cap, decision)
    for value, games, cap, want in ((upper, 10, 100, "H1"), (upper - 1e-9, 10, 100, None),
                                    (-upper, 10, 100, "H0"), (-upper + 1e-9, 10, 100, None),
                                    (0.0, 100, 100, "capped"), (0.0, 98, 100, None),
                                    (3.0, 100, 100, "H1")):
        got = decision(value, games, cap)
        check("decision: LLR %.10g after %d of %d games: %s" % (value, games, cap, want),
              got == want, got)

    elo, lo, hi = elo_estimate([1, 2, 3, 4, 5])  # mean score 2/3
    check("elo: a mean of 2/3 is +120, inside its interval",
          abs(elo - 400 * math.log10(2)) < 1e-9 and lo < elo < hi, (elo, lo, hi))


def run_sprt(args, state, results):
    return [sys.executable, os.path.join(TOOLS, "sprt.py"), "--name", "resume", "--state", state,
            "--results", results] + args


def resume_cases(engine, folder):
    state, results = os.path.join(folder, "state.json"), os.path.join(folder, "sprt.jsonl")
    games = ["--nodes", "1500", "--max-plies", "30", "--concurrency", "3", "--quarn-path", engine]
    first = subprocess.Popen(run_sprt(["--first", engine, "--second", engine, "--max-games", "400",
                                       "--elo0", "0", "--elo1", "5", "--adjudicate"] + games,
                                      state, results),
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    deadline = time.monotonic() + REPLY_S
    pairs = 0
    while time.monotonic() < deadline and first.poll() is None and pairs < 3:
        time.sleep(0.2)
        try:
            with open(state) as f:
                pairs = sum(json.load(f)["penta"])
        except (OSError, ValueError):
            pass
    first.send_signal(signal.SIGTERM)
    first.wait(REPLY_S)
    with open(state) as f:
        stopped = json.load(f)
    lines = open(results).read().splitlines() if os.path.exists(results) else []
    done = sum(stopped["penta"])
    check("stop: SIGTERM after some pairs records the test as stopped",
          len(lines) == 1 and json.loads(lines[0])["result"] == "stopped" and done >= 3 and
          json.loads(lines[0])["pairs"] == done, (lines, done))
    check("stop: the state's pairs are the ones counted or left in play",
          done + len(stopped["open_pairs"]) == stopped["next_pair"] and
          sum(stopped["wdl"]) == 2 * done, stopped)

    again = subprocess.run(run_sprt(["--first", engine, "--second", engine, "--elo0", "0",
                                     "--elo1", "5"] + games, state, results),
                           capture_output=True, text=True, timeout=REPLY_S)
    check("resume: a state that exists is not started afresh",
          again.returncode != 0 and "--resume" in again.stderr, again.stderr)

    cap = 2 * (stopped["next_pair"] + 2)
    resumed = subprocess.run(run_sprt(["--resume", "--max-games", str(cap)] + games, state,
                                      results), capture_output=True, text=True,
                             timeout=10 * REPLY_S)
    with open(state) as f:
        end = json.load(f)
    lines = [json.loads(line) for line in open(results).read().splitlines()]
    check("resume: it goes on to the cap, each pair counted once",
          resumed.returncode == 0 and sum(end["penta"]) == cap // 2 and
          end["next_pair"] == cap // 2 and end["open_pairs"] == [] and
          sum(end["wdl"]) == cap and end["sessions"] == 2, (resumed.stdout[-300:], end))
    check("resume: its record line follows the stopped one, capped, from the same test",
          [l["result"] for l in lines] == ["stopped", "capped"] and lines[1]["games"] == cap and
          lines[1]["pentanomial"] == end["penta"] and lines[1]["first"] == lines[0]["first"],
          lines)
    check("resume: adjudication asked at the start holds after a resume without the flag",
          end.get("adjudication") == ADJUDICATION._asdict() and
          lines[1].get("adjudication") == ADJUDICATION._asdict(), (end, lines[1]))


def queue_cases(folder):
    """The queue runs what has not decided: base options go to both sides, a test with a state
    resumes from it, a decided record line ends a test for good, and the file is read again
    before each test."""
    import sprt_queue
    results = os.path.join(folder, "queue-results.jsonl")
    with open(results, "w") as f:
        f.write(json.dumps({"name": "done", "result": "H0"}) + "\n")
        f.write(json.dumps({"name": "stopped", "result": "stopped"}) + "\n")
    check("queue: decided names", sprt_queue.decided(results) == {"done"},
          sprt_queue.decided(results))
    queue = {"engine": "e", "tc": "8+0.08", "base": ["a=1"], "adjudicate": True,
             "tests": [{"name": "t", "first_opt": ["b=2"], "elo1": 10}]}

    class Args:
        concurrency = 3
    Args.results = results
    state = os.path.join(folder, "t.json")
    cmd = sprt_queue.command("/x/quarn", queue, queue["tests"][0], state, Args)
    pairs = list(zip(cmd, cmd[1:]))
    check("queue: new test", ("--first-opt", "a=1") in pairs and ("--first-opt", "b=2") in pairs
          and ("--second-opt", "a=1") in pairs and ("--second-opt", "b=2") not in pairs and
          ("--elo1", "10") in pairs and ("--tc", "8+0.08") in pairs and "--resume" not in cmd
          and "--adjudicate" in cmd, cmd)
    open(state, "w").close()
    cmd = sprt_queue.command("/x/quarn", queue, queue["tests"][0], state, Args)
    check("queue: resumed test, with the settings of its state",
          "--resume" in cmd and "--first-opt" not in cmd and "--adjudicate" not in cmd, cmd)
    # The file is read again for each test: one put first while another ran comes next.
    queue_file = os.path.join(folder, "queue.json")
    queue["tests"] = [{"name": "done"}, {"name": "t"}]
    with open(queue_file, "w") as f:
        json.dump(queue, f)
    check("queue: next test", sprt_queue.next_test(queue_file, results)[1]["name"] == "t")
    queue["tests"].insert(1, {"name": "new"})
    queue["base"].append("c=3")
    with open(queue_file, "w") as f:
        json.dump(queue, f)
    again, test = sprt_queue.next_test(queue_file, results)
    check("queue: read again", test["name"] == "new" and again["base"] == ["a=1", "c=3"], again)
    queue["tests"] = [{"name": "done"}]
    with open(queue_file, "w") as f:
        json.dump(queue, f)
    check("queue: all decided", sprt_queue.next_test(queue_file, results)[1] is None)

    # --list: a decision with its games and Elo (the last decided line), a begun test's games
    # and LLR from its state, and the rest waiting.
    with open(results, "a") as f:
        f.write(json.dumps({"name": "done", "result": "H1", "games": 900, "elo": 12.4,
                            "elo_low": 2.2, "elo_high": 22.6}) + "\n")
    with open(os.path.join(folder, "begun.json"), "w") as f:
        json.dump({"penta": [1, 2, 3, 2, 1], "elo0": 0, "elo1": 5}, f)
    got = sprt_queue.standing({"tests": [{"name": "done"}, {"name": "begun"}, {"name": "new"}]},
                              results, folder)
    expected = ["done H1 after 900 games, Elo +12 [+2, +23]",
                "begun running or stopped at 18 games, LLR %.2f" % llr([1, 2, 3, 2, 1], 0, 5),
                "new waiting"]
    check("queue: the list says each test's standing", [" ".join(l.split()) for l in got] ==
          expected, got)


def main():
    statistics_cases()
    with tempfile.TemporaryDirectory() as folder:
        queue_cases(folder)
    with tempfile.TemporaryDirectory() as folder:
        resume_cases(os.path.abspath(sys.argv[1]), folder)
    print("%d failed" % failures)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
