#!/usr/bin/env bash
# The layer check on two small trees: a clean one, with includes written in every form that points
# down, must pass; the faulty one must fail with each fault named once and nothing else reported.
set -u
root=$(cd "$(dirname "$0")/../.." && pwd)
data=$root/tests/data/layers
status=0

out=$(bash "$root/tools/check-layers.sh" "$data/clean" 2>&1)
rc=$?
if [ $rc -ne 0 ]; then
    echo "the clean tree was refused (status $rc):"
    echo "$out"
    status=1
fi

expected='extra/ has no place in the layers (add it to layers=)
loose.h lies in no layer folder
board/relative.cpp:1: #include "../search/search.h": board must not include search/ (search/search.h)
board/dotted.h:3: #include "./../movegen/movegen.h": board must not include movegen/ (movegen/movegen.h)
movegen/movegen.h:2: #include "evaluate/evaluate.h": movegen must not include evaluate/
evaluate/evaluate.h:2: #include <tablebase/probe.h>: evaluate must not include tablebase/
search/search.cpp:1: #include "../uci/missing.h": search must not include uci/ (uci/missing.h)
search/core_user.cpp:1: #include "engine/core.h": search must not include engine/
engine/core.h:1: #include "uci/uci.h": engine must not include uci/
uci/uci.cpp:1: #include "../../outside.h" reaches outside src/
evaluate/pair_a.h and evaluate/pair_b.h include each other
a ring of includes: search/ring_a.h -> search/ring_b.h -> search/ring_c.h -> search/ring_a.h'

out=$(bash "$root/tools/check-layers.sh" "$data/faults" 2>&1)
rc=$?
if [ $rc -ne 1 ]; then
    echo "the faulty tree gave status $rc, not 1"
    status=1
fi
if ! report=$(diff <(sort <<<"$expected") <(sort <<<"$out")); then
    echo "the faulty tree's report differs (< expected, > reported):"
    echo "$report"
    status=1
fi

[ $status -eq 0 ] && echo "check-layers: the clean tree passes and every fault is named"
exit $status
