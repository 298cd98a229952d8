#!/usr/bin/python3
"""Trainer of Quarn's network (768x2 -> hidden -> one output per piece-count bucket, clipped ReLU
or its square; optionally 768 inputs per bucket of the own king's square) on quarn-datagen
records.

Commands:
  train.py check  FILE_OR_DIR...              decode records, print counts and a few positions
  train.py train  --data FILE_OR_DIR... --out DIR [--epochs 20] [--batch 16384] [--lr 1e-3]
                  [--lambda 0.7] [--threads 4] [--seed 1] [--max-steps N]
                  [--activation crelu|screlu] [--hidden 256] [--buckets 1] [--mirror] [--resume]
                  [--king-buckets none|mirror|four|eight]
  train.py export (--checkpoint DIR/last.pt | --random --seed S [--activation crelu|screlu]
                  [--hidden H] [--buckets B] [--king-buckets NAME])
                  [--net-dir DIR [--fixture FILE] | --record]
  train.py eval   --net FILE FEN...             quantised integer evaluation, as the engine does

Records (tools/datagen/record.h): 32 bytes each; occupancy u64, 32 piece nibbles (colour * 8 +
type, type 1 pawn .. 6 king) for the set bits from a1 up, score i16 (side to move), result u8
(White's view: 0 / 1 / 2), flags u8 (bit 0 Black to move), ply u16, rule50 u8, reserved u8.

The network, its quantisation and its file are those of the engine's loader, and its shape's
constants come from src/nnue/shape.h (through shape.py): inputs by colour (own / other), piece
type and square from each side's view (Black's squares mirrored by rank), one feature transformer
shared by both sides, CReLU on [0, 1] (QA = 255), one output head per bucket of the piece count
(--buckets) over the side to move's and the other side's halves (QB = 64), scaled by 400 to
centipawns. The loss is the mean squared error between sigmoid(out) and
lambda * sigmoid(score / 400) + (1 - lambda) * result.

--activation screlu (the checkpoint keeps it) squares the clipped values: a = clamp(acc, 0, 1)^2.
The output weights are held to [-127/64, 127/64] in training, so that the engine's v * O
(v = clamp(acc, 0, 255)) fits 16 bits; the output is sum(v * (v * O)), exact, over QA (truncated),
plus the bias (QA * QB). Exports are file version 3, whose header states the shape; versions 1 and
2 (256 hidden units, one output) are still read.

--king-buckets NAME (the checkpoint keeps it; layouts in shape.py, the format in
docs/network-format.md) gives each side 768 inputs per bucket of its own king's square, the board
mirrored by file for a side whose king stands on files e-h, so that the king always stands on
a-d: a side's inputs are those of its king's bucket. "mirror" is the mirror alone (one bucket).
Such networks export as file version 4, whose header holds the layout's table. --mirror (which
flips the boards) has nothing to add to them: a mirrored board's inputs are the same.

The validation set is every 50th block of consecutive records (2%), so that its positions come
from games the training never saw (but those at block edges): blocks of 4096 records, smaller for
a run of fewer than 2 million records so that it still holds out 2%.
"export" writes the network into build/nnue-export/ unless --net-dir names another folder, and
its fixture only to --fixture FILE; --record puts both where the engine's build and tests take
them: the network into src/nnue/ and its fixture over tests/data/nnue/reference.txt (to build it
in, set QUARN_NETWORK in CMakeLists.txt to its name).

Run it with Debian's python3: every command needs python3-numpy, "train" and "export"
python3-torch too, and "train" python3-matplotlib for its loss plot.
"""
import hashlib
import json
import math
import os
import struct
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.join(HERE, "..", "..")
sys.path.insert(0, HERE)
sys.path.insert(1, os.path.join(HERE, ".."))
import shape  # noqa: E402
from quarnlib import cli  # noqa: E402
from shape import INPUTS, QA, QB, SCALE  # noqa: E402

# numpy, imported by main() for the command that runs (so that --help needs none of the packages).
np = None

RECORD = 32
MAGIC = b"QNNU"
ACTIVATION_CODES = {"crelu": shape.ACTIVATION_CRELU, "screlu": shape.ACTIVATION_SCRELU}
LEGACY_VERSIONS = {shape.FILE_VERSION_CRELU: "crelu", shape.FILE_VERSION_SCRELU: "screlu"}
# Float bounds that keep every quantised value and every integer sum in range: an accumulator of
# up to 33 features (a move adds before it removes) stays within int16, the output within int32.
WEIGHT_CLIP = 3.0
BIAS_CLIP = 8.0
OUTPUT_CLIP = 100.0
# SCReLU: |O| * QB <= 127, so that v * O stays within int16 for v in 0..QA (the loader takes 128).
SCRELU_OUTPUT_CLIP = 127 / QB
BLOCK = 4096
VAL_EVERY = 50
KING_CHOICES = ["none"] + sorted(shape.KING_LAYOUTS)

# --- records ---


