#!/usr/bin/python3
"""Writes the placeholder network of the tests (the engine shipped it until the first trained
network replaced it), and the reference fixture of its quantised evaluations.

The network counts material (half the hidden units see own pieces minus the other side's, at
about 100 centipawns a pawn) under small deterministic noise on every weight, so that every input
and every hidden unit reaches the output. The fixture is computed here, independently of the
engine's code, exactly as the file format says: int16 sums in the hidden layer, clamp to
[0, 255], an exact output sum, cp = out * 400 / (255 * 64) truncated toward zero. It is a file of
version 1 (256 hidden units, one output); the shape's constants and the input formula come from
tools/nnue/shape.py.

  tools/nnue-placeholder.py [--seed 22] [--out-dir DIR] [--fixture FILE] [--fens FILE] [--record]

Writes the network, quarn-<first 12 hex of its SHA-256>.nnue, and its fixture,
placeholder-<the same 12 hex>.txt, into build/nnue-placeholder/ unless --out-dir and --fixture
say otherwise; --record writes both into tests/data/nnue/, where the tests read them (seed 22
gives the files there). Prints the network's file name.
"""
import hashlib
import os
import random
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "nnue"))
import shape  # noqa: E402
from quarnlib import cli  # noqa: E402
from shape import INPUTS, QA, QB, SCALE  # noqa: E402

HIDDEN = shape.LEGACY_HIDDEN
PIECES = "pnbrqk"
PAWN_UNITS = [1, 3, 3, 5, 9, 0]


def make_network(seed):
    rng = random.Random(seed)
    weights = [[0] * HIDDEN for _ in range(INPUTS)]
    bias = [0] * HIDDEN
    out = [0] * (2 * HIDDEN)
    material = HIDDEN // 2
    for i in range(HIDDEN):
        bias[i] = 96 if i < material else 64
    for f in range(INPUTS):
        rel, t = divmod(f, 384)
        t //= 64
        sign = 1 if rel == 0 else -1
        for i in range(HIDDEN):
            if i < material:
                weights[f][i] = sign * 2 * PAWN_UNITS[t] + rng.randint(-1, 1)
            else:
                weights[f][i] = rng.randint(-6, 6)
    for i in range(HIDDEN):
        if i < material:
            out[i], out[HIDDEN + i] = 8 + rng.randint(-1, 1), -8 + rng.randint(-1, 1)
        else:
            out[i], out[HIDDEN + i] = rng.randint(-3, 3), rng.randint(-3, 3)
    return weights, bias, out, rng.randint(-2000, 2000)


def network_bytes(net):
    weights, bias, out, ob = net
    data = bytearray(b"QNNU" + struct.pack("<III", shape.FILE_VERSION_CRELU, INPUTS, HIDDEN))
    for row in weights:
        data += struct.pack("<%dh" % HIDDEN, *row)
    data += struct.pack("<%dh" % HIDDEN, *bias)
    data += struct.pack("<%dh" % (2 * HIDDEN), *out)
    data += struct.pack("<i", ob)
    return bytes(data)


def wrap(v, bits):
    v &= (1 << bits) - 1
    return v - (1 << bits) if v >> (bits - 1) else v


def evaluate(net, fen):
    weights, bias, out, ob = net
    fields = fen.split()
    pieces = []
    for r, row in enumerate(fields[0].split("/")):
        f = 0
        for ch in row:
            if ch.isdigit():
                f += int(ch)
                continue
            pieces.append((0 if ch.isupper() else 1, PIECES.index(ch.lower()), (7 - r) * 8 + f))
            f += 1
    acc = []
    for side in (0, 1):
        a = list(bias)
        for colour, t, s in pieces:
            row = weights[shape.feature(int(colour != side), t, s, side)]
            a = [wrap(x + w, 16) for x, w in zip(a, row)]
        acc.append(a)
    stm = 0 if fields[1] == "w" else 1
    total = 0
    for i in range(HIDDEN):
        total += min(max(acc[stm][i], 0), QA) * out[i]
        total += min(max(acc[1 - stm][i], 0), QA) * out[HIDDEN + i]
    total += ob
    cp = abs(total) * SCALE // (QA * QB)
    return cp if total >= 0 else -cp


