"""The openings: a file of FENs, one a line (either side may be to move), or Chess960 starts."""
import random

from quarnlib.games import resets_rule50, search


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


def random_line(referee, rng, plies):
    """`plies` random legal moves from the start position, drawn by `rng` (a random.Random);
    shorter if a position on the way has no move."""
    moves = []
    for _ in range(plies):
        n = referee.count(None, moves)
        if n == 0:
            break
        moves.append(rng.choice(sorted(referee.legal_moves(None, moves, n))))
    return moves


def level_score(engine, moves, depth, margin):
    """The engine's score (cp, side to move) of the position after `moves` searched to `depth`
    from a clear hash, or None if it is a mate score or further than `margin` from 0."""
    engine.send("ucinewgame")
    _, score = search(engine, None, moves, "go depth %d" % depth, 60)
    return score[1] if score and score[0] == "cp" and abs(score[1]) <= margin else None


def fen_after(referee, moves):
    """The FEN of the position after `moves` from the start position, read off the referee's
    diagrams: castling rights stand while king and rook never left their squares, the en passant
    square follows a double pawn step, the fifty-move count follows captures and pawn moves."""
    diagrams = [referee.board(None, moves[:i])[1] for i in range(len(moves) + 1)]
    rights = "".join(flag for flag, king, rook, k, r in (("K", 60, 63, "K", "R"),
                                                         ("Q", 60, 56, "K", "R"),
                                                         ("k", 4, 7, "k", "r"),
                                                         ("q", 4, 0, "k", "r"))
                     if all(d[king] == k and d[rook] == r for d in diagrams))
    rule50 = 0
    for before, after in zip(diagrams, diagrams[1:]):
        rule50 = 0 if resets_rule50(before, after) else rule50 + 1
    ep = "-"
    if moves:
        last = moves[-1]
        frm = (8 - int(last[1])) * 8 + "abcdefgh".index(last[0])
        if diagrams[-2][frm] in "Pp" and abs(int(last[3]) - int(last[1])) == 2:
            ep = last[0] + str((int(last[1]) + int(last[3])) // 2)
    ranks = []
    board = diagrams[-1]
    for row in range(8):
        text, empty = "", 0
        for c in board[row * 8:row * 8 + 8]:
            if c == " ":
                empty += 1
                continue
            text += (str(empty) if empty else "") + c
            empty = 0
        ranks.append(text + (str(empty) if empty else ""))
    return "%s %s %s %s %d %d" % ("/".join(ranks), "wb"[len(moves) % 2], rights or "-", ep,
                                  rule50, len(moves) // 2 + 1)


def random_openings(referee, engine, count, seed, plies=8, margin=60, depth=8):
    """`count` openings of `plies` random legal moves from the start position (tuples of moves),
    each kept only if the engine's search at `depth` scores it within `margin` centipawns:
    openings that no book file holds, for a tuner whose results are checked on the book.
    `referee` is a games.Referee, `engine` a uci.Engine; the same seed and engine give the same
    openings."""
    rng = random.Random(seed)
    found, seen = [], set()
    while len(found) < count:
        moves = random_line(referee, rng, plies)
        if len(moves) < plies or tuple(moves) in seen:
            continue
        if level_score(engine, moves, depth, margin) is not None:
            seen.add(tuple(moves))
            found.append(tuple(moves))
    return found
