/*
 * Turns FEN text into a board with its state record, derives checks, pins and hash keys from the
 * position, and writes the position back as FEN. set_board clears both records, then fills in
 * pieces, side to move, castling, en passant, checkers and keys in that order, because later steps
 * read what earlier ones stored. The tables from bitboard_init and zobrist_init must be ready
 * before it runs. set_board takes malformed text without complaint, so fen_is_valid checks the
 * text first, then sets up a scratch board and judges the result.
 */
#include "board/board.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "board/psq.h"
#include "io/output.h"

// Rows are piece codes, 1 to 6 for white and 9 to 14 for black. The material key reuses the
// columns as counts instead of squares.
hashkey_t ZobristPsq[16][64];
hashkey_t ZobristEnPassant[8];
hashkey_t ZobristCastling[16];
const hashkey_t ZobristBlackToMove = ~0ull;

void zobrist_init() {
    // The fixed start gives the same keys on every run, and it must not be zero, since xorshift
    // maps zero to zero. All tables share this one stream, so adding, dropping or reordering a
    // draw changes every key after it. Rows 7 and 8 use up draws too.
    uint64_t state = 0x7f6e5d4c3b2a1908ull;
    for (int code = 1; code <= 14; ++code)
        for (int s = 0; s < 64; ++s) ZobristPsq[code][s] = xorshift_next(&state);
    for (int f = 0; f < 8; ++f) ZobristEnPassant[f] = xorshift_next(&state);
    for (int m = 0; m < 16; ++m) ZobristCastling[m] = 0;
    // A single-right entry clears itself when its own mask is processed and is drawn again at
    // the next mask that holds it; the finished table is still the XOR of its single rights.
    for (int m = 0; m < 16; ++m) {
        ZobristCastling[m] = 0;
        for (int b = 1; b < 16; b <<= 1)
            if (m & b) {
                // For bit 1, mask 1 draws a value and XORs it with itself back to zero; mask 3
                // then finds the zero and draws the value that stays. Each right therefore takes
                // two draws from the stream.
                if (ZobristCastling[b] == 0) ZobristCastling[b] = xorshift_next(&state);
                ZobristCastling[m] ^= ZobristCastling[b];
            }
    }
}

// Returns attackers of both colours, so callers mask the result with the side they want. The
// occupancy is a parameter and affects only the rook, bishop and queen rays.
bitboard_t attackers_to(const board_t *board, square_t s, bitboard_t occupancy) {
    const bitboard_t *bb = board->piecetype_bb;
    // Colours are swapped because a black pawn attacks s from exactly those squares that a white
    // pawn on s would attack.
    return (PawnMoves[WHITE][s] & pieces_bb(board, BLACK, PAWN)) |
           (PawnMoves[BLACK][s] & pieces_bb(board, WHITE, PAWN)) |
           (PseudoMoves[KNIGHT][s] & bb[KNIGHT]) |
           (rook_moves(s, occupancy) & (bb[ROOK] | bb[QUEEN])) |
           (bishop_moves(s, occupancy) & (bb[BISHOP] | bb[QUEEN])) |
           (PseudoMoves[KING][s] & bb[KING]);
}

