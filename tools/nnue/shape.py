"""The network's shape for the Python tools: the constants are read from src/nnue/shape.h, the one
place they are stated, and the input and output-bucket formulas are written here once for Python
(the engine's are in src/nnue/accumulator.h and src/nnue/shape.h)."""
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


def feature(theirs, ptype, square, black_view):
    """Input of a piece seen from one side: `theirs` 1 for the other side's pieces, `ptype` 0 (pawn)
    to 5 (king), `square` 0 (a1) to 63, `black_view` 1 for Black's view, which turns the board by
    rank. Works on integers and on numpy arrays alike."""
    return theirs * 384 + ptype * 64 + (square ^ (56 * black_view))


def output_bucket(pieces, buckets):
    """The output head of a position with `pieces` pieces (kings included): equal ranges of the
    piece count from 2 to 33, the last head taking any more."""
    import numpy as np
    return np.clip((np.asarray(pieces) - 2) * buckets // 32, 0, buckets - 1)


def file_bytes(version, hidden, buckets):
    header = SHAPED_HEADER_BYTES if version == FILE_VERSION_SHAPED else LEGACY_HEADER_BYTES
    return header + 2 * INPUTS * hidden + 2 * hidden + buckets * (4 * hidden + 4)
