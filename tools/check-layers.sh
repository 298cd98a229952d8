#!/usr/bin/env bash
# Fails when an include points up the layers, when a folder of src/ has no place in them, or when
# files include each other. From the bottom: platform; io; board (the position, making moves, and
# the material and piece-square sums it keeps with their tables); movegen (the generators and what
# needs a move list: pseudo-legality of a stored move, the draw verdict); evaluate; nnue; tablebase;
# search; engine (the core that owns a position, the hash table, the search threads, the network
# and the hold on the tables); uci. A file may include its own folder and the folders below it,
# never one above.
# An include counts where the compiler finds it: a quoted name beside the including file first, then
# from src/ (so "../search/search.h" and "./x.h" are caught too); an angled name from src/ only.
#   tools/check-layers.sh [src-folder]
set -u
src=${1:-$(dirname "$0")/../src}
if [ ! -d "$src" ]; then
    echo "check-layers: no folder $src" >&2
    exit 2
fi
src=$(cd "$src" && pwd -P)

layers=(platform io board movegen evaluate nnue tablebase search engine uci)
# Includes allowed to point up anyway: "from to" (paths below src/), each with its reason in a
# comment above it. None are needed.
allowed=()

declare -A rank
for i in "${!layers[@]}"; do rank[${layers[$i]}]=$i; done
status=0
fail() {
    echo "$1"
    status=1
}
is_allowed() {
    local pair
    for pair in ${allowed[@]+"${allowed[@]}"}; do [ "$pair" = "$1 $2" ] && return 0; done
    return 1
}

edges=$(mktemp)
trap 'rm -f "$edges"' EXIT

for dir in "$src"/*/; do
    [ -d "$dir" ] || continue
    name=$(basename "$dir")
    [ -n "${rank[$name]+set}" ] || fail "$name/ has no place in the layers (add it to layers=)"
done

include='^[[:space:]]*#[[:space:]]*include[[:space:]]*'
while IFS= read -r -d '' file; do
    rel=${file#"$src"/}
    from=${rel%%/*}
    [ "$from" != "$rel" ] || fail "$rel lies in no layer folder"
    here=$(dirname "$file")
    while IFS=: read -r line text; do
        if [[ $text =~ ${include}\"([^\"]+)\" ]]; then
            name=${BASH_REMATCH[1]} quoted=1
        elif [[ $text =~ ${include}\<([^\>]+)\> ]]; then
            name=${BASH_REMATCH[1]} quoted=0
        else
            continue
        fi
        target=
        if [ "$quoted" = 1 ] && [ -f "$here/$name" ]; then
            target=$(realpath -m "$here/$name")
        elif [ -f "$src/$name" ]; then
            target=$(realpath -m "$src/$name")
        elif [ "$quoted" = 1 ] && [[ $name == ./* || $name == ../* ]]; then
            target=$(realpath -m "$here/$name") # not there, but its path says where
        elif [ -n "${rank[${name%%/*}]+set}" ] && [[ $name == */* ]]; then
            target=$(realpath -m "$src/$name")
        fi
        [ -n "$target" ] || continue # a system or library header
        where="$rel:$line: #include <$name>"
        [ "$quoted" = 0 ] || where="$rel:$line: #include \"$name\""
        if [[ $target != "$src"/* ]]; then
            fail "$where reaches outside src/"
            continue
        fi
        trel=${target#"$src"/}
        to=${trel%%/*}
        echo "$rel $trel" >>"$edges"
        if [ "$to" = "$trel" ] || [ -z "${rank[$to]+set}" ]; then
            fail "$where lands in no layer folder ($trel)"
        elif [ -n "${rank[$from]+set}" ] && [ "${rank[$to]}" -gt "${rank[$from]}" ] &&
            ! is_allowed "$rel" "$trel"; then
            fail "$where: $from must not include $to/$([ "$name" = "$trel" ] || echo " ($trel)")"
        fi
    done < <(grep -n -E "${include}[\"<]" "$file")
done < <(find "$src" -type f \( -name '*.h' -o -name '*.hpp' -o -name '*.cpp' -o -name '*.cc' \) \
    -print0 | sort -z)

# Two files never depend on each other: a pair or a longer ring of includes is a fault.
cycles=$(sort -u "$edges" | awk '
    $1 == $2 { print $1 " includes itself"; next }
    { seen[$1 " " $2] = 1; if (($2 " " $1) in seen) print $2 " and " $1 " include each other" }')
[ -z "$cycles" ] || fail "$cycles"
# tsort names each loop it meets in the order of its arrows; shown from its first file by name.
rings=$(sort -u "$edges" | awk '$1 != $2' | tsort 2>&1 >/dev/null | awk '
    function flush(  i, first, ring) {
        if (n > 2) {
            first = 1
            for (i = 2; i <= n; ++i) if (file[i] < file[first]) first = i
            ring = file[first]
            for (i = 1; i <= n; ++i) ring = ring " -> " file[(first + i - 1) % n + 1]
            print "a ring of includes: " ring
        }
        n = 0
    }
    /input contains a loop/ { flush(); next }
    { sub(/^tsort: /, ""); file[++n] = $0 }
    END { flush() }')
[ -z "$rings" ] || fail "$rings"

[ $status -eq 0 ] && echo "layers: every include points down and no two files include each other"
exit $status