// Needs the pieces and side_to_move in place. Blockers and pinners are found for both kings, check
// squares only for the king of the side not to move.
void set_check(board_t *board, boardstack_t *stack) {
    const bitboard_t occupied = occupancy_bb(board);
    for (color_t c = WHITE; c <= BLACK; ++c) {
        bitboard_t blockers = 0, pinners = 0;
        bitboard_t kingbb = pieces_bb(board, c, KING);
        if (kingbb) {
            square_t k = bb_first_sq(kingbb);
            // Enemy sliders that would hit the king on an empty board; only these can pin or be
            // uncovered.
            bitboard_t snipers =
                ((PseudoMoves[ROOK][k] & (board->piecetype_bb[ROOK] | board->piecetype_bb[QUEEN])) |
                 (PseudoMoves[BISHOP][k] &
                  (board->piecetype_bb[BISHOP] | board->piecetype_bb[QUEEN]))) &
                board->color_bb[c ^ 1];
            // Snipers are taken out so that one does not count as a blocker for another. With a
            // king on e1, its pawn on e2 and an enemy queen on e5 and rook on e8, both sliders see
            // the pawn as the single blocker.
            bitboard_t occ = occupied ^ snipers;
            while (snipers) {
                square_t s = bb_pop_first_sq(&snipers);
                bitboard_t b = between_squares(k, s) & occ;
                if (b && !more_than_one(b)) {
                    blockers |= b;
                    // A lone piece of either colour is a blocker, but the slider pins only when
                    // that piece belongs to the king's side. An enemy piece there could uncover a
                    // check instead.
                    if (b & board->color_bb[c]) pinners |= square_bb(s);
                }
            }
        }
        stack->king_blockers[c] = blockers;
        // Stored under the colour of the pinning side, while king_blockers goes by the colour of
        // the king.
        stack->pinners[c ^ 1] = pinners;
    }

    const color_t them = board->side_to_move ^ 1;
    // fen_is_valid counts kings only after set_board has run, so a board without this king does
    // get here, and bb_first_sq needs a non-empty bitboard.
    bitboard_t theirKing = pieces_bb(board, them, KING);
    if (!theirKing) {
        std::memset(stack->check_squares, 0, sizeof(stack->check_squares));
        return;
    }
    square_t k = bb_first_sq(theirKing);
    stack->check_squares[0] = 0;
    // Squares from which a pawn of the side to move would check: the ones a pawn of the king's own
    // colour would attack from k.
    stack->check_squares[PAWN] = PawnMoves[them][k];
    stack->check_squares[KNIGHT] = PseudoMoves[KNIGHT][k];
    stack->check_squares[BISHOP] = bishop_moves(k, occupied);
    stack->check_squares[ROOK] = rook_moves(k, occupied);
    stack->check_squares[QUEEN] = stack->check_squares[BISHOP] | stack->check_squares[ROOK];
    stack->check_squares[KING] = 0;
    stack->check_squares[7] = 0;
}

// The square must be empty: bits are only added, so a piece already there would stay in its
// bitboards and counts.
static void put_piece(board_t *board, piece_t piece, square_t s) {
    board->squares[s] = int8_t(piece);
    board->piecetype_bb[ALL_PIECES] |= square_bb(s);
    board->piecetype_bb[piece_type(piece)] |= square_bb(s);
    board->color_bb[piece_color(piece)] |= square_bb(s);
    board->piece_count[piece]++;
    // Entries 0 and 8, which are no piece's code, hold the total number of pieces of white and
    // black.
    board->piece_count[piece_color(piece) * 8]++;
    // Wrapping sum: a refused FEN may place up to 64 pieces, whose packed total overflows.
    board->psq_scorepair =
        scorepair_t(uint32_t(board->psq_scorepair) + uint32_t(PsqScore[piece][s]));
}

// Reads a decimal with optional blanks and sign, saturating instead of overflowing.
static long long read_saturated(const char *text) {
    while (*text && std::isspace((unsigned char)*text)) ++text;
    bool negative = false;
    if (*text == '+' || *text == '-') negative = (*text++ == '-');
    long long value = 0;
    while (std::isdigit((unsigned char)*text)) {
        // Once the value reaches 1000000000, further digits are read but dropped, so 12345678901
        // gives 1234567890. Text without digits gives 0.
        if (value < 1000000000) value = value * 10 + (*text - '0');
        ++text;
    }
    return negative ? -value : value;
}

// Cuts the text in place: the fields point into the caller's buffer, which must be writable and
// outlive them. Absent fields become null, and anything after the sixth is ignored.
static int split_fields(char *text, char *fields[6]) {
    int count = 0;
    char *p = text;
    while (count < 6) {
        while (*p && std::isspace((unsigned char)*p)) ++p;
        if (!*p) break;
        fields[count++] = p;
        while (*p && !std::isspace((unsigned char)*p)) ++p;
        if (*p) *p++ = '\0';
    }
    for (int i = count; i < 6; ++i) fields[i] = nullptr;
    return count;
}

