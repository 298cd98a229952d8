"""One game between two UCI engines, every move checked by a referee, ended by one set of rules.

The rules, checked in this order before each move:
  mate: the side to move is mated and loses; stalemate: a draw (no move left comes first, so a
    mate given on the hundredth quiet ply still wins);
  repetition: the position stands for the third time, a draw;
  fifty-move: 100 plies without a capture or a pawn move, counted on from the FEN's own clock,
    a draw;
  material: bare kings, or one minor piece beside them, a draw;
  cap: the game has max_plies plies, a draw;
  and where asked, adjudication by the players' scores (adjudicate_scores).
A player's fault ends the game too: an illegal move or a crash (it ended, or gave no bestmove
within its time plus 10 s) with no result ("*"), a time loss (a bestmove later than the time
given plus the margin) as a loss for that side.
"""
import collections
import random
import time

from quarnlib.uci import Engine, EngineError

START = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1"
DRAW = "1/2-1/2"


def position(fen, moves):
    """The "position" command for `moves` played from `fen` (the start position if None)."""
    return "position fen %s" % (fen or START) + (" moves " + " ".join(moves) if moves else "")


class Referee:
    """A Quarn process that knows the rules: it counts the legal moves (perft 1), lists them
    (the search reports one line per move at MultiPV 500, depth 1) and shows the board. In
    Chess960 mode it reads the FEN's castling rights as Chess960 does and lists castling as the
    king taking its rook."""

    def __init__(self, command, chess960=False):
        self.engine = Engine(command, [("MultiPV", 500), ("Threads", 1)] +
                             ([("UCI_Chess960", "true")] if chess960 else []))

    def board(self, fen, moves):
        """The position key and the diagram's 64 squares (" " for an empty one)."""
        self.engine.send(position(fen, moves))
        self.engine.send("d")
        lines = self.engine.wait_for("Key:")
        self.engine.sync()
        return lines[-1], "".join(l[2::4] for l in lines if l.startswith("|"))

    def count(self, fen, moves):
        self.engine.send(position(fen, moves))
        self.engine.send("go perft 1")
        return int(self.engine.wait_for("info nodes")[-1].split()[2])

    def mated(self, fen, moves):
        """With no legal move: whether it is mate (not stalemate)."""
        self.engine.send(position(fen, moves))
        self.engine.send("go depth 1")
        return any(" score mate" in l for l in self.engine.wait_for("bestmove"))

    def legal_moves(self, fen, moves, count):
        """The legal moves; `count` (perft 1) checks that the list is whole. The search lists
        none in a position already drawn by rule, which the rules end first."""
        self.engine.send(position(fen, moves))
        self.engine.send("go depth 1")
        found = set()
        for line in self.engine.wait_for("bestmove"):
            words = line.split()
            if words[:1] == ["info"] and "multipv" in words and "pv" in words[:-1]:
                found.add(words[words.index("pv") + 1])
        if len(found) != count:
            raise EngineError("referee: %d moves listed, perft 1 counts %d after %s"
                              % (len(found), count, position(fen, moves)))
        return found

    def restart(self):
        self.engine.restart()

    def close(self):
        self.engine.close()


# What the rules look at before a move: the side to move, the key of every position of the game
# (the current one last), plies since the last capture or pawn move, the board's squares, plies
# played, legal moves and (with none) whether it is mate.
State = collections.namedtuple("State", "white keys rule50 squares plies legal mated")


def insufficient_material(squares):
    """Neither side can mate: bare kings, or one minor piece beside them."""
    return sorted(c for c in squares if c not in " Kk") in ([], ["B"], ["N"], ["b"], ["n"])


def adjudicate(state, max_plies):
    """(result, reason) if the rules end the game here, else None."""
    if state.legal == 0:
        if state.mated:
            return ("0-1" if state.white else "1-0"), "mate"
        return DRAW, "stalemate"
    if state.keys.count(state.keys[-1]) >= 3:
        return DRAW, "repetition"
    if state.rule50 >= 100:
        return DRAW, "fifty-move"
    if insufficient_material(state.squares):
        return DRAW, "material"
    if state.plies >= max_plies:
        return DRAW, "cap"
    return None


