#!/usr/bin/env python3
"""Runs the queued sequential tests one after another, each until it decides.

The queue is a JSON file in the repository (default tools/results/sprt/queue.json):

    {"engine": "build/tune/quarn",            the build both sides play (a tuning build,
                                              whose search values are options)
     "tc": "8+0.08", "elo0": 0, "elo1": 5,    defaults for every test (and "max_games", the cap,
     "adjudicate": true,                      and "adjudicate", sprt.py's --adjudicate)
     "base": ["corr_pawn_weight=100"],        options both sides take (the kept features)
     "tests": [{"name": "iir-4", "description": "...", "first_opt": ["iir_depth=4"],
                "second_opt": [], "tc": "...", "elo0": 0, "elo1": 5}, ...]}

The engine (make tune builds it first) is copied under build/sprt/ before a test starts (a
rebuild while the queue runs changes nothing under it), and its commit is recorded with the test.
A test that resumes plays on with the build of the commit it began at: its copy, or on another
machine one built from that commit's tree, so that features kept since cannot change it halfway.
A test whose name has a decided line (H0, H1 or capped) in the record is done; the first one
that has not is run by tools/sprt.py, its state kept beside the queue (tools/results/sprt/
NAME.json), so that a stopped queue goes on from it, on this machine or on another once the
state is committed. The queue is read again before each test, so tests and base options added
while one runs count from the next. Ctrl-C or a kill stops the queue with the running test's
state saved.
"""
import argparse
import json
import os
import shutil
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, ".."))
sys.path.insert(0, HERE)

from quarnlib.cli import parser  # noqa: E402
from sprt import llr  # noqa: E402


def decisions(results):
    """The decided record line (H0, H1 or capped) of each test that has one, by name."""
    found = {}
    if os.path.exists(results):
        with open(results) as f:
            for line in f:
                line = line.strip()
                if line:
                    r = json.loads(line)
                    if r.get("result") in ("H0", "H1", "capped"):
                        found[r["name"]] = r
    return found


def decided(results):
    """The names of the tests that have decided, from the record."""
    return set(decisions(results))


def standing(queue, results, folder):
    """One line per test of the queue: its decision with games and Elo, the games and LLR of its
    state where it has begun, or that it waits."""
    done = decisions(results)
    lines = []
    for test in queue["tests"]:
        name, state = test["name"], os.path.join(folder, test["name"] + ".json")
        if name in done:
            r = done[name]
            says = "%s after %d games, Elo %+.0f [%+.0f, %+.0f]" % (
                r["result"], r["games"], r["elo"], r["elo_low"], r["elo_high"])
        elif os.path.exists(state):
            with open(state) as f:
                s = json.load(f)
            penta = s.get("penta", [0] * 5)
            says = "running or stopped at %d games, LLR %.2f" % (
                2 * sum(penta), llr(penta, s["elo0"], s["elo1"]))
        else:
            says = "waiting"
        lines.append("%-32s %s" % (name, says))
    return lines


def pinned(queue):
    """A copy of the queue's engine under build/sprt/, named by the commit it was built at, so
    that a rebuild while the queue runs does not change the engine under a running test."""
    engine = os.path.join(ROOT, queue["engine"])
    # Built first, so that the copy is the tree's own build and its commit says what it is.
    if queue["engine"] == "build/tune/quarn" and subprocess.call(["make", "-C", ROOT, "tune"]):
        raise SystemExit("make tune failed")
    if not os.path.exists(engine):
        raise SystemExit("no %s: build it with make tune" % queue["engine"])
    commit = subprocess.run(["git", "-C", ROOT, "rev-parse", "--short", "HEAD"],
                            capture_output=True, text=True).stdout.strip() or "unknown"
    copy = os.path.join(ROOT, "build", "sprt", "engine-%s" % commit, os.path.basename(engine))
    if not os.path.exists(copy):
        os.makedirs(os.path.dirname(copy), exist_ok=True)
        shutil.copy2(engine, copy)
    return copy


def short_of(commit):
    """The commit's short name, as the copies under build/sprt/ carry it ("" if unknown)."""
    if not commit or commit.endswith("-dirty"):
        return ""
    return subprocess.run(["git", "-C", ROOT, "rev-parse", "--short", commit],
                          capture_output=True, text=True).stdout.strip()