// Expects k and r on the back rank of c, so comparing square numbers tells the wing whatever files
// they stand on, as Chess960 needs.
static void add_castling(board_t *board, boardstack_t *stack, color_t c, square_t k, square_t r) {
    const int backRank = c == WHITE ? 0 : 7;
    const bool kingSide = r > k;
    const int right = (kingSide ? WHITE_OO : WHITE_OOO) << (2 * c);
    if (stack->castlings & right) return; // a repeated letter adds nothing
    const square_t kd = create_sq(kingSide ? 6 : 2, backRank);
    const square_t rd = create_sq(kingSide ? 5 : 3, backRank);
    stack->castlings |= right;
    board->castling_mask[k] |= right;
    board->castling_mask[r] |= right;
    board->castling_rook_square[right] = r;
    // Squares that must be empty, apart from the castling king and rook themselves. King e1 with
    // rook a1 gives b1, c1 and d1; with rook h1 it gives f1 and g1.
    board->castling_path[right] =
        (square_bb(kd) | square_bb(rd) | between_squares(k, kd) | between_squares(r, rd)) &
        ~(square_bb(k) | square_bb(r));
}

// Writes into fen: blanks become terminators and castling letters turn to upper case. The board
// keeps a pointer to stack, which must therefore live as long as the board is used.
void set_board(board_t *board, char *fen, bool chess960, boardstack_t *stack) {
    char *fields[6];
    split_fields(fen, fields);

    std::memset(board, 0, sizeof(board_t));
    std::memset(stack, 0, sizeof(boardstack_t));
    board->stack = stack;

    // A letter's position is its piece code: P is 1, K is 6, p is 9 and k is 14.
    static const char pieceLetters[] = " PNBRQK  pnbrqk";
    if (fields[0]) {
        // Starts at 56. A full rank moves s on by eight to 64, and the slash takes it back by 16
        // to 48, which is a7.
        int s = SQ_A8;
        for (const char *p = fields[0]; *p; ++p) {
            if (*p == '/')
                s -= 16;
            else if (*p >= '1' && *p <= '8')
                s += *p - '0';
            else if (const char *l = std::strchr(pieceLetters, *p); l && *p != ' ') {
                // Text that walks off the board places nothing there.
                if (s >= 0 && s < 64 && empty_square(board, square_t(s)))
                    put_piece(board, piece_t(l - pieceLetters), square_t(s));
                // Advances even when nothing was placed, so the letters after it keep their
                // squares.
                ++s;
            }
        }
    }

    // Anything other than "w", a missing field included, means black.
    board->side_to_move = (fields[1] && std::strcmp(fields[1], "w") == 0) ? WHITE : BLACK;

    if (fields[2]) {
        for (char *p = fields[2]; *p; ++p) {
            // The colour is in the letter's case, so it has to be read before the next line
            // converts the letter.
            const color_t c = std::islower((unsigned char)*p) ? BLACK : WHITE;
            *p = char(std::toupper((unsigned char)*p));
            const int backRank = c == WHITE ? 0 : 7;
            const piece_t rook = create_piece(c, ROOK);
            bitboard_t kingbb = pieces_bb(board, c, KING);
            // Castling needs the king on its back rank and a rook of its colour on the square.
            if (!kingbb || more_than_one(kingbb) || sq_rank(bb_first_sq(kingbb)) != backRank)
                continue;
            const square_t k = bb_first_sq(kingbb);
            square_t r = SQ_NONE;
            // K takes the rook nearest the h-file and Q the one nearest the a-file, while A to H
            // name the rook's file directly. Other characters, such as "-", leave r at SQ_NONE and
            // add nothing.
            if (*p == 'K') {
                for (int f = 7; f >= 0 && r == SQ_NONE; --f)
                    if (board->squares[create_sq(f, backRank)] == rook) r = create_sq(f, backRank);
            } else if (*p == 'Q') {
                for (int f = 0; f <= 7 && r == SQ_NONE; ++f)
                    if (board->squares[create_sq(f, backRank)] == rook) r = create_sq(f, backRank);
            } else if (*p >= 'A' && *p <= 'H') {
                r = create_sq(*p - 'A', backRank);
                if (board->squares[r] != rook) r = SQ_NONE;
            }
            if (r != SQ_NONE && r != k) add_castling(board, stack, c, k, r);
        }
    }

    // The cleared record holds 0, which is a1, so the absence of a square has to be stored
    // explicitly.
    stack->ep_square = SQ_NONE;
    if (fields[3] && fields[3][0] >= 'a' && fields[3][0] <= 'h' &&
        (fields[3][1] == '3' || fields[3][1] == '6')) {
        // The square is kept only if a pawn of the side to move attacks it and the enemy pawn
        // stands just past it. For e3 with black to move, that takes a white pawn on e4 and a
        // black one on d4 or f4. Otherwise the key would differ between positions with the same
        // moves.
        const color_t us = board->side_to_move;
        const square_t ep = create_sq(fields[3][0] - 'a', fields[3][1] - '1');
        const square_t behind = square_t(ep - pawn_direction(us));
        if ((attackers_to(board, ep, occupancy_bb(board)) & pieces_bb(board, us, PAWN)) &&
            board->squares[behind] == create_piece(us ^ 1, PAWN))
            stack->ep_square = ep;
    }

    stack->rule50 = fields[4] ? int32_t(read_saturated(fields[4])) : 0;
    long long fullmove = fields[5] ? read_saturated(fields[5]) : 0;
    // Move 3 with black to move becomes ply 4 + 1 = 5, and board_fen turns it back with 5 / 2 + 1
    // = 3. A missing or zero move number would go negative and is raised to 0.
    long long ply = 2 * (fullmove - 1);
    if (ply < 0) ply = 0;
    if (ply > INT_MAX / 2) ply = INT_MAX / 2 - 1; // even, so the parity still gives the side
    board->ply = int32_t(ply) + (board->side_to_move == BLACK);
    board->chess960 = chess960;

    bitboard_t ourKing = pieces_bb(board, board->side_to_move, KING);
    stack->checkers = ourKing ? attackers_to(board, bb_first_sq(ourKing), occupancy_bb(board)) &
                                    board->color_bb[board->side_to_move ^ 1]
                              : 0;
    set_check(board, stack);

    // Builds the keys from nothing by XOR, so the order of squares does not matter. Kings enter
    // board_key but not the material sums.
    for (bitboard_t b = occupancy_bb(board); b;) {
        square_t s = bb_pop_first_sq(&b);
        piece_t p = board->squares[s];
        stack->board_key ^= ZobristPsq[p][s];
        if (piece_type(p) == PAWN)
            stack->pawn_key ^= ZobristPsq[p][s];
        else if (piece_type(p) != KING)
            stack->material[piece_color(p)] += PieceScores[MIDGAME][p];
    }
    if (stack->ep_square != SQ_NONE)
        stack->board_key ^= ZobristEnPassant[sq_file(stack->ep_square)];
    if (board->side_to_move == BLACK) stack->board_key ^= ZobristBlackToMove;
    // Depends on the counts alone, not on where pieces stand: two white knights contribute columns
    // 0 and 1 of their row.
    for (piece_t p = WHITE_PAWN; p <= BLACK_KING; ++p) {
        // These codes name no piece, and entry 8 holds black's total, which must not be hashed as
        // a count.
        if (p == 7 || p == 8) continue;
        for (int n = 0; n < board->piece_count[p] && n < 64; ++n)
            stack->material_key ^= ZobristPsq[p][n];
    }
    stack->board_key ^= ZobristCastling[stack->castlings];
}

