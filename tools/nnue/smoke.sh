#!/bin/bash
# Smoke tests of the network tools, run by CTest:
#   smoke.sh datagen DATAGEN DIR         a tiny generation replays from its seed and games per
#                                        stream, a run cut in the middle of a game continues to
#                                        the same records, and so does one split over processes
#   smoke.sh trainer DATAGEN DIR ENGINE  the trainer reads a tiny run, trains one step and exports
#                                        a network file and its fixture, with CReLU, with SCReLU
#                                        and output buckets (version 3), and with king buckets
#                                        too (version 4); the engine loads each and evaluates as
#                                        the fixture says (exit 77, skipped, without Debian's
#                                        python3-torch)
set -eu
mode=$1 datagen=$2 dir=$3 engine=${4:-}
here=$(cd "$(dirname "$0")" && pwd)
data=$(cd "$here/../../tests/data" && pwd)
python=/usr/bin/python3
rm -rf "$dir"
mkdir -p "$dir"
fail() { echo "FAIL: $*" >&2; exit 1; }
gen() { "$datagen" --procs 2 --seed 3 --nodes 1000 "$@" 2>>"$dir/gen.log"; }

case $mode in
datagen)
    gen --out "$dir/whole" --positions 400
    gen --out "$dir/cut" --positions 200
    # A run killed while writing leaves part of a game behind; the next run drops it.
    head -c 45 /dev/urandom >>"$dir/cut/data-s3-p0.bin"
    gen --out "$dir/cut" --positions 400
    for f in "$dir"/whole/*.bin; do
        size=$(stat -c %s "$f")
        [ "$size" -gt 0 ] && [ $((size % 32)) -eq 0 ] || fail "$f: $size bytes"
        cmp "$f" "$dir/cut/$(basename "$f")" || fail "the resumed run differs: $(basename "$f")"
        cmp "${f%.bin}.progress" "$dir/cut/$(basename "${f%.bin}").progress" || fail "progress"
    done
    grep -q "^done: positions" "$dir/gen.log" || fail "no progress report"
    # The games per stream the last report names replay the run.
    counts=$(grep "^games per stream" "$dir/gen.log" | head -1 | sed 's/.*: //')
    "$datagen" --seed 3 --nodes 1000 --stream-games "$counts" --out "$dir/replay" 2>>"$dir/gen.log"
    for f in "$dir"/whole/*.bin; do cmp "$f" "$dir/replay/$(basename "$f")" || fail "replay"; done
    # Streams spread over machines make the files one run makes: GNU parallel runs one process
    # per stream here (over ssh, one per machine: docs/network.md), each with its first stream,
    # its share of the positions and the same folder; merging is having the files side by side.
    command -v parallel >/dev/null || fail "no GNU parallel (apt-get install parallel)"
    parallel --will-cite -j 2 "$datagen" --seed 3 --nodes 1000 --positions 200 --procs 1 \
        --first-stream {} --out "$dir/split" ::: 0 1 2>>"$dir/gen.log"
    for f in "$dir"/whole/*; do cmp "$f" "$dir/split/$(basename "$f")" || fail "split: $(basename "$f")"; done
    line=$(grep "^games per stream (replay with --first-stream 1 --stream-games): [0-9]*$" "$dir/gen.log") ||
        fail "a split run's replay line"
    # That line replays the stream it names, by itself.
    "$datagen" --seed 3 --nodes 1000 --first-stream 1 --stream-games "${line##*: }" \
        --out "$dir/split-replay" 2>>"$dir/gen.log"
    cmp "$dir/whole/data-s3-p1.bin" "$dir/split-replay/data-s3-p1.bin" || fail "split replay"
    # Played by the built-in network instead: other games, still replayable records.
    gen --out "$dir/net" --positions 200 --network embedded
    cmp -s "$dir/net/data-s3-p0.bin" "$dir/whole/data-s3-p0.bin" && fail "the network played the same games"
    # Chess960 starts: other games again, and the same ones from the same seed.
    gen --out "$dir/c960" --positions 200 --chess960 100
    gen --out "$dir/c960-again" --positions 200 --chess960 100
    cmp -s "$dir/c960/data-s3-p0.bin" "$dir/whole/data-s3-p0.bin" && fail "Chess960 starts played the standard games"
    cmp "$dir/c960/data-s3-p0.bin" "$dir/c960-again/data-s3-p0.bin" || fail "Chess960 games do not replay"
    # Bad settings are refused before anything is written: files that are no regular files (a
    # FIFO, standard input held open as one, a folder of tables with a FIFO among them) and
    # table paths without tables among them, at once rather than after a wait on the FIFO.
    mkfifo "$dir/fifo"
    mkdir "$dir/tables-fifo"
    mkfifo "$dir/tables-fifo/KQvK.rtbw"
    exec 3<>"$dir/fifo" # a writer that never writes: a read of the FIFO would wait for ever
    for bad in "--nodes 5x" "--procs 0" "--stream-games 3,,4" "--minutes -1" "--network $dir/none" \
        "--chess960 101" "--network $dir/fifo" "--network /dev/stdin" "--syzygy /nonexistent" \
        "--syzygy $dir/gen.log" "--syzygy $dir/tables-fifo" "--nodes 0" "--bogus 1" \
        "--syzygy $data/syzygy-damaged" "--syzygy $data/syzygy-damaged:$data/syzygy" \
        "--first-stream 65536" "--first-stream -1"; do
        status=0
        # shellcheck disable=SC2086
        timeout 60 "$datagen" --out "$dir/bad" $bad 2>>"$dir/gen.log" <&3 || status=$?
        [ "$status" -ne 0 ] || fail "accepted $bad"
        [ "$status" -ne 124 ] || fail "blocked on $bad"
        [ "$status" -lt 128 ] || fail "crashed ($status) on $bad"
    done
    exec 3>&-
    grep -q "^datagen: --syzygy /nonexistent refused: no Syzygy tables found there" "$dir/gen.log" ||
        fail "no word on a path without tables"
    grep -q "tables-fifo/KQvK.rtbw is a pipe or FIFO" "$dir/gen.log" || fail "no word on the FIFO"
    [ ! -e "$dir/bad" ] || fail "a refused run made its --out folder"
    # Settings that are no settings: the reason on a line of its own, then the usage, exit 2.
    for reason in "--procs 0 refused: 1 to 256" "--nodes 0 refused: 1 or more" "unknown option --bogus"; do
        grep -A1 -x "datagen: $reason" "$dir/gen.log" | grep -q "^usage: " || fail "no reason: $reason"
    done
    status=0
    "$datagen" --out "$dir/bad" --bogus 1 2>/dev/null || status=$?
    [ "$status" -eq 2 ] || fail "an unknown flag exits $status"
    # A damaged table is named by the check the engine makes, before the library can crash on it.
    grep -q "^datagen: --syzygy $data/syzygy-damaged refused: $data/syzygy-damaged/KQvK.rtbw: not a sound table" \
        "$dir/gen.log" || fail "no word on a damaged table"
    # A full disk while the progress is written (its temporary file is /dev/full): the reason is
    # named, the temporary file goes, the records stop at the progress count (none), and the run
    # fails without a word of success.
    mkdir "$dir/full"
    ln -s /dev/full "$dir/full/data-s3-p0.progress.tmp"
    status=0
    "$datagen" --seed 3 --nodes 1000 --stream-games 2 --out "$dir/full" 2>"$dir/full.log" || status=$?
    [ "$status" -eq 1 ] || fail "a full disk exits $status"
    grep -q "^datagen: cannot write $dir/full/data-s3-p0.progress: No space left on device" \
        "$dir/full.log" || fail "no reason for the failed write"
    [ ! -e "$dir/full/data-s3-p0.progress.tmp" ] && [ ! -L "$dir/full/data-s3-p0.progress.tmp" ] ||
        fail "the temporary file stayed"
    [ "$(stat -c %s "$dir/full/data-s3-p0.bin")" -eq 0 ] || fail "records past the progress count"
    grep -q -e "^done" -e "replay with" "$dir/full.log" && fail "a failed run claims success"
    if $python -c "import numpy" 2>/dev/null; then
        $python "$here/train.py" check "$dir/whole" || fail "records do not decode"
    fi
    ;;
trainer)
    $python -c "import torch, numpy, matplotlib" 2>/dev/null || { echo "no python3-torch: skipped"; exit 77; }
    [ -x "$engine" ] || fail "no engine: $engine"
    gen --out "$dir/data" --positions 300
    # Three shapes: the old one, a small one with output buckets, and that with king buckets.
    for case in "crelu 256 1 none" "screlu 64 4 none" "screlu 64 4 four"; do
        set -- $case
        activation=$1 hidden=$2 buckets=$3 kings=$4
        name=$activation-$kings out=$dir/train-$activation-$kings net_dir=$dir/net-$activation-$kings
        # (Mirrored boards have the same inputs with king buckets.)
        $python "$here/train.py" train --data "$dir/data" --out "$out" --epochs 1 --max-steps 1 \
            --batch 256 --threads 2 --activation $activation --hidden $hidden --buckets $buckets \
            --king-buckets $kings $([ $kings = none ] && echo --mirror)
        [ -s "$out/last.pt" ] && [ -s "$out/loss.png" ] || fail "$name: no checkpoint or plot"
        $python "$here/train.py" export --checkpoint "$out/last.pt" --net-dir "$net_dir" \
            --fixture "$net_dir/reference.txt" >"$dir/export.out"
        net=$(head -1 "$dir/export.out")
        # Version 3 states the shape: hidden, buckets and activation; version 4 the king buckets
        # and their layout (the "four" one: a1-b1, c1-d1, rank 2, the rest) too.
        act=$([ $activation = screlu ] && echo 1 || echo 0)
        if [ $kings = none ]; then
            size=$((32 + 2 * 768 * hidden + 2 * hidden + buckets * (4 * hidden + 4)))
            expected="3 1 768 $hidden $buckets $act 0"
        else
            size=$((64 + 2 * 768 * 4 * hidden + 2 * hidden + buckets * (4 * hidden + 4)))
            expected="4 2 768 $hidden $buckets $act 4 0 0 1 1 2 2 2 2$(printf ' 3%.0s' $(seq 24))"
        fi
        [ "$(stat -c %s "$net")" -eq $size ] || fail "$net size"
        case $(basename "$net") in
        quarn-$(sha256sum "$net" | cut -c1-12).nnue) ;;
        *) fail "$net is not named by its hash" ;;
        esac
        header="$(od -An -tu4 -w28 -j4 -N28 "$net" | tr -s ' ' | sed 's/^ //')"
        [ $kings = none ] || header="$header $(od -An -tu1 -w32 -j32 -N32 "$net" | tr -s ' ' | sed 's/^ //')"
        [ "$header" = "$expected" ] || fail "$name: header $header"
        [ "$(wc -l <"$net_dir/reference.txt")" -ge 50 ] || fail "short fixture"
        # The evaluation command and the fixture agree.
        line=$(sed -n 3p "$net_dir/reference.txt")
        [ "$($python "$here/train.py" eval --net "$net" "${line% *}")" = "$line" ] ||
            fail "$name eval: $line"
        # So does the engine, loading the file, on the fixture's first 40 positions (middlegames,
        # which no designed ending takes over): "d" shows the network's evaluation in pawns.
        head -40 "$net_dir/reference.txt" >"$dir/want.txt"
        {
            echo "setoption name EvalFile value $net"
            sed 's/ [^ ]*$//; s/^/position fen /; s/$/\nd/' "$dir/want.txt"
            echo quit
        } | "$engine" >"$dir/engine.out"
        grep -q "refused" "$dir/engine.out" && fail "$name: the engine refused $net"
        awk '/ NNUE \(/ { for (i = 2; $i != "NNUE"; i++);
                          v = $(i - 1) * 100; print int(v < 0 ? v - 0.5 : v + 0.5) }' \
            "$dir/engine.out" >"$dir/got.txt"
        sed 's/.* //' "$dir/want.txt" | cmp -s - "$dir/got.txt" ||
            fail "$name: the engine's evaluations ($dir/got.txt) differ from the trainer's ($dir/want.txt)"
    done
    # Mirrored boards add nothing to mirrored king buckets: refused before training.
    if $python "$here/train.py" train --data "$dir/data" --out "$dir/bad" --king-buckets four --mirror 2>/dev/null; then
        fail "trained king buckets with --mirror"
    fi
    # Exporting over a fixture says what it replaced and what to change.
    $python "$here/train.py" export --checkpoint "$dir/train-crelu-none/last.pt" --net-dir "$dir/net-crelu-none" \
        --fixture "$dir/net-crelu-none/reference.txt" >/dev/null 2>"$dir/export.err"
    grep -q "replaced .*QUARN_NETWORK" "$dir/export.err" || fail "the export did not say what it replaced"
    # A shape the engine would refuse is refused before training.
    if $python "$here/train.py" train --data "$dir/data" --out "$dir/bad" --hidden 100 2>/dev/null; then
        fail "trained a hidden size off the kernels' step"
    fi
    # A checkpoint keeps its activation: exporting it as the other one is refused.
    if $python "$here/train.py" export --checkpoint "$dir/train-screlu-none/last.pt" --activation crelu \
        --net-dir "$dir/net-wrong" >/dev/null 2>&1; then
        fail "an SCReLU checkpoint exported as CReLU"
    fi
    # And its king buckets.
    if $python "$here/train.py" export --checkpoint "$dir/train-screlu-four/last.pt" --king-buckets eight \
        --net-dir "$dir/net-wrong" >/dev/null 2>&1; then
        fail "a checkpoint with four king buckets exported with eight"
    fi
    ;;
*)
    fail "unknown mode $mode"
    ;;
esac
echo ok