DEFAULT_FENS = [
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
    "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1",
    "r3k2r/2pb1ppp/2pp1q2/p7/1nP1B3/1P2P3/P2N1PPP/R2QK2R w KQkq a6 0 14",
    "4rrk1/2p1b1p1/p1p3q1/4p3/2P2n1p/1P1NR2P/PB3PP1/3R1QK1 b - - 2 24",
    "r3qbrk/6p1/2b2pPp/p3pP1Q/PpPpP2P/3P1B2/2PB3K/R5R1 w - - 16 42",
    "6k1/1R3p2/6p1/2Bp3p/3P2q1/P7/1P2rQ1K/5R2 b - - 4 44",
    "8/8/1p2k1p1/3p3p/1p1P1P1P/1P2PK2/8/8 w - - 3 54",
    "7r/2p3k1/1p1p1qp1/1P1Bp3/p1P2r1P/P7/4R3/Q4RK1 w - - 0 36",
    "r1bq1rk1/pp2b1pp/n1pp1n2/3P1p2/2P1p3/2N1P2N/PP2BPPP/R1BQ1RK1 b - - 2 10",
    "3r3k/2r4p/1p1b3q/p4P2/P2Pp3/1B2P3/3BQ1RP/6K1 w - - 3 87",
    "2r4r/1p4k1/1Pnp4/3Qb1pq/8/4BpPp/5P2/2RR1BK1 w - - 0 42",
    "4q1bk/6b1/7p/p1p4p/PNPpP2P/KN4P1/3Q4/4R3 b - - 0 37",
    "2q3r1/1r2pk2/pp3pp1/2pP3p/P1Pb1BbP/1P4Q1/R3NPP1/4R1K1 w - - 2 34",
    "1r2r2k/1b4q1/pp5p/2pPp1p1/P3Pn2/1P1B1Q1P/2R3P1/4BR1K b - - 1 37",
    "r3kbbr/pp1n1p1P/3ppnp1/q5N1/1P1pP3/P1N1B3/2P1QP2/R3KB1R b KQkq b3 0 17",
    "8/6pk/2b1Rp2/3r4/1R1B2PP/P5K1/8/2r5 b - - 16 42",
    "1r4k1/4ppb1/2n1b1qp/pB4p1/1n1BP1P1/7P/2PNQPK1/3RN3 w - - 8 29",
    "8/p2B4/PkP5/4p1pK/4Pb1p/5P2/8/8 w - - 29 68",
    "3r4/ppq1ppkp/4bnp1/2pN4/2P1P3/1P4P1/PQ3PBP/R4K2 b - - 2 20",
    "5rr1/4n2k/4q2P/P1P2n2/3B1p2/4pP2/2N1P3/1RR1K2Q w - - 1 49",
    "1r5k/2pq2p1/3p3p/p1pP4/4QP2/PP1R3P/6PK/8 w - - 1 51",
    "q5k1/5ppp/1r3bn1/1B6/P1N2P2/BQ2P1P1/5K1P/8 b - - 2 34",
    "r1b2k1r/5n2/p4q2/1ppn1Pp1/3pp1p1/NP2P3/P1PPBK2/1RQN2R1 w - - 0 22",
    "r1bqk2r/pppp1ppp/5n2/4b3/4P3/P1N5/1PP2PPP/R1BQKB1R w KQkq - 0 5",
    "r1bqr1k1/pp1p1ppp/2p5/8/3N1Q2/P2BB3/1PP2PPP/R3K2n b Q - 1 12",
    "r1bq2k1/p4r1p/1pp2pp1/3p4/1P1B3Q/P2B1N2/2P3PP/4R1K1 b - - 2 19",
    "r4qk1/6r1/1p4p1/2ppBbN1/1p5Q/P7/2P3PP/5RK1 w - - 2 25",
    "r7/6k1/1p6/2pp1p2/7Q/8/p1P2K1P/8 w - - 0 32",
    "r3k2r/ppp1pp1p/2nqb1pn/3p4/4P3/2PP4/PP1NBPPP/R2QK1NR w KQkq - 1 5",
    "3r1rk1/1pp1pn1p/p1n1q1p1/3p4/Q3P3/2P5/PP1NBPPP/4RRK1 w - - 0 12",
    "5rk1/1pp1pn1p/p3Brp1/8/1n6/5N2/PP3PPP/2R2RK1 w - - 2 20",
    "8/1p2pk1p/p1p1r1p1/3n4/8/5R2/PP3PPP/4R1K1 b - - 3 27",
    "8/4pk2/1p1r2p1/p1p4p/Pn5P/3R4/1P3PP1/4RK2 w - - 1 33",
    "8/5k2/1pnrp1p1/p1p4p/P6P/4R1PK/1P3P2/4R3 b - - 1 38",
    "8/8/1p1kp1p1/p1pr1n1p/P6P/1R4P1/1P3PK1/1R6 b - - 15 45",
    "8/8/1p4p1/p1p2k1p/P2npP1P/4K1P1/1P6/3R4 w - - 6 54",
    "8/1R6/1p1K1kp1/p6p/P1p2P1P/6P1/1Pn5/8 w - - 0 67",
    "1rb1rn1k/p3q1bp/2p3p1/2p1p3/2P1P2N/PP1RQNP1/1B3P2/4R1K1 b - - 4 23",
    "4rrk1/pp1n1pp1/q5p1/P1pP4/2n3P1/7P/1P3PB1/R1BQ1RK1 w - - 3 22",
    "r2qr1k1/pb1nbppp/1pn1p3/2ppP3/3P4/2PB1NN1/PP3PPP/R1BQR1K1 w - - 4 12",
    "2r2k2/8/4P1R1/1p6/8/P4K1N/7b/2B5 b - - 0 55",
    "6k1/5pp1/8/2bKP2P/2P5/p4PNb/B7/8 b - - 1 44",
    "2rqr1k1/1p3p1p/p2p2p1/P1nPb3/2B1P3/5P2/1PQ2NPP/R1R4K w - - 3 25",
    "r1b2rk1/p1q1ppbp/6p1/2Q5/8/4BP2/PPP3PP/2KR1B1R b - - 2 14",
    "6r1/5k2/p1b1r2p/1pB1p1p1/1Pp3PP/2P1R1K1/2P2P2/3R4 w - - 1 36",
    "rnbqkb1r/pppppppp/5n2/8/2PP4/8/PP2PPPP/RNBQKBNR b KQkq c3 0 2",
    "2rr2k1/1p4bp/p1q1p1p1/4Pp1n/2PB4/1PN3P1/P3Q2P/2RR2K1 w - f6 0 20",
    "3br1k1/p1pn3p/1p3n2/5pNq/2P1p3/1PN3PP/P2Q1PB1/4R1K1 w - - 0 23",
    "2r2b2/5p2/5k2/p1r1pP2/P2pB3/1P3P2/K1P3R1/7R w - - 23 93",
    "4k3/P7/8/8/8/8/7p/4K3 w - - 0 1",
]


