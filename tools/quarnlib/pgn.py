"""Played games as PGN: the seven-tag roster, the start when it is not the usual one (FEN and
SetUp, with Variant "chess960" for Chess960), the time control, what ended the game
(Termination, and a comment after the moves), and the moves in SAN.

SAN needs the position behind every move. The referee checked each move when it was played, so
a small board here only replays them and looks at what SAN asks: which other pieces of the kind
could legally go to the same square (the disambiguation), and whether the move gives check or
mate. Moves come as the engines wrote them: castling as the king's two-square step, or as the
king taking its rook (Chess960).
"""
import datetime
import os

from quarnlib.games import START

KNIGHT = [(1, 2), (2, 1), (2, -1), (1, -2), (-1, -2), (-2, -1), (-2, 1), (-1, 2)]
ORTHOGONAL = [(1, 0), (0, 1), (-1, 0), (0, -1)]
DIAGONAL = [(1, 1), (-1, 1), (-1, -1), (1, -1)]
KING = ORTHOGONAL + DIAGONAL


def square(name):
    return "abcdefgh".index(name[0]), int(name[1]) - 1


def name(sq):
    return "abcdefgh"[sq[0]] + str(sq[1] + 1)


def on_board(f, r):
    return 0 <= f < 8 and 0 <= r < 8


