"""The openings: a file of FENs, one a line (either side may be to move), or Chess960 starts."""
import random

from quarnlib.games import search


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



def chess960_rank(index):
    """White's back rank of Chess960 start `index` (0 to 959, the usual numbering: 518 is
    RNBQKBNR): the bishops on opposite colours, then the queen and the knights on the squares
    left, and rook, king, rook on the last three."""
    rank = [None] * 8
    index, light = divmod(index, 4)
    rank[2 * light + 1] = "B"
    index, dark = divmod(index, 4)
    rank[2 * dark] = "B"
    index, queen = divmod(index, 6)
    free = lambda: [f for f in range(8) if rank[f] is None]
    rank[free()[queen]] = "Q"
    # The ten ways to put two knights on the five squares left, in the usual order.
    knights = [(a, b) for a in range(5) for b in range(a + 1, 5)][index]
    squares = free()
    for n in knights:
        rank[squares[n]] = "N"
    for f, piece in zip(free(), "RKR"):
        rank[f] = piece
    return "".join(rank)


def chess960_fen(index):
    """Chess960 start `index` as a Shredder-FEN: castling rights name the rooks' files."""
    white = chess960_rank(index)
    rooks = [f for f in range(8) if white[f] == "R"]
    files = "".join("abcdefgh"[f] for f in reversed(rooks))
    return "%s/pppppppp/8/8/8/8/PPPPPPPP/%s w %s%s - 0 1" % (white.lower(), white,
                                                             files.upper(), files)


def chess960_starts(count, seed):
    """`count` Chess960 starts drawn by `seed`: every start once before any comes again."""
    order = list(range(960))
    random.Random(seed).shuffle(order)
    return [chess960_fen(order[i % 960]) for i in range(count)]


def random_openings(referee, engine, count, seed, plies=8, margin=60, depth=8):
    """`count` openings of `plies` random legal moves from the start position (tuples of moves),
    each kept only if the engine's search at `depth` scores it within `margin` centipawns:
    openings that no book file holds, for a tuner whose results are checked on the book.
    `referee` is a games.Referee, `engine` a uci.Engine; the same seed and engine give the same
    openings."""
    rng = random.Random(seed)
    found, seen = [], set()
    while len(found) < count:
        moves = []
        for _ in range(plies):
            n = referee.count(None, moves)
            if n == 0:
                break
            moves.append(rng.choice(sorted(referee.legal_moves(None, moves, n))))
        if len(moves) < plies or tuple(moves) in seen:
            continue
        engine.send("ucinewgame")
        _, score = search(engine, None, moves, "go depth %d" % depth, 60)
        if score and score[0] == "cp" and abs(score[1]) <= margin:
            seen.add(tuple(moves))
            found.append(tuple(moves))
    return found
