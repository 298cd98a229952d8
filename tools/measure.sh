#!/usr/bin/env bash
# Measures Quarn's speed, scaling and memory in one run and prints a Markdown table.
#   tools/measure.sh [engine] [reference engine]
# The reference (Debian's stockfish by default) is only run as an opponent for perft speed.
set -u
ENGINE=${1:-./quarn}
REF=${2:-$(command -v stockfish || echo /usr/games/stockfish)}
CORES=$(nproc)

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
    ours=$(perft_ms "$ENGINE" "$fen" "$depth")
    if [ -x "$REF" ]; then
        theirs=$(perft_ms "$REF" "$fen" "$depth")
        ratio=$(awk -v a="$theirs" -v b="$ours" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }')
        echo "| perft $depth of \`$fen\` | ${ours} ms (reference ${theirs} ms, ${ratio}x) | \`go perft $depth\` |"
    else
        echo "| perft $depth of \`$fen\` | ${ours} ms | \`go perft $depth\` |"
    fi
done

bench_nps() {
    "$ENGINE" "setoption name Threads value $1" "bench ${BENCH_DEPTH:-13}" 2>/dev/null | sed -n 's/^NPS: *//p'
}
one=$(bench_nps 1)
echo "| bench nps, 1 thread | $one | \`bench\` |"
for t in 2 4 $CORES; do
    [ "$t" -gt "$CORES" ] && continue
    n=$(bench_nps "$t")
    ratio=$(awk -v a="$n" -v b="$one" -v t="$t" 'BEGIN { printf "%.2f", (b > 0 ? a / (b * t) : 0) }')
    echo "| bench nps, $t threads | $n (${ratio} x $t x one thread) | \`setoption name Threads value $t\`, \`bench\` |"
done

depth16=$("$ENGINE" "go depth 16" 2>/dev/null | grep '^info depth 16 ' | tail -1 | sed -n 's/.* time \([0-9]*\) .*/\1/p')
echo "| time to depth 16, start position | ${depth16} ms | \`go depth 16\` |"

total=0
for _ in $(seq 20); do t0=$(ms); "$ENGINE" quit; t1=$(ms); total=$((total + t1 - t0)); done
echo "| start-up, \`quarn quit\` | $((total / 20)) ms (mean of 20) | \`quarn quit\` |"

if [ -x /usr/bin/time ]; then
    rss=$(/usr/bin/time -f %M "$ENGINE" "go depth 14" 2>&1 >/dev/null | tail -1)
    echo "| peak memory at defaults | $((rss / 1024)) MiB resident | \`go depth 14\` |"
fi