def main():
    ap = cli.parser(__doc__)
    ap.add_argument("--seed", type=int, default=22)
    ap.add_argument("--out-dir", help="where the network goes (default build/nnue-placeholder)")
    ap.add_argument("--fixture", help="the fixture (default placeholder-<hash>.txt beside the "
                                      "network)")
    ap.add_argument("--fens", help="file of FENs for the fixture, one a line")
    ap.add_argument("--record", action="store_true",
                    help="write both into tests/data/nnue/, the tests' copies")
    args = ap.parse_args()
    if args.record and (args.out_dir or args.fixture):
        ap.error("--record names tests/data/nnue/; give it or --out-dir and --fixture, not both")
    folder = os.path.join(HERE, "..", "tests", "data", "nnue") if args.record else \
        os.path.join(HERE, "..", "build", "nnue-placeholder")
    args.out_dir = args.out_dir or folder

    net = make_network(args.seed)
    data = network_bytes(net)
    digest = hashlib.sha256(data).hexdigest()[:12]
    name = "quarn-%s.nnue" % digest
    if args.fixture is None:
        args.fixture = os.path.join(args.out_dir, "placeholder-%s.txt" % digest)
    os.makedirs(args.out_dir, exist_ok=True)
    with open(os.path.join(args.out_dir, name), "wb") as f:
        f.write(data)
    fens = DEFAULT_FENS
    if args.fens:
        with open(args.fens) as f:
            fens = [line.strip() for line in f if line.strip()]
    if args.fixture:
        os.makedirs(os.path.dirname(os.path.abspath(args.fixture)), exist_ok=True)
        with open(args.fixture, "w") as f:
            for fen in fens:
                f.write("%s %d\n" % (fen, evaluate(net, fen)))
    print(name)


if __name__ == "__main__":
    main()
