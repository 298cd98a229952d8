#!/usr/bin/env bash
# Fails when a source file includes a header of a layer above its own. From the bottom: platform
# and io; the position model (board, movegen, evaluate, which lean on each other: draw and
# legality tests use the generator, the board keeps the piece-square score); the learned
# evaluation (nnue); tablebase; search; uci.
#   tools/check-layers.sh [src-folder]
set -u
src=${1:-$(dirname "$0")/../src}
status=0
check() { # folder, then the folders it must not include
    local folder=$1
    shift
    [ -d "$src/$folder" ] || return 0
    for above in "$@"; do
        hits=$(grep -n -E "^[[:space:]]*#[[:space:]]*include[[:space:]]+\"$above/" \
            "$src/$folder"/*.h "$src/$folder"/*.cpp 2>/dev/null)
        if [ -n "$hits" ]; then
            echo "$folder must not include $above/:"
            echo "$hits"
            status=1
        fi
    done
}
check platform io board movegen evaluate nnue tablebase search uci
check io board movegen evaluate nnue tablebase search uci
check board nnue tablebase search uci
check movegen nnue tablebase search uci
check evaluate nnue tablebase search uci
check nnue tablebase search uci
check tablebase search uci
check search uci
[ $status -eq 0 ] && echo "layers: every include points down"
exit $status