class Board:
    """A position: pieces by (file, rank) as FEN letters, the side to move, the en-passant
    square and the move number. Castling rights are not kept: a castling move is read as played,
    and castling is never the only way out of check nor one of two moves to a square."""

    def __init__(self, fen):
        fields = fen.split()
        self.pieces = {}
        for row, text in enumerate(fields[0].split("/")):
            f = 0
            for ch in text:
                if ch.isdigit():
                    f += int(ch)
                else:
                    self.pieces[(f, 7 - row)] = ch
                    f += 1
        self.white = fields[1] == "w"
        self.ep = square(fields[3]) if len(fields) > 3 and fields[3] != "-" else None
        self.number = int(fields[5]) if len(fields) > 5 else 1

    def own(self, piece, white):
        return piece is not None and piece.isupper() == white

    def attacked(self, sq, by_white):
        """Whether a piece of that side attacks the square."""
        f, r = sq
        at = self.pieces.get
        pawn, knight, king = ("P", "N", "K") if by_white else ("p", "n", "k")
        back = -1 if by_white else 1
        if at((f - 1, r + back)) == pawn or at((f + 1, r + back)) == pawn:
            return True
        if any(at((f + df, r + dr)) == knight for df, dr in KNIGHT):
            return True
        if any(at((f + df, r + dr)) == king for df, dr in KING):
            return True
        for rays, sliders in ((ORTHOGONAL, "RQ"), (DIAGONAL, "BQ")):
            for df, dr in rays:
                x, y = f + df, r + dr
                while on_board(x, y) and (x, y) not in self.pieces:
                    x, y = x + df, y + dr
                p = at((x, y))
                if p is not None and self.own(p, by_white) and p.upper() in sliders:
                    return True
        return False

    def in_check(self):
        king = "K" if self.white else "k"
        return any(self.attacked(sq, not self.white) for sq, p in self.pieces.items()
                   if p == king)

    def targets(self, sq):
        """The squares the piece there may move to, its own king's safety aside (no castling)."""
        f, r = sq
        piece = self.pieces[sq]
        white, kind = piece.isupper(), piece.upper()
        free = lambda s: on_board(*s) and not self.own(self.pieces.get(s), white)
        if kind == "P":
            step, found = (1 if white else -1), []
            if (f, r + step) not in self.pieces:
                found.append((f, r + step))
                if r == (1 if white else 6) and (f, r + 2 * step) not in self.pieces:
                    found.append((f, r + 2 * step))
            for x in (f - 1, f + 1):
                s = (x, r + step)
                p = self.pieces.get(s)
                if on_board(*s) and ((p is not None and not self.own(p, white)) or s == self.ep):
                    found.append(s)
            return found
        if kind in "NK":
            return [s for s in ((f + df, r + dr) for df, dr in (KNIGHT if kind == "N" else KING))
                    if free(s)]
        found = []
        for df, dr in (ORTHOGONAL if kind == "R" else DIAGONAL if kind == "B" else KING):
            x, y = f + df, r + dr
            while free((x, y)):
                found.append((x, y))
                if (x, y) in self.pieces:
                    break
                x, y = x + df, y + dr
        return found

    def castling(self, frm, to):
        """For a king's move: None, or whether it castles on the king's side (h side)."""
        piece = self.pieces[frm]
        if piece.upper() != "K":
            return None
        if self.pieces.get(to) == ("R" if piece.isupper() else "r"):
            return to[0] > frm[0]  # the king takes its own rook: Chess960's writing
        if abs(to[0] - frm[0]) == 2:
            return to[0] > frm[0]
        return None

    def play(self, frm, to, promotion=""):
        """The position after the move (a new Board)."""
        after = Board.__new__(Board)
        after.pieces = dict(self.pieces)
        after.white, after.ep = not self.white, None
        after.number = self.number + (0 if self.white else 1)
        piece = after.pieces.pop(frm)
        side = self.castling(frm, to)
        if side is not None:
            rank = frm[1]
            rook = to if after.pieces.get(to, "").upper() == "R" else (7 if side else 0, rank)
            after.pieces.pop(rook)
            after.pieces[(6 if side else 2, rank)] = piece
            after.pieces[(5 if side else 3, rank)] = "R" if piece.isupper() else "r"
            return after
        if piece.upper() == "P":
            if to == self.ep and to not in self.pieces:
                after.pieces.pop((to[0], frm[1]), None)  # the pawn taken en passant
            if abs(to[1] - frm[1]) == 2:
                after.ep = (frm[0], (frm[1] + to[1]) // 2)
            if promotion:
                piece = promotion.upper() if piece.isupper() else promotion.lower()
        after.pieces[to] = piece
        return after

    def legal(self, frm, to):
        """Whether the (non-castling) move leaves its own king safe."""
        after = self.play(frm, to, "q")
        after.white = self.white
        return not after.in_check()

    def has_move(self):
        return any(self.legal(sq, to) for sq, p in list(self.pieces.items())
                   if self.own(p, self.white) for to in self.targets(sq))

    def san(self, move):
        """(SAN of the UCI move, the position after it)."""
        frm, to, promotion = square(move[0:2]), square(move[2:4]), move[4:5]
        piece = self.pieces.get(frm)
        if piece is None or not self.own(piece, self.white):
            raise ValueError("%s: no piece of the side to move on %s" % (move, move[0:2]))
        side = self.castling(frm, to)
        capture = to in self.pieces or (piece.upper() == "P" and to == self.ep)
        if side is not None:
            text = "O-O" if side else "O-O-O"
        elif piece.upper() == "P":
            text = (move[0] + "x" if capture else "") + name(to) + (
                "=" + promotion.upper() if promotion else "")
        else:
            rivals = [sq for sq, p in self.pieces.items() if p == piece and sq != frm
                      and to in self.targets(sq) and self.legal(sq, to)]
            which = ""
            if rivals:
                if all(sq[0] != frm[0] for sq in rivals):
                    which = move[0]
                elif all(sq[1] != frm[1] for sq in rivals):
                    which = move[1]
                else:
                    which = move[0:2]
            text = piece.upper() + which + ("x" if capture else "") + name(to)
        after = self.play(frm, to, promotion)
        if after.in_check():
            text += "+" if after.has_move() else "#"
        return text, after


def movetext(fen, moves):
    """The moves in SAN, each white move (and a first black one) with its number, as words
    that a line break may part: "1. e4", "e5", or "1... e5" when black moves first. A move
    that cannot be read here (the referee let it through, so it would be a fault of this board)
    ends the movetext with a comment holding it and the rest, rather than costing a long
    match its record."""
    board, words = Board(fen), []
    for i, move in enumerate(moves):
        number = "%d. " % board.number if board.white else "%d... " % board.number if i == 0 \
            else ""
        try:
            text, board = board.san(move)
        except (ValueError, KeyError, IndexError):
            return words + ("{unread moves: %s}" % " ".join(moves[i:])).split()
        words.append(number + text)
    return words


# Per reason: the Termination tag and what the comment after the moves says.
ENDS = {"mate": ("normal", "{winner} mates"), "stalemate": ("normal", "Draw by stalemate"),
        "repetition": ("normal", "Draw by threefold repetition"),
        "fifty-move": ("normal", "Draw by the fifty-move rule"),
        "material": ("normal", "Draw by insufficient material"),
        "cap": ("adjudication", "Draw: the game reached the ply cap"),
        "adjudicated win": ("adjudication", "{winner} wins: both players' scores agreed"),
        "adjudicated draw": ("adjudication", "Draw: both players' scores stayed level"),
        "time": ("time forfeit", "{loser} loses on time"),
        "illegal": ("rules infraction", "{loser} played an illegal move"),
        "crash": ("abandoned", "An engine crashed or stopped answering")}


def tag(key, value):
    return '[%s "%s"]' % (key, str(value).replace("\\", "\\\\").replace('"', '\\"'))


def wrap(words, width=79):
    lines, line = [], ""
    for w in words:
        if line and len(line) + 1 + len(w) > width:
            lines.append(line)
            line = w
        else:
            line = line + " " + w if line else w
    return lines + [line] if line else lines


class PgnWriter:
    """Appends games to a PGN file (its folder made when missing), one write() per game, each
    flushed whole, so a match stopped part-way keeps the games it finished. The runner calls
    report() one game at a time, so no locking is needed here."""

    def __init__(self, path, event="Quarn match"):
        folder = os.path.dirname(os.path.abspath(path))
        os.makedirs(folder, exist_ok=True)
        self.file = open(path, "a")
        self.event = event

    def write(self, game, white, black, fen=None, moves=(), round_no=None, tc=None,
              chess960=False):
        """One game: `game` a quarnlib.games.Game, `white`/`black` the players' names, `fen`
        (None: the start position) and `moves` the start as in runner.Job; round_no the game's
        number, tc the time control ("10+0.1", seconds per side + increment)."""
        start = fen or START
        tags = [("Event", self.event), ("Site", "?"),
                ("Date", datetime.date.today().strftime("%Y.%m.%d")),
                ("Round", round_no if round_no is not None else "?"),
                ("White", white), ("Black", black), ("Result", game.result)]
        if chess960:
            tags.append(("Variant", "chess960"))
        if chess960 or start != START:
            tags += [("SetUp", "1"), ("FEN", start)]
        if tc:
            tags.append(("TimeControl", tc))
        termination, says = ENDS.get(game.reason, ("unterminated", game.reason))
        tags.append(("Termination", termination))
        all_moves = list(moves) + list(game.moves)
        words = movetext(start, all_moves)
        # The side to move at the end is the one mated, out of time or at fault; an adjudicated
        # win may come with either side to move, so its result names the winner.
        last_white = Board(start).white == (len(all_moves) % 2 == 0)
        if game.reason == "adjudicated win":
            last_white = game.result == "0-1"
        comment = says.format(winner="Black" if last_white else "White",
                              loser="White" if last_white else "Black")
        if game.detail:
            comment += ": " + game.detail
        # A fault's detail can be long (it names the position): the comment wraps as words do.
        words += ("{%s}" % comment.replace("}", ")")).split()
        words.append(game.result)
        self.file.write("\n".join([tag(k, v) for k, v in tags] + [""] + wrap(words) + ["", ""]))
        self.file.flush()

    def close(self):
        self.file.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
