#!/usr/bin/python3
"""tools/spsa.py's state: a run stopped after any iteration and resumed from its file ends where
an unbroken one does; the schedule's last perturbation is c_end; values stay within bounds
whatever the score; --signal finds the one value whose sign the score follows; the values handed to a check match are each value's own, averaged over the
last iterations asked for; and the release build offers no value to tune.

Usage: spsa_test.py ENGINE"""
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tools"))

import spsa  # noqa: E402

OPTIONS = {"razor_margin": (150, 0, 600), "rfp_depth": (8, 2, 14)}
# A fixed score per iteration: wins, draws, losses of the "+" engine.
RESULTS = [(3, 1, 0), (0, 2, 2), (1, 0, 3), (4, 0, 0), (0, 4, 0)]


def fresh():
    return spsa.new_state(OPTIONS, list(OPTIONS), len(RESULTS), 2, "1+0.01", seed=5)


def step(state):
    signs, cks, plus, minus, _ = spsa.perturbation(state)
    for name, p in state["params"].items():
        assert p["min"] <= plus[name] <= p["max"] and p["min"] <= minus[name] <= p["max"]
    spsa.update(state, signs, cks, *RESULTS[state["iteration"]], {"time": 0})


def main():
    failures, checks = [], [0]

    def check(ok, what):
        checks[0] += 1
        if not ok:
            failures.append(what)
            print("FAIL: " + what)

    unbroken = fresh()
    while unbroken["iteration"] < unbroken["iterations"]:
        step(unbroken)
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "state.json")
        for stop_after in range(len(RESULTS)):
            state = fresh()
            for _ in range(stop_after):
                step(state)
            spsa.save_state(path, state)
            state = spsa.load_state(path)
            while state["iteration"] < state["iterations"]:
                step(state)
                spsa.save_state(path, state)
                state = spsa.load_state(path)
            check(state == unbroken, "resumed after iteration %d differs" % stop_after)

    # The last iteration perturbs by c_end, a twentieth of the range.
    last = fresh()
    last["iteration"] = last["iterations"] - 1
    _, cks, _, _, _ = spsa.perturbation(last)
    check(abs(cks["razor_margin"] - 30) < 1e-9, "last c_k %r, not 30" % cks["razor_margin"])

    # A score far beyond any iteration's holds the values within their bounds.
    wild = fresh()
    signs, cks, _, _, _ = spsa.perturbation(wild)
    spsa.update(wild, signs, cks, 10**6, 0, 0, {})
    for name, p in wild["params"].items():
        check(p["min"] <= p["value"] <= p["max"], "%s out of bounds: %r" % (name, p["value"]))

    # A score that follows rfp_depth's sign alone: its z grows with the run, razor_margin's
    # stays at chance level (its signs agree with rfp_depth's about half the time).
    follows = spsa.new_state(OPTIONS, list(OPTIONS), 200, 2, "1+0.01", seed=5)
    while follows["iteration"] < follows["iterations"]:
        signs, cks, _, _, _ = spsa.perturbation(follows)
        up = signs["rfp_depth"] > 0
        spsa.update(follows, signs, cks, 2 if up else 0, 2, 0 if up else 2, {})
    z, used = spsa.signal(follows)
    z = dict(z)
    check(used == 200 and abs(z["rfp_depth"] - 200 ** 0.5) < 1e-9,
          "rfp_depth's z %r over %d iterations" % (z["rfp_depth"], used))
    check(abs(z["razor_margin"]) < 3, "razor_margin's z %r, by chance" % z["razor_margin"])
    check(spsa.signal(fresh()) == ([("razor_margin", 0.0), ("rfp_depth", 0.0)], 0),
          "a run without scores")

    # The values a check match gets: each value's own column, averaged over the last N.
    ran = fresh()
    ran["history"] = [[0, 150.0, 8.0], [1, 160.0, 7.0], [2, 171.0, 6.2]]
    check(spsa.rounded(ran, 2) == [("razor_margin", 166), ("rfp_depth", 7)],
          "averaged values %r" % spsa.rounded(ran, 2))
    check(spsa.rounded(ran, 10) == [("razor_margin", 160), ("rfp_depth", 7)],
          "averaged over more than the run %r" % spsa.rounded(ran, 10))

    # The release build: spin options, none of them a search value.
    out = subprocess.run([sys.argv[1]], input="uci\nquit\n", capture_output=True, text=True,
                         timeout=60).stdout.splitlines()
    spins = spsa.spin_options(out)
    check(spins.get("Threads", (0,))[0] == 1, "no Threads spin in %r" % spins)
    check(not [n for n in spins if spsa.SEARCH_VALUE.match(n)], "release build offers values")

    print("%d passed, %d failed" % (checks[0] - len(failures), len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