# Adjudication by the players' own scores, as testing frameworks use it to save the time of
# games whose end is plain (off unless asked): a win once, for `resign_moves` moves of each side
# in a row, the winner's score is at least `resign_score` and the loser's at most minus it (both
# agree); a draw from move `draw_from` once, for `draw_moves` moves of each side in a row, no
# capture or pawn move was made and both scores stayed within `draw_score`. A mate score counts
# as beyond any bound; a move without a score breaks a run.
Adjudication = collections.namedtuple(
    "Adjudication", "resign_moves resign_score draw_from draw_moves draw_score")
# The usual settings of such frameworks.
ADJUDICATION = Adjudication(resign_moves=3, resign_score=600, draw_from=34, draw_moves=8,
                            draw_score=20)


def centipawns(score):
    """A reported score as centipawns, a mate as beyond any bound; None without one."""
    if score is None:
        return None
    kind, value = score
    if kind == "mate":
        return 10 ** 6 if value > 0 else -10 ** 6
    return value


def adjudicate_scores(records, rule50, ply, rules):
    """(result, reason) if `rules` (an Adjudication, or None for none) end the game here: the
    Move records of the players' moves so far, plies since the last capture or pawn move, and
    the counted ply of the position (the FEN's move number included)."""
    if rules is None:
        return None
    run = [(m.white, centipawns(m.score)) for m in records[-2 * rules.resign_moves:]]
    if len(run) == 2 * rules.resign_moves and all(v is not None for _, v in run):
        for white_wins in (True, False):
            # Each score from its mover's side: the winner's up by the bound, the loser's down.
            if all((v if white == white_wins else -v) >= rules.resign_score for white, v in run):
                return ("1-0" if white_wins else "0-1"), "adjudicated win"
    run = [centipawns(m.score) for m in records[-2 * rules.draw_moves:]]
    if (ply // 2 + 1 >= rules.draw_from and len(run) == 2 * rules.draw_moves and
            rule50 >= 2 * rules.draw_moves and
            all(v is not None and abs(v) <= rules.draw_score for v in run)):
        return DRAW, "adjudicated draw"
    return None


def resets_rule50(squares, after):
    """Whether the move between two diagrams was a capture or a pawn move: a capture removes a
    piece and a pawn move changes the pawn squares."""
    pawns = lambda board: [i for i, c in enumerate(board) if c in "Pp"]
    return after.count(" ") != squares.count(" ") or pawns(squares) != pawns(after)


class Limit:
    """What a player is given per move: a clock (ms per side and increment, and with movestogo
    the clock's time again after every so many moves), a fixed movetime (ms), or a node count (a
    mean, varied by a quarter either way from move to move, so that games from one opening
    part). A clock of 0 with an increment starts each side with one increment. margin: ms of
    latency forgiven before a time loss."""

    def __init__(self, clock=0, inc=0, movetime=0, nodes=0, margin=100, movestogo=0):
        self.clock, self.inc, self.movetime, self.nodes, self.margin = (
            clock, inc, movetime, nodes, margin)
        self.movestogo = movestogo

    def timed(self):
        return bool(self.clock or self.inc)


# One move as played: plies since the game's start, the FEN's counted ply (2 per move number),
# the squares before it, the mover's last score ("cp", N), ("mate", N) or None, white to move,
# the ms it took and the ms on the mover's clock before it (None without a clock).
Move = collections.namedtuple("Move", "index ply squares score white elapsed clock")
# A game's end: "1-0", "0-1", "1/2-1/2" or "*"; the rule or fault that ended it; the moves
# played after the start; a Move for each; the fault ("illegal", "crash", "time" or None) and
# what happened.
Game = collections.namedtuple("Game", "result reason moves records fault detail")


