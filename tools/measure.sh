#!/usr/bin/env bash
# Measures Quarn's speed, scaling and memory in one run and prints a Markdown table.
#   tools/measure.sh [engine] [reference engine]
# The reference (Debian's stockfish by default) is only run as an opponent for perft speed; without
# it the perft rows have no reference. Writes no file (scratch files go to $TMPDIR).
# Variables: ROUNDS=3 (fastest of so many runs), BENCH_DEPTH=13.
set -u
case ${1:-} in
-h | --help)
    sed -n '2,/^[^#]/{/^#/s/^# \{0,1\}//p}' "$0"
    exit 0
    ;;
esac
ENGINE=${1:-./quarn}
REF=${2:-$(command -v stockfish || echo /usr/games/stockfish)}
CORES=$(nproc)
[ -x "$ENGINE" ] || { echo "measure.sh needs $ENGINE: build it with make" >&2; exit 1; }

ms() { date +%s%3N; }

# Wall time of one engine process running the given commands through standard input.
run_ms() {
    local engine=$1; shift
    local t0 t1
    t0=$(ms)
    { for c in "$@"; do echo "$c"; done; echo quit; } | "$engine" >/dev/null 2>&1
    t1=$(ms)
    echo $((t1 - t0))
}

# Perft time without start-up: a perft 1 run of the same position is subtracted.
perft_ms() {
    local engine=$1 fen=$2 depth=$3 base full
    base=$(run_ms "$engine" "position fen $fen" "go perft 1")
    full=$(run_ms "$engine" "position fen $fen" "go perft $depth")
    echo $((full - base))
}

# The fastest of ROUNDS runs of each engine, the two taking turns so that a slow spell of the
# machine falls on both.
ROUNDS=${ROUNDS:-3}
fastest_of() { printf '%s\n' "$@" | sort -n | head -1; }

echo "Machine: $CORES cores, $(lscpu 2>/dev/null | sed -n 's/^Model name: *//p')"
echo
echo "| figure | value | command |"
echo "|---|---|---|"

PERFT_POSITIONS=(
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1|6"
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1|5"
    "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1|7"
)
for entry in "${PERFT_POSITIONS[@]}"; do
    fen=${entry%|*}
    depth=${entry#*|}
    ours=() theirs=()
    for _ in $(seq "$ROUNDS"); do
        ours+=("$(perft_ms "$ENGINE" "$fen" "$depth")")
        [ -x "$REF" ] && theirs+=("$(perft_ms "$REF" "$fen" "$depth")")
    done
    a=$(fastest_of "${ours[@]}")
    if [ -x "$REF" ]; then
        b=$(fastest_of "${theirs[@]}")
        ratio=$(awk -v a="$b" -v b="$a" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }')
        echo "| perft $depth of \`$fen\` | ${a} ms (reference ${b} ms, ${ratio}x) | \`go perft $depth\` |"
    else
        echo "| perft $depth of \`$fen\` | ${a} ms | \`go perft $depth\` |"
    fi
done

# Timings on shared machines wander, so each bench figure is the best of ROUNDS runs, the thread
# counts taking turns.
bench_nps() {
    "$ENGINE" "setoption name Threads value $1" "bench ${BENCH_DEPTH:-13}" 2>/dev/null | sed -n 's/^NPS: *//p'
}
THREADS=(1)
for t in 2 4 "$CORES"; do
    [ "$t" -le "$CORES" ] && [[ ! " ${THREADS[*]} " =~ " $t " ]] && THREADS+=("$t")
done
declare -A best
for _ in $(seq "$ROUNDS"); do
    for t in "${THREADS[@]}"; do
        n=$(bench_nps "$t")
        [ "${n:-0}" -gt "${best[$t]:-0}" ] && best[$t]=$n
    done
done
one=${best[1]}
echo "| bench nps, 1 thread | $one | \`bench\` |"
for t in "${THREADS[@]:1}"; do
    ratio=$(awk -v a="${best[$t]}" -v b="$one" -v t="$t" 'BEGIN { printf "%.2f", (b > 0 ? a / (b * t) : 0) }')
    echo "| bench nps, $t threads | ${best[$t]} (${ratio} x $t x one thread) | \`setoption name Threads value $t\`, \`bench\` |"
done

# What the machine itself allows: as many one-thread benches as cores, side by side in separate
# processes that share nothing, against one running alone.
solo=$(bench_nps 1)
for i in $(seq "$CORES"); do bench_nps 1 >"${TMPDIR:-/tmp}/quarn-ceiling.$i" & done
wait
together=$(cat "${TMPDIR:-/tmp}"/quarn-ceiling.* | awk '{ s += $1 } END { printf "%d", s / NR }')
rm -f "${TMPDIR:-/tmp}"/quarn-ceiling.*
ceiling=$(awk -v a="$together" -v b="$solo" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }')
echo "| machine ceiling, $CORES one-thread processes at once | $together per process (${ceiling} x one alone) | $CORES x \`bench\` |"

depth16=$("$ENGINE" "go depth 16" 2>/dev/null | grep '^info depth 16 ' | tail -1 | sed -n 's/.* time \([0-9]*\) .*/\1/p')
echo "| time to depth 16, start position | ${depth16} ms | \`go depth 16\` |"

# Start-up: mean and fastest of 20 runs, on all cores and, where taskset exists, on two.
startup() {
    local total=0 fastest= t0 t1
    for _ in $(seq 20); do
        t0=$(ms); "$@" quit; t1=$(ms)
        total=$((total + t1 - t0))
        if [ -z "$fastest" ] || [ $((t1 - t0)) -lt "$fastest" ]; then fastest=$((t1 - t0)); fi
    done
    echo "$((total / 20)) ms (mean of 20, fastest $fastest ms)"
}
echo "| start-up, \`quarn quit\`, $CORES cores | $(startup "$ENGINE") | \`quarn quit\` |"
if command -v taskset >/dev/null && [ "$CORES" -gt 2 ]; then
    echo "| start-up, \`quarn quit\`, 2 cores | $(startup taskset -c 0,1 "$ENGINE") | \`taskset -c 0,1 quarn quit\` |"
fi

if [ -x /usr/bin/time ]; then
    rss=$(/usr/bin/time -f %M "$ENGINE" "go depth 14" 2>&1 >/dev/null | tail -1)
    echo "| peak memory at defaults | $((rss / 1024)) MiB resident | \`go depth 14\` |"
fi