def engine_at(commit, queue):
    """The queue's engine as built at `commit`, for a test that resumes: its games go on with the
    build they began with, whatever was kept or changed since. The copy under build/sprt/ made
    when the test began, or (on another machine) one built now from that commit's tree."""
    short = short_of(commit)
    if not short:
        raise SystemExit("commit %s is not in this repository" % commit)
    name = os.path.basename(queue["engine"])
    copy = os.path.join(ROOT, "build", "sprt", "engine-%s" % short, name)
    if os.path.exists(copy):
        return copy
    if queue["engine"] != "build/tune/quarn":
        raise SystemExit("no %s: only the tuning build can be built again by commit" % copy)
    tree = os.path.join(ROOT, "build", "sprt", "tree-%s" % short)
    shutil.rmtree(tree, ignore_errors=True)
    os.makedirs(tree)
    print("building the tuning engine of %s in %s" % (short, tree), flush=True)
    archive = subprocess.Popen(["git", "-C", ROOT, "archive", commit], stdout=subprocess.PIPE)
    unpacked = subprocess.call(["tar", "-x", "-C", tree], stdin=archive.stdout)
    if archive.wait() or unpacked or subprocess.call(["make", "-C", tree, "tune"]):
        raise SystemExit("cannot build the tuning engine of %s" % short)
    os.makedirs(os.path.dirname(copy), exist_ok=True)
    shutil.copy2(os.path.join(tree, "build", "tune", name), copy)
    shutil.rmtree(tree)
    return copy


def test_engine(queue, state):
    """The engine a test plays: for a new one the tree's build now, for a resumed one the build
    of the commit it began at (a build from uncommitted sources has no commit to go back to:
    its copy, where it still is, else the tree's build now, said aloud)."""
    if not os.path.exists(state):
        return pinned(queue)
    with open(state) as f:
        commit = json.load(f)["first"]["commit"] or ""
    if commit and not commit.endswith("-dirty"):
        return engine_at(commit, queue)
    print("note: the test began with an uncommitted build (%s): it goes on with today's"
          % (commit or "no commit"), flush=True)
    return pinned(queue)


def next_test(queue_file, results):
    """The queue as the file says now and its first test without a decided record line (None
    when every one has one)."""
    with open(queue_file) as f:
        queue = json.load(f)
    done = decided(results)
    waiting = [t for t in queue["tests"] if t["name"] not in done]
    return queue, waiting[0] if waiting else None


def command(engine, queue, test, state, args):
    """The tools/sprt.py command line of one test of the queue."""
    cmd = [sys.executable, os.path.join(HERE, "sprt.py"), "--name", test["name"],
           "--state", state, "--results", args.results]
    if os.path.exists(state):
        # The copy of a commit's build says its commit by its place, not by the tree around it.
        try:
            with open(state) as f:
                began = json.load(f)["first"]["commit"] or ""
        except (ValueError, KeyError, TypeError):
            began = ""  # sprt.py says what is wrong with the state
        short = short_of(began)
        if short and engine == os.path.join(ROOT, "build", "sprt", "engine-%s" % short,
                                            os.path.basename(engine)):
            cmd += ["--first-commit", began, "--second-commit", began]
        return cmd + ["--resume", "--first", engine, "--second", engine] + \
            (["--concurrency", str(args.concurrency)] if args.concurrency else [])
    cmd += ["--description", test.get("description", ""), "--first", engine, "--second", engine,
            "--tc", str(test.get("tc", queue.get("tc", "8+0.08"))),
            "--elo0", str(test.get("elo0", queue.get("elo0", 0))),
            "--elo1", str(test.get("elo1", queue.get("elo1", 5)))]
    for opt in queue.get("base", []) + test.get("first_opt", []):
        cmd += ["--first-opt", opt]
    for opt in queue.get("base", []) + test.get("second_opt", []):
        cmd += ["--second-opt", opt]
    if "max_games" in test or "max_games" in queue:
        cmd += ["--max-games", str(test.get("max_games", queue.get("max_games")))]
    if test.get("adjudicate", queue.get("adjudicate", False)):
        cmd += ["--adjudicate"]
    if args.concurrency:
        cmd += ["--concurrency", str(args.concurrency)]
    return cmd


def main():
    args_parser = parser(__doc__)
    args_parser.add_argument("--queue", default=os.path.join(HERE, "results", "sprt", "queue.json"))
    args_parser.add_argument("--results", default=os.path.join(HERE, "results", "sprt.jsonl"))
    args_parser.add_argument("--concurrency", type=int, default=0,
                        help="games at once (default: tools/sprt.py's, all cores but two)")
    args_parser.add_argument("--list", action="store_true", help="print the queue's state and stop")
    args = args_parser.parse_args()
    folder = os.path.dirname(os.path.abspath(args.queue))
    if args.list:
        with open(args.queue) as f:
            print("\n".join(standing(json.load(f), args.results, folder)))
        return 0
    # The queue is read again before each test: tests added and features kept (the base) while
    # one runs count from the next.
    while True:
        queue, test = next_test(args.queue, args.results)
        if test is None:
            return 0
        state = os.path.join(folder, test["name"] + ".json")
        status = subprocess.call(command(test_engine(queue, state), queue, test, state, args))
        if status != 0:
            return status
        if test["name"] not in decided(args.results):
            return 1  # ended without a decision: stop rather than run it again at once


if __name__ == "__main__":
    sys.exit(main())