def search(engine, fen, moves, go, timeout):
    """The engine's move and its last score."""
    engine.send(position(fen, moves))
    engine.send(go)
    lines = engine.wait_for("bestmove", timeout=timeout)
    score = None
    for line in lines:
        words = line.split()
        if words[:1] == ["info"] and "score" in words[:-2]:
            at = words.index("score")
            score = (words[at + 1], int(words[at + 2]))
    words = lines[-1].split()
    return (words[1] if len(words) > 1 else ""), score


def play_game(referee, players, limit, max_plies, fen=None, moves=(), rng=None,
              adjudication=None):
    """Plays one game from `fen` (the start position if None) after `moves`, which count as
    played (for repetition, the fifty-move rule and the cap); players[0] is white, whichever
    side is to move first. `adjudication`: an Adjudication that may end it early (after the
    rules). A referee that fails raises EngineError."""
    fen = fen or START
    rng = rng or random.Random(0)
    fields = fen.split()
    white_first = fields[1] == "w"
    rule50 = int(fields[4]) if len(fields) > 4 else 0
    first_ply = 2 * (int(fields[5]) - 1 if len(fields) > 5 else 0) + (0 if white_first else 1)
    moves, opening, keys, records = [], list(moves), [], []
    key, squares = referee.board(fen, moves)
    clocks = [limit.clock or limit.inc] * 2  # white's, black's (ms)
    played = [0, 0]  # moves each side has made on its clock
    while True:
        keys.append(key)
        white = (len(moves) % 2 == 0) == white_first
        if len(moves) < len(opening):
            move = opening[len(moves)]
        else:
            count = referee.count(fen, moves)
            mated = count == 0 and referee.mated(fen, moves)
            ended = adjudicate(State(white, keys, rule50, squares, len(moves), count, mated),
                               max_plies) or adjudicate_scores(records, rule50,
                                                               first_ply + len(moves),
                                                               adjudication)
            if ended:
                return Game(*ended, moves[len(opening):], records, None, "")
            legal = referee.legal_moves(fen, moves, count)
            side = 0 if white else 1
            if limit.timed():
                given = clocks[side]
                go = "go wtime %d btime %d winc %d binc %d" % (clocks[0], clocks[1], limit.inc,
                                                               limit.inc)
                if limit.movestogo:
                    go += " movestogo %d" % (limit.movestogo - played[side] % limit.movestogo)
            elif limit.movetime:
                given, go = limit.movetime, "go movetime %d" % limit.movetime
            else:
                given, go = None, "go nodes %d" % int(limit.nodes * rng.uniform(0.75, 1.25))
            started = time.monotonic()
            try:
                move, score = search(players[side], fen, moves, go,
                                     given / 1000 + 10 if given is not None else 60)
            except EngineError as e:
                return Game("*", "crash", moves[len(opening):], records, "crash",
                            "ply %d: %s" % (len(moves), e))
            elapsed = (time.monotonic() - started) * 1000
            after = position(fen, moves)
            if given is not None and elapsed > given + limit.margin:
                return Game("0-1" if white else "1-0", "time", moves[len(opening):], records,
                            "time", "lost on time: %.0f ms for %d ms after %s"
                            % (elapsed, given, after))
            if limit.timed():
                clocks[side] = max(1, int(clocks[side] - elapsed)) + limit.inc
                played[side] += 1
                if limit.movestogo and played[side] % limit.movestogo == 0:
                    clocks[side] += limit.clock
            if move not in legal:
                return Game("*", "illegal", moves[len(opening):], records, "illegal",
                            "illegal move %r after %s" % (move, after))
            records.append(Move(len(moves) - len(opening), first_ply + len(moves), squares,
                                score, white, elapsed, given if limit.timed() else None))
        moves.append(move)
        key, after = referee.board(fen, moves)
        rule50, squares = (0 if resets_rule50(squares, after) else rule50 + 1), after