// Copies the whole chain with the oldest record first and returns the copy of the newest, or null
// for an empty chain. The resize can move the storage, so pointers from an earlier call into the
// same vector must not be used again.
boardstack_t *copy_boardstack(const boardstack_t *stack, std::vector<boardstack_t> *into) {
    size_t length = 0;
    for (const boardstack_t *s = stack; s; s = s->prev) ++length;
    // Sized once, so the links into it stay valid; the storage is reused from search to search.
    into->resize(length);
    for (size_t i = length; i-- > 0; stack = stack->prev) {
        (*into)[i] = *stack;
        (*into)[i].prev = i ? &(*into)[i - 1] : nullptr;
    }
    return length ? &into->back() : nullptr;
}

// Writes the fields in the order set_board reads them. An en passant square that set_board dropped
// comes out as "-".
std::string board_fen(const board_t *board) {
    static const char letters[] = " PNBRQK  pnbrqk";
    const boardstack_t *st = board->stack;
    std::string fen;
    for (int rank = 7; rank >= 0; --rank) {
        int gap = 0;
        for (int file = 0; file < 8; ++file) {
            const piece_t p = piece_t(board->squares[create_sq(file, rank)]);
            if (p == NO_PIECE) {
                ++gap;
                continue;
            }
            if (gap) fen += char('0' + gap);
            gap = 0;
            fen += letters[p];
        }
        if (gap) fen += char('0' + gap);
        if (rank) fen += '/';
    }
    fen += board->side_to_move == WHITE ? " w " : " b ";

    std::string rights;
    for (int right : {WHITE_OO, WHITE_OOO, BLACK_OO, BLACK_OOO})
        if (st->castlings & right) {
            char letter = "KQkq"[right == WHITE_OO    ? 0
                                 : right == WHITE_OOO ? 1
                                 : right == BLACK_OO  ? 2
                                                      : 3];
            // Chess960 output names the rook's file, since K or Q would not tell which rook is
            // meant when several stand on the back rank.
            if (board->chess960) {
                letter = char('a' + sq_file(board->castling_rook_square[right]));
                if (right == WHITE_OO || right == WHITE_OOO) letter = char(letter - 'a' + 'A');
            }
            rights += letter;
        }
    fen += rights.empty() ? "-" : rights;

    fen += ' ';
    if (st->ep_square == SQ_NONE)
        fen += '-';
    else {
        fen += char('a' + sq_file(st->ep_square));
        fen += char('1' + sq_rank(st->ep_square));
    }
    fen += ' ' + std::to_string(st->rule50) + ' ' + std::to_string(board->ply / 2 + 1);
    return fen;
}