def record_files(paths):
    files = []
    for p in paths:
        if os.path.isdir(p):
            files += sorted(os.path.join(p, f) for f in os.listdir(p) if f.endswith(".bin"))
        else:
            files.append(p)
    return files


def load_records(paths, counts=None):
    """All records of the files (or of the .bin files in folders), as an (N, 32) uint8 array;
    `counts`, when given, receives (file, records) for each. A file cut in the middle of a record
    (a generator still writing) loses the partial one."""
    parts = []
    for f in record_files(paths):
        raw = np.fromfile(f, dtype=np.uint8)
        n = len(raw) // RECORD
        if counts is not None:
            counts.append((f, n))
        if n:
            parts.append(raw[: n * RECORD].reshape(n, RECORD))
    if not parts:
        return np.zeros((0, RECORD), dtype=np.uint8)
    return np.concatenate(parts)


def decode(rec, layout=None):
    """Active features of a batch of records as (row, feature) pairs, rows ascending: those of the
    side to move's view and of the other side's (with the king bucket `layout`, shape.py), the
    score (side to move), the result (side to move's view, 1 / 0.5 / 0) as float32, and the piece
    count of each record."""
    b = len(rec)
    bits = np.unpackbits(rec[:, 0:8], axis=1, bitorder="little")  # bit j of byte k: square 8k+j
    rows, squares = np.nonzero(bits)  # row by row, squares ascending: the nibbles' order
    counts = bits.sum(axis=1, dtype=np.int64)
    starts = np.cumsum(counts) - counts
    slots = np.arange(len(rows)) - np.repeat(starts, counts)
    nibbles = np.empty((b, 32), dtype=np.uint8)
    nibbles[:, 0::2] = rec[:, 8:24] & 15
    nibbles[:, 1::2] = rec[:, 8:24] >> 4
    code = nibbles[rows, slots].astype(np.int64)
    colour = code >> 3
    ptype = (code & 7) - 1
    squares = squares.astype(np.int64)
    kings = np.zeros((b, 2), dtype=np.int64)
    is_king = ptype == 5
    kings[rows[is_king], colour[is_king]] = squares[is_king]
    white_view = shape.feature(colour, ptype, squares, 0, *shape.king_view(layout, kings[rows, 0], 0))
    black_view = shape.feature(1 - colour, ptype, squares, 1,
                               *shape.king_view(layout, kings[rows, 1], 1))
    black = (rec[:, 27] & 1).astype(bool)
    black_rows = black[rows]
    stm = np.where(black_rows, black_view, white_view)
    nstm = np.where(black_rows, white_view, black_view)
    score = np.ascontiguousarray(rec[:, 24:26]).view("<i2").ravel().astype(np.float32)
    white_result = rec[:, 26].astype(np.float32) / 2
    result = np.where(black, 1 - white_result, white_result).astype(np.float32)
    return rows.astype(np.int64), stm, nstm, score, result, counts


def sparse_inputs(torch, rows, features, b):
    """One view's inputs as the feature transformer takes them: the active features of all rows
    (rows ascending) and where each row's begin."""
    counts = np.bincount(rows, minlength=b)
    offsets = np.concatenate([[0], np.cumsum(counts)[:-1]]).astype(np.int64)
    return torch.from_numpy(np.ascontiguousarray(features)), torch.from_numpy(offsets)


