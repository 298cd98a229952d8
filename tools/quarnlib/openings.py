"""The openings reader: one FEN a line; either side may be to move."""


def read_openings(path):
    """The FENs of an openings file (blank lines and lines starting with # are skipped). A line
    that is not a FEN with a side to move is refused with its line number."""
    fens = []
    with open(path) as f:
        for number, line in enumerate(f, 1):
            fen = line.strip()
            if not fen or fen.startswith("#"):
                continue
            fields = fen.split()
            if len(fields) < 4 or fields[0].count("/") != 7 or fields[1] not in ("w", "b"):
                raise SystemExit("%s:%d: not a FEN: %s" % (path, number, fen))
            fens.append(fen)
    if not fens:
        raise SystemExit("%s: no openings" % path)
    return fens