// Returns true for a usable position; otherwise stores the first reason found in why, unless that
// is null. The text checks come first, so the board is only built from a well-formed placement.
bool fen_is_valid(const char *fen, bool chess960, std::string *why) {
    auto refuse = [why](const char *reason) {
        if (why) *why = reason;
        return false;
    };
    // A null fen becomes empty text and is refused for its lack of fields, so fen is known to be
    // non-null when it is copied again below.
    std::string copy(fen ? fen : "");
    char *fields[6];
    if (split_fields(copy.data(), fields) < 4) return refuse("fewer than four fields");

    int ranks = 1, squaresInRank = 0;
    for (const char *p = fields[0]; *p; ++p) {
        if (*p == '/') {
            if (squaresInRank != 8) return refuse("a rank does not describe eight squares");
            if (++ranks > 8) return refuse("more than eight ranks");
            squaresInRank = 0;
        } else if (*p >= '1' && *p <= '8') {
            squaresInRank += *p - '0';
        } else if (std::strchr("PNBRQKpnbrqk", *p)) {
            ++squaresInRank;
        } else {
            return refuse("unknown character in the piece placement");
        }
        if (squaresInRank > 8) return refuse("a rank does not describe eight squares");
    }
    if (squaresInRank != 8) return refuse("a rank does not describe eight squares");
    if (ranks != 8) return refuse("the placement does not describe eight ranks");
    if (std::strcmp(fields[1], "w") != 0 && std::strcmp(fields[1], "b") != 0)
        return refuse("the side to move is neither w nor b");

    board_t board;
    boardstack_t stack;
    // A fresh copy is needed because split_fields has already cut the first one into pieces.
    std::string text(fen);
    set_board(&board, text.data(), chess960, &stack);

    for (color_t c = WHITE; c <= BLACK; ++c) {
        if (board.piece_count[create_piece(c, KING)] != 1)
            return refuse("a side without exactly one king");
        if (board.piece_count[8 * c] > 16) return refuse("more than 16 pieces of one colour");
        if (board.piece_count[create_piece(c, PAWN)] > 8)
            return refuse("more than 8 pawns of one colour");
        // Every piece beyond the initial set is a promoted pawn. Without this, 15 queens would
        // pass and overflow the move lists.
        int promoted = 0;
        // Three knights and two queens make 1 + 1 = 2 promotions, which leaves room for at most
        // six pawns. The max with zero keeps a missing rook from cancelling out an extra queen.
        for (piecetype_t t = KNIGHT; t <= QUEEN; ++t)
            promoted += std::max(0, board.piece_count[create_piece(c, t)] - (t == QUEEN ? 1 : 2));
        if (promoted > 8 - board.piece_count[create_piece(c, PAWN)])
            return refuse("more pieces than promotions can give");
    }
    if (board.piecetype_bb[PAWN] & (rank_bits(0) | rank_bits(7)))
        return refuse("a pawn on the first or last rank");
    const color_t them = board.side_to_move ^ 1;
    // Relies on the loop above having found exactly one king for each side. Such a position cannot
    // arise in play, as the last move would have left its own king attacked.
    if (attackers_to(&board, get_king_square(&board, them), occupancy_bb(&board)) &
        board.color_bb[board.side_to_move])
        return refuse("the side not to move is in check");
    return true;
}