def record_fen(r):
    """FEN of one record (no castling or en passant)."""
    bits = np.unpackbits(r[0:8], bitorder="little")
    board = [None] * 64
    n = 0
    for s in range(64):
        if bits[s]:
            code = (r[8 + n // 2] >> (4 * (n % 2))) & 15
            board[s] = " PNBRQK  pnbrqk"[code]
            n += 1
    ply = int(r[28]) | int(r[29]) << 8
    return "%s %s - - %d %d" % (placement(board.__getitem__), "b" if r[27] & 1 else "w", r[30],
                                ply // 2 + 1)


def placement(piece_on):
    """A FEN's piece placement from piece_on(square) (a letter, or None for an empty square),
    square 0 being a1."""
    ranks = []
    for rank in range(7, -1, -1):
        text, empty = "", 0
        for f in range(8):
            p = piece_on(rank * 8 + f)
            if p is None:
                empty += 1
            else:
                text += (str(empty) if empty else "") + p
                empty = 0
        ranks.append(text + (str(empty) if empty else ""))
    return "/".join(ranks)


def split(n):
    """Training and validation indices: every VAL_EVERY-th block of records goes to validation,
    with blocks small enough in a small run that it still holds out its share."""
    block = max(1, min(BLOCK, n // (VAL_EVERY * 10)))
    idx = np.arange(n)
    val = (idx // block) % VAL_EVERY == VAL_EVERY - 1
    return idx[~val], idx[val]


def cmd_check(args):
    rec = load_records(args.paths)
    n = len(rec)
    print("records %d (%d files)" % (n, len(record_files(args.paths))))
    if n == 0:
        return 1
    head = rec[: min(n, 100000)]
    rows, stm, nstm, score, result, _ = decode(head)
    pieces = np.bincount(rows, minlength=len(head))
    own_king = np.bincount(rows[stm == 5 * 64 + (stm % 64)], minlength=len(head))
    other_king = np.bincount(rows[stm == 384 + 5 * 64 + (stm % 64)], minlength=len(head))
    ok = bool((pieces >= 2).all() and (pieces <= 32).all())
    ok &= bool((own_king == 1).all() and (other_king == 1).all())
    ok &= bool((np.sort(stm % 384 // 64) == np.sort(nstm % 384 // 64)).all())
    ok &= bool(((rec[:, 26] <= 2).all()) and (rec[:, 31] == 0).all())
    print("results (White's view) loss/draw/win: %s" % np.bincount(rec[:, 26], minlength=3).tolist())
    print("score mean %.1f, |score| mean %.1f, max %d" % (score.mean(), np.abs(score).mean(),
                                                          np.abs(score).max()))
    print("pieces per position mean %.1f; Black to move %.3f" % (pieces.mean(),
                                                                  (rec[:, 27] & 1).mean()))
    for i in range(min(3, n)):
        print("  %s  score %d result %.1f" % (record_fen(rec[i]), score[i], rec[i, 26] / 2))
    print("decode ok" if ok else "decode FAILED")
    return 0 if ok else 1


# --- the network ---


def output_clip(activation):
    return SCRELU_OUTPUT_CLIP if activation == "screlu" else OUTPUT_CLIP


def check_shape(hidden, buckets, kings="none", mirror=False):
    """The reason the engine would refuse this shape (or the trainer would waste its time), or
    None."""
    if not (shape.MIN_HIDDEN <= hidden <= shape.MAX_HIDDEN and hidden % shape.HIDDEN_STEP == 0):
        return "--hidden %d: the engine reads %d to %d in steps of %d" % (
            hidden, shape.MIN_HIDDEN, shape.MAX_HIDDEN, shape.HIDDEN_STEP)
    if not 1 <= buckets <= shape.MAX_OUTPUT_BUCKETS:
        return "--buckets %d: the engine reads 1 to %d" % (buckets, shape.MAX_OUTPUT_BUCKETS)
    if kings != "none" and mirror:
        return "--mirror with --king-buckets %s: its inputs of a mirrored board are the same" % kings
    return None


def king_layout(kings):
    """The layout table of a --king-buckets name (None for "none")."""
    return None if kings == "none" else shape.KING_LAYOUTS[kings]


def make_model(torch, activation="crelu", hidden=shape.LEGACY_HIDDEN, buckets=1, kings="none"):
    nn = torch.nn
    layout = king_layout(kings)
    rows = INPUTS * shape.king_buckets(layout)
    squared = activation == "screlu"
    o_clip = output_clip(activation)

    class Net(nn.Module):
        def __init__(self):
            super().__init__()
            self.hidden, self.buckets, self.activation = hidden, buckets, activation
            self.kings, self.layout = kings, layout
            # Row = feature, as in the file; the inputs come as lists of active features.
            self.ft_weight = nn.Parameter(torch.empty(rows, hidden).uniform_(-0.05, 0.05))
            self.ft_bias = nn.Parameter(torch.full((hidden,), 0.25))
            # One head per bucket: row b holds the side to move's weights, then the other side's.
            self.out = nn.Linear(2 * hidden, buckets)
            with torch.no_grad():
                self.out.weight.uniform_(-0.1, 0.1)
                self.out.bias.zero_()

        def forward(self, stm, nstm, bucket):
            # The sum of the active features' rows: the 0/1 inputs times the weights.
            bag = torch.nn.functional.embedding_bag
            a = torch.clamp(bag(stm[0], self.ft_weight, stm[1], mode="sum") + self.ft_bias, 0, 1)
            b = torch.clamp(bag(nstm[0], self.ft_weight, nstm[1], mode="sum") + self.ft_bias, 0, 1)
            if squared:
                a, b = a * a, b * b
            heads = self.out(torch.cat([a, b], dim=1))
            return heads.gather(1, bucket.view(-1, 1)).squeeze(1)  # cp / 400

        def clip(self):
            with torch.no_grad():
                self.ft_weight.clamp_(-WEIGHT_CLIP, WEIGHT_CLIP)
                self.ft_bias.clamp_(-BIAS_CLIP, BIAS_CLIP)
                self.out.weight.clamp_(-o_clip, o_clip)

    return Net()


def batches(rec, order, size):
    for i in range(0, len(order), size):
        yield rec[np.sort(order[i : i + size])]


def loss_of(torch, model, batch, lam, flip=None):
    rows, stm, nstm, score, result, pieces = decode(batch, model.layout)
    b = len(batch)
    if flip is not None:
        # A position mirrored from the a-file to the h-file is worth almost the same (the records
        # keep no castling rights), so mirroring a random half of each batch stretches the data.
        f = flip[rows]
        stm = np.where(f, stm ^ 7, stm)
        nstm = np.where(f, nstm ^ 7, nstm)
    bucket = torch.from_numpy(shape.output_bucket(pieces, model.buckets).astype(np.int64))
    out = model(sparse_inputs(torch, rows, stm, b), sparse_inputs(torch, rows, nstm, b), bucket)
    target = lam * torch.sigmoid(torch.from_numpy(score) / SCALE) + (1 - lam) * torch.from_numpy(result)
    return torch.mean((torch.sigmoid(out) - target) ** 2)


def plot(history, path, title=""):
    import matplotlib

    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    epochs = [h["epoch"] for h in history]
    fig, ax = plt.subplots(figsize=(7, 4.5))
    ax.plot(epochs, [h["train"] for h in history], "o-", label="train")
    if all(h["val"] is not None for h in history):
        ax.plot(epochs, [h["val"] for h in history], "s-", label="validation")
    ax.set_xlabel("epoch")
    ax.set_ylabel("loss (MSE of win probability)")
    ax.set_title("Quarn network " + title)
    ax.grid(alpha=0.3)
    ax.legend()
    fig.tight_layout()
    fig.savefig(path, dpi=100)
    plt.close(fig)


def cmd_train(args):
    import torch

    torch.set_num_threads(args.threads)
    torch.manual_seed(args.seed)
    rng = np.random.default_rng(args.seed)
    os.makedirs(args.out, exist_ok=True)
    files = []
    rec = load_records(args.data, files)
    # The data a generator still writes to changes: the log names what this run read.
    for f, n in files:
        print("  %s: %d records" % (f, n), flush=True)
    train_idx, val_idx = split(len(rec))
    if len(train_idx) == 0:
        print("no training records", file=sys.stderr)
        return 1
    fault = check_shape(args.hidden, args.buckets, args.king_buckets, args.mirror)
    if fault:
        print(fault, file=sys.stderr)
        return 2
    print("records %d: train %d, validation %s; lambda %.2f, batch %d, lr %g, %d epochs, %d threads%s"
          % (len(rec), len(train_idx), len(val_idx) or "none (too few records)", args.lam,
             args.batch, args.lr, args.epochs, args.threads,
             ", mirrored by file" if args.mirror else "")
          + "; %s" % shape_name(*run_shape(args)), flush=True)

    model = make_model(torch, *run_shape(args))
    opt = torch.optim.Adam(model.parameters(), lr=args.lr)
    history, first = [], 1
    last = os.path.join(args.out, "last.pt")
    if args.resume and os.path.exists(last):
        state = torch.load(last)
        # The weights would load into either activation: the shape must be the checkpoint's.
        kept = checkpoint_shape(state)
        if kept != run_shape(args):
            print("%s was trained as %s" % (last, shape_name(*kept)), file=sys.stderr)
            return 1
        model.load_state_dict(state["model"])
        opt.load_state_dict(state["optimizer"])
        history, first = state["history"], state["epoch"] + 1
        rng = np.random.default_rng(args.seed + first)
        print("resumed after epoch %d" % state["epoch"], flush=True)

    steps_per_epoch = math.ceil(len(train_idx) / args.batch)
    total_steps = steps_per_epoch * args.epochs
    for epoch in range(first, args.epochs + 1):
        model.train()
        order = rng.permutation(train_idx)
        start, seen, total, reported = time.time(), 0, 0.0, time.time()
        for step, batch in enumerate(batches(rec, order, args.batch)):
            # Cosine decay from lr to lr / 100 over the whole run.
            done = (epoch - 1) * steps_per_epoch + step
            for g in opt.param_groups:
                g["lr"] = args.lr * (0.01 + 0.99 * 0.5 * (1 + math.cos(math.pi * done / total_steps)))
            flip = rng.random(len(batch)) < 0.5 if args.mirror else None
            loss = loss_of(torch, model, batch, args.lam, flip)
            opt.zero_grad()
            loss.backward()
            opt.step()
            model.clip()
            seen += len(batch)
            total += loss.item() * len(batch)
            if args.max_steps and step + 1 >= args.max_steps:
                break
            if time.time() - reported >= 10:
                reported = time.time()
                rate = seen / (reported - start)
                left = (len(order) - seen) / rate
                print("  epoch %d: %d/%d (%.0f%%), loss %.6f, %.0f positions/s, epoch left %.0f s"
                      % (epoch, seen, len(order), 100 * seen / len(order), total / seen, rate, left),
                      flush=True)
        model.eval()
        with torch.no_grad():
            vtotal = sum(loss_of(torch, model, b, args.lam).item() * len(b)
                         for b in batches(rec, val_idx, 65536))
        val = vtotal / len(val_idx) if len(val_idx) else None
        h = {"epoch": epoch, "train": total / seen, "val": val,
             "lr": opt.param_groups[0]["lr"], "seconds": time.time() - start, "positions": seen}
        history.append(h)
        print("epoch %d: train %.6f  validation %s  lr %.2e  %.0f s" %
              (epoch, h["train"], "%.6f" % val if val is not None else "none", h["lr"],
               h["seconds"]), flush=True)
        state = {"model": model.state_dict(), "optimizer": opt.state_dict(), "epoch": epoch,
                 "history": history, "args": vars(args), "files": files}
        torch.save(state, os.path.join(args.out, "epoch%03d.pt" % epoch))
        torch.save(state, last)
        with open(os.path.join(args.out, "loss.json"), "w") as f:
            json.dump(history, f, indent=1)
        plot(history, os.path.join(args.out, "loss.png"), shape_name(*run_shape(args)))
        if args.max_steps:
            break
    return 0


def shape_name(activation, hidden, buckets, kings="none"):
    """As the engine names it (shape_text in src/nnue/network.cpp)."""
    name = "%dx2-%d-%d %s" % (INPUTS, hidden, buckets, "SCReLU" if activation == "screlu" else "CReLU")
    if kings != "none":
        name += ", %d king buckets" % shape.king_buckets(king_layout(kings))
    return name


def run_shape(args):
    """(activation, hidden, buckets, king buckets) of a run's options."""
    return args.activation, args.hidden, args.buckets, args.king_buckets


def checkpoint_shape(state):
    """(activation, hidden, buckets, king buckets) of a checkpoint (those before the options:
    CReLU, 256, 1, none)."""
    a = state.get("args", {})
    return (a.get("activation", "crelu"), a.get("hidden", shape.LEGACY_HIDDEN), a.get("buckets", 1),
            a.get("king_buckets", "none"))


# --- the quantised file and the engine's integer evaluation ---


def net_bytes(activation, w, b, o, ob, legacy=False, layout=None):
    """A network file: version 3 with its shape in the header, version 4 with the king bucket
    `layout` too, or with `legacy` version 1 or 2 (256 hidden units, one output). w (INPUTS * king
    buckets, H), b (H,), o (B, 2H) int16; ob (B,) int32."""
    hidden, buckets, kings = w.shape[1], o.shape[0], shape.king_buckets(layout)
    assert w.shape[0] == INPUTS * kings
    if legacy:
        assert (hidden, buckets) == (shape.LEGACY_HIDDEN, 1), "versions 1 and 2 hold 256 x 1"
        version = shape.FILE_VERSION_SCRELU if activation == "screlu" else shape.FILE_VERSION_CRELU
        data = MAGIC + struct.pack("<III", version, INPUTS, hidden)
    elif layout is None:
        version = shape.FILE_VERSION_SHAPED
        data = MAGIC + struct.pack("<7I", version, shape.INPUT_KIND_PIECE_SQUARE, INPUTS, hidden,
                                   buckets, ACTIVATION_CODES[activation], 0)
    else:
        version = shape.FILE_VERSION_KING_BUCKETS
        data = MAGIC + struct.pack("<7I", version, shape.INPUT_KIND_KING_BUCKETS, INPUTS, hidden,
                                   buckets, ACTIVATION_CODES[activation], kings) + bytes(layout)
    data += np.asarray(w, "<i2").tobytes() + np.asarray(b, "<i2").tobytes()
    data += np.asarray(o, "<i2").tobytes() + np.asarray(ob, "<i4").tobytes()
    assert len(data) == shape.file_bytes(version, hidden, buckets, kings)
    return data


def quantise(model, activation="crelu"):
    """The file's bytes for a float model."""
    w = model.ft_weight.detach().numpy().astype(np.float64)
    b = model.ft_bias.detach().numpy().astype(np.float64)
    o = model.out.weight.detach().numpy().astype(np.float64)  # (B, 2H)
    ob = model.out.bias.detach().numpy().astype(np.float64)
    qw = np.round(np.clip(w, -WEIGHT_CLIP, WEIGHT_CLIP) * QA)
    qb = np.round(np.clip(b, -BIAS_CLIP, BIAS_CLIP) * QA)
    o_clip = output_clip(activation)
    qo = np.round(np.clip(o, -o_clip, o_clip) * QB)
    qob = np.round(ob * QA * QB)
    assert np.all(np.abs(qob) < 2**31), "output bias out of int32 range"
    return net_bytes(activation, qw, qb, qo, qob, layout=model.layout)


def read_net(path):
    """(activation, feature weights (INPUTS * king buckets, H), feature bias (H,), output weights
    (B, 2H), output biases (B,), king bucket layout or None) of a file of any version, as int64
    arrays (the layout a list)."""
    data = open(path, "rb").read()
    if len(data) < shape.LEGACY_HEADER_BYTES or data[:4] != MAGIC:
        raise ValueError("%s: not a Quarn network file" % path)
    (version,) = struct.unpack_from("<I", data, 4)
    if version in LEGACY_VERSIONS:
        activation = LEGACY_VERSIONS[version]
        inputs, hidden = struct.unpack_from("<II", data, 8)
        buckets, off, layout = 1, shape.LEGACY_HEADER_BYTES, None
    elif version == shape.FILE_VERSION_SHAPED and len(data) >= shape.SHAPED_HEADER_BYTES:
        kind, inputs, hidden, buckets, code, _ = struct.unpack_from("<6I", data, 8)
        if kind != shape.INPUT_KIND_PIECE_SQUARE or code not in ACTIVATION_CODES.values():
            raise ValueError("%s: input kind %d, activation %d" % (path, kind, code))
        activation = [a for a, c in ACTIVATION_CODES.items() if c == code][0]
        off, layout = shape.SHAPED_HEADER_BYTES, None
    elif version == shape.FILE_VERSION_KING_BUCKETS and len(data) >= shape.KING_BUCKETS_HEADER_BYTES:
        kind, inputs, hidden, buckets, code, kings = struct.unpack_from("<6I", data, 8)
        layout = list(data[32 : 32 + shape.KING_LAYOUT_SQUARES])
        if (kind != shape.INPUT_KIND_KING_BUCKETS or code not in ACTIVATION_CODES.values()
                or not 1 <= kings <= shape.MAX_KING_BUCKETS or max(layout) >= kings):
            raise ValueError("%s: input kind %d, activation %d, %d king buckets, layout %s"
                             % (path, kind, code, kings, layout))
        activation = [a for a, c in ACTIVATION_CODES.items() if c == code][0]
        off = shape.KING_BUCKETS_HEADER_BYTES
    else:
        raise ValueError("%s: version %d" % (path, version))
    rows = INPUTS * (kings if layout is not None else 1)
    if inputs != INPUTS or len(data) != shape.file_bytes(version, hidden, buckets, rows // INPUTS):
        raise ValueError("%s: %d inputs, %d hidden, %d buckets, %d bytes"
                         % (path, inputs, hidden, buckets, len(data)))
    w = np.frombuffer(data, "<i2", rows * hidden, off).reshape(rows, hidden).astype(np.int64)
    off += 2 * rows * hidden
    b = np.frombuffer(data, "<i2", hidden, off).astype(np.int64)
    off += 2 * hidden
    o = np.frombuffer(data, "<i2", buckets * 2 * hidden, off).reshape(buckets, 2 * hidden)
    off += 4 * hidden * buckets
    ob = np.frombuffer(data, "<i4", buckets, off).astype(np.int64)
    return activation, w, b, o.astype(np.int64), ob, layout


def fen_features(fen, layout=None):
    """Active feature indices of both perspectives (with the king bucket `layout`), whether Black
    is to move, and the piece count."""
    fields = fen.split()
    pieces = []
    rank, file = 7, 0
    for ch in fields[0]:
        if ch == "/":
            rank, file = rank - 1, 0
        elif ch.isdigit():
            file += int(ch)
        else:
            pieces.append((0 if ch.isupper() else 1, "pnbrqk".index(ch.lower()), rank * 8 + file))
            file += 1
    kings = {c: s for c, t, s in pieces if t == 5}
    views = [shape.king_view(layout, kings.get(side, 0), side) for side in (0, 1)]
    white = [int(shape.feature(c, t, s, 0, *views[0])) for c, t, s in pieces]
    black = [int(shape.feature(1 - c, t, s, 1, *views[1])) for c, t, s in pieces]
    return white, black, len(fields) > 1 and fields[1] == "b", len(white)


def wrap(x, bits):
    """x as a signed integer of that many bits, wrapped as the engine's lanes wrap."""
    half = 1 << (bits - 1)
    return ((x + half) & ((1 << bits) - 1)) - half


def trunc_div(n, d):
    """n / d truncated toward zero, as C++ integer division (d > 0)."""
    return abs(n) // d * (1 if n >= 0 else -1)


def int_eval(net, fen):
    """The engine's integer evaluation: int16 accumulators (wrapping), CReLU, the piece count's
    head, an exact output sum, truncation; for SCReLU sum(v * int16(v * O)) truncated over QA."""
    activation, w, b, o, ob, layout = net
    hidden = w.shape[1]
    white, black, black_to_move, pieces = fen_features(fen, layout)
    acc = []
    for feats in (white, black):
        a = b.copy()
        for f in feats:
            a = wrap(a + w[f], 16)
        acc.append(np.clip(a, 0, QA))
    stm, nstm = (acc[1], acc[0]) if black_to_move else (acc[0], acc[1])
    bucket = int(shape.output_bucket(pieces, o.shape[0]))
    head = o[bucket]
    if activation == "screlu":
        total = int(np.dot(stm, wrap(stm * head[:hidden], 16)) +
                    np.dot(nstm, wrap(nstm * head[hidden:], 16)))
        out = trunc_div(total, QA) + int(ob[bucket])
    else:
        out = int(np.dot(stm, head[:hidden]) + np.dot(nstm, head[hidden:])) + int(ob[bucket])
    return trunc_div(out * SCALE, QA * QB)


# Positions for the fixture: middlegames and endgames, both sides to move, with castling rights
# and en-passant squares (which the network ignores), and a few positions seen from both sides.
FIXTURE_FENS = [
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
    "8/8/1p1kp1p1/p1pr1n1p/P6P/1R4P1/1P3PK1/1R6 b - - 15 45",
    "8/1R6/1p1K1kp1/p6p/P1p2P1P/6P1/1Pn5/8 w - - 0 67",
    "1rb1rn1k/p3q1bp/2p3p1/2p1p3/2P1P2N/PP1RQNP1/1B3P2/4R1K1 b - - 4 23",
    "4rrk1/pp1n1pp1/q5p1/P1pP4/2n3P1/7P/1P3PB1/R1BQ1RK1 w - - 3 22",
    "r2qr1k1/pb1nbppp/1pn1p3/2ppP3/3P4/2PB1NN1/PP3PPP/R1BQR1K1 w - - 4 12",
    "2r2k2/8/4P1R1/1p6/8/P4K1N/7b/2B5 b - - 0 55",
    "6k1/5pp1/8/2bKP2P/2P5/p4PNb/B7/8 b - - 1 44",
    "r1b2rk1/p1q1ppbp/6p1/2Q5/8/4BP2/PPP3PP/2KR1B1R b - - 2 14",
    "rnbqkb1r/pppppppp/5n2/8/2PP4/8/PP2PPPP/RNBQKBNR b KQkq c3 0 2",
    "2rr2k1/1p4bp/p1q1p1p1/4Pp1n/2PB4/1PN3P1/P3Q2P/2RR2K1 w - f6 0 20",
    # Endgames and few pieces.
    "8/8/8/4k3/8/8/4P3/4K3 w - - 0 1",
    "8/8/8/4k3/8/8/4P3/4K3 b - - 0 1",
    "8/5k2/8/8/8/8/2Q5/4K3 w - - 0 1",
    "8/8/3k4/8/8/3K4/8/7r b - - 0 1",
    "8/8/8/8/8/8/8/K6k w - - 0 1",
    "4k3/8/8/8/8/8/8/RNBQKBNR w KQ - 0 1",
    "rnbqkbnr/8/8/8/8/8/8/4K3 b kq - 0 1",
    "QQQQQQQQ/QQQQQQQQ/8/8/8/8/8/K6k b - - 0 1",
]


def mirror_fen(fen):
    """The position with the colours swapped: ranks mirrored, cases swapped, the other side to
    move. Its side to move sees exactly what the original's saw, so the two evaluations are the
    same: a check that the engine takes each side's view the right way round."""
    fields = fen.split()
    placement = "/".join(reversed(fields[0].split("/"))).swapcase()
    return "%s %s - - 0 1" % (placement, "w" if fields[1] == "b" else "b")


FIXTURE_FENS += [mirror_fen(f) for f in FIXTURE_FENS[2:8]]


def king_walk_fens():
    """Positions with each king on every square once (the other on the square 4 ranks and 4 files
    away), among a few pieces, either side to move: every bucket and both halves of the mirror,
    from both sides."""
    extras = [("P", 9), ("P", 14), ("N", 18), ("B", 27), ("q", 36), ("r", 45), ("p", 49), ("p", 54)]
    fens = []
    for s in range(64):
        board = {s: "K", (s + 36) % 64: "k"}
        for piece, square in extras:
            board.setdefault(square, piece)
        fens.append("%s %s - - 0 1" % (placement(board.get), "wb"[s % 2]))
    return fens


def fixture_fens(layout):
    """The fixture's positions: with king buckets, the kings' walk over the board too."""
    return FIXTURE_FENS + (king_walk_fens() if layout is not None else [])


def write_fixture(net_path, fixture):
    net = read_net(net_path)
    with open(fixture, "w") as f:
        for fen in fixture_fens(net[5]):
            f.write("%s %d\n" % (fen, int_eval(net, fen)))


def cmd_export(args):
    import torch

    torch.manual_seed(args.seed)
    if args.random:
        activation = args.activation or "crelu"
        fault = check_shape(args.hidden, args.buckets, args.king_buckets)
        if fault:
            print(fault, file=sys.stderr)
            return 2
        model = make_model(torch, activation, args.hidden, args.buckets, args.king_buckets)
    else:
        state = torch.load(args.checkpoint)
        activation, hidden, buckets, kings = checkpoint_shape(state)
        if args.activation and args.activation != activation:
            print("%s was trained with --activation %s" % (args.checkpoint, activation),
                  file=sys.stderr)
            return 1
        if args.king_buckets and args.king_buckets != kings:
            print("%s was trained with --king-buckets %s" % (args.checkpoint, kings),
                  file=sys.stderr)
            return 1
        model = make_model(torch, activation, hidden, buckets, kings)
        model.load_state_dict(state["model"])
    data = quantise(model, activation)
    name = "quarn-%s.nnue" % hashlib.sha256(data).hexdigest()[:12]
    os.makedirs(args.net_dir, exist_ok=True)
    path = os.path.join(args.net_dir, name)
    with open(path, "wb") as f:
        f.write(data)
    print(path)
    if args.fixture:
        os.makedirs(os.path.dirname(os.path.abspath(args.fixture)), exist_ok=True)
        replaced = os.path.exists(args.fixture)
        write_fixture(path, args.fixture)
        print(args.fixture)
        if replaced:
            # The engine's tests compare the built-in network with this fixture: they fail until
            # the build embeds the network it was made for.
            print("replaced %s: it now holds %s's evaluations; to build that network in, set "
                  "QUARN_NETWORK to %s in CMakeLists.txt (or restore the fixture with git "
                  "checkout)" % (args.fixture, name, name), file=sys.stderr)
    # The float model and the integers should agree to within the rounding.
    with torch.no_grad():
        worst, total = 0, 0
        net = read_net(path)
        fens = fixture_fens(model.layout)
        for fen in fens:
            white, black, btm, pieces = fen_features(fen, model.layout)
            stm, nstm = (black, white) if btm else (white, black)
            t = lambda l: sparse_inputs(torch, np.zeros(len(l), dtype=np.int64), np.array(l), 1)
            bucket = torch.tensor([int(shape.output_bucket(pieces, model.buckets))])
            fl = float(model(t(stm), t(nstm), bucket)[0]) * SCALE
            gap = abs(fl - int_eval(net, fen))
            worst, total = max(worst, gap), total + gap
        print("float/integer difference on the fixture: mean %.1f cp, largest %.1f cp"
              % (total / len(fens), worst))
    return 0


def cmd_eval(args):
    net = read_net(args.net)
    for fen in args.fens:
        print("%s %d" % (fen, int_eval(net, fen)))
    return 0


def main():
    p = cli.parser(__doc__)
    sub = p.add_subparsers(dest="command", required=True)
    c = sub.add_parser("check")
    c.add_argument("paths", nargs="+")
    t = sub.add_parser("train")
    t.add_argument("--data", nargs="+", required=True)
    t.add_argument("--out", required=True)
    t.add_argument("--epochs", type=int, default=20)
    t.add_argument("--batch", type=int, default=16384)
    t.add_argument("--lr", type=float, default=1e-3)
    t.add_argument("--lambda", dest="lam", type=float, default=0.7)
    t.add_argument("--threads", type=int, default=4)
    t.add_argument("--seed", type=int, default=1)
    t.add_argument("--max-steps", type=int, default=0, help="stop after this many steps (smoke test)")
    t.add_argument("--activation", choices=sorted(ACTIVATION_CODES), default="crelu",
                   help="screlu squares the clipped values")
    t.add_argument("--hidden", type=int, default=shape.LEGACY_HIDDEN, help="hidden units")
    t.add_argument("--buckets", type=int, default=1, help="output heads by piece count")
    t.add_argument("--resume", action="store_true")
    t.add_argument("--mirror", action="store_true", help="mirror a random half of each batch by file")
    t.add_argument("--king-buckets", choices=KING_CHOICES, default="none",
                   help="inputs per bucket of the own king's square, mirrored (shape.py's layouts)")
    e = sub.add_parser("export")
    e.add_argument("--checkpoint")
    e.add_argument("--random", action="store_true", help="an untrained network (tests)")
    e.add_argument("--seed", type=int, default=1)
    e.add_argument("--activation", choices=sorted(ACTIVATION_CODES),
                   help="of the --random network (crelu); a checkpoint's is its own")
    e.add_argument("--hidden", type=int, default=shape.LEGACY_HIDDEN, help="of the --random network")
    e.add_argument("--buckets", type=int, default=1, help="of the --random network")
    e.add_argument("--king-buckets", choices=KING_CHOICES,
                   help="of the --random network (none); a checkpoint's are its own")
    e.add_argument("--net-dir", help="where the network goes (default build/nnue-export)")
    e.add_argument("--fixture", help="write the network's reference evaluations to this file")
    e.add_argument("--record", action="store_true",
                   help="the network into src/nnue, its fixture over tests/data/nnue/reference.txt")
    v = sub.add_parser("eval")
    v.add_argument("--net", required=True)
    v.add_argument("fens", nargs="+")
    args = p.parse_args()
    if args.command == "export":
        if args.random:
            args.king_buckets = args.king_buckets or "none"
        if not args.random and not args.checkpoint:
            p.error("export needs --checkpoint or --random")
        if args.record and (args.net_dir or args.fixture):
            p.error("--record names src/nnue and tests/data/nnue/reference.txt; give it or "
                    "--net-dir and --fixture, not both")
        if args.record:
            args.net_dir = os.path.join(ROOT, "src", "nnue")
            args.fixture = os.path.join(ROOT, "tests", "data", "nnue", "reference.txt")
        args.net_dir = args.net_dir or os.path.join(ROOT, "build", "nnue-export")
    global np
    what = "train.py %s" % args.command
    np = cli.need_module("numpy", what)
    if args.command in ("train", "export"):
        cli.need_module("torch", what)
    if args.command == "train":
        cli.need_module("matplotlib", what)
    return {"check": cmd_check, "train": cmd_train, "export": cmd_export, "eval": cmd_eval}[args.command](args)


if __name__ == "__main__":
    sys.exit(main())
