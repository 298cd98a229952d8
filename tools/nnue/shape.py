"""The network's shape for the Python tools: the constants are read from src/nnue/shape.h, the one
place they are stated, and the input, king-bucket and output-bucket formulas are written here once
for Python (the engine's are in src/nnue/accumulator.h and src/nnue/shape.h). The named king
bucket layouts the trainer offers are stated here; a network file carries its layout's table, so
the engine needs no names."""
import os
import re

HEADER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "src", "nnue",
                      "shape.h")


def _constants(path):
    with open(path) as f:
        text = f.read()
    found = {m.group(1): int(m.group(2))
             for m in re.finditer(r"^constexpr int (\w+) = (-?\d+);", text, re.M)}
    if not found:
        raise RuntimeError("%s: no constants found" % path)
    return found


globals().update(_constants(HEADER))


def _layout(*ranks):
    """A layout table from the buckets of files a-d, rank by rank from the own back rank; a rank
    given as one number has that bucket on all four files; the last rank given fills the rest."""
    rows = [[r] * 4 if isinstance(r, int) else list(r) for r in ranks]
    rows += [rows[-1]] * (8 - len(rows))
    return [b for row in rows for b in row]


# The king bucket layouts by name: the bucket of each square of the own king (seen from its side,
# mirrored onto files a-d), relative rank * 4 + file. "mirror" has one bucket: the mirror alone.
KING_LAYOUTS = {
    "mirror": _layout(0),
    "four": _layout((0, 0, 1, 1), 2, 3),
    "eight": _layout((0, 1, 2, 3), (4, 4, 5, 5), 6, 6, 7),
}


def king_buckets(layout):
    """The bucket count of a layout table (None: inputs by piece and square, one set)."""
    return 1 if layout is None else max(layout) + 1


def king_view(layout, king, black_view):
    """(bucket, flip) of a side whose king stands on `king` (0 = a1 .. 63): `black_view` 1 for
    Black, whose board turns by rank; flip 7 where the king then stands on files e-h (the board
    turns by file too), else 0. With `layout` None (inputs by piece and square) always (0, 0).
    Works on integers and on numpy arrays alike."""
    if layout is None:
        return 0, 0
    import numpy as np
    s = king ^ (56 * black_view)
    flip = (s & 4) // 4 * 7
    return np.asarray(layout)[(s >> 3) * 4 + ((s & 7) ^ flip)], flip


def feature(theirs, ptype, square, black_view, bucket=0, flip=0):
    """Input of a piece seen from one side: `theirs` 1 for the other side's pieces, `ptype` 0 (pawn)
    to 5 (king), `square` 0 (a1) to 63, `black_view` 1 for Black's view, which turns the board by
    rank, and that side's king view (king_view): its bucket's set of inputs and the file flip.
    Works on integers and on numpy arrays alike."""
    return bucket * INPUTS + theirs * 384 + ptype * 64 + (square ^ (56 * black_view) ^ flip)


def output_bucket(pieces, buckets):
    """The output head of a position with `pieces` pieces (kings included): equal ranges of the
    piece count from 2 to 33, the last head taking any more."""
    import numpy as np
    return np.clip((np.asarray(pieces) - 2) * buckets // 32, 0, buckets - 1)


def file_bytes(version, hidden, buckets, kings=1):
    header = {FILE_VERSION_KING_BUCKETS: KING_BUCKETS_HEADER_BYTES,
              FILE_VERSION_SHAPED: SHAPED_HEADER_BYTES}.get(version, LEGACY_HEADER_BYTES)
    return header + 2 * INPUTS * kings * hidden + 2 * hidden + buckets * (4 * hidden + 4)
