#include "tablebase/syzygy_file.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

// The layout of a table, as its header lays it out:
//   magic (4 bytes), then a byte of flags: 1 the win/draw/loss table has a part for each side to
//   move, 2 it has pawns, the piece count in the high four bits;
//   for each part of the board (one without pawns, else one per file a-d of the leading pawn):
//   the order of its groups (a second byte when both sides have pawns), then one byte a piece
//   (the first side's piece in the low four bits, the second's in the high ones);
//   on an even offset, for each part and side: its sizes (a one-value table: a flags byte and the
//   value; else flags, log2 of the block size, log2 of the index span, the padding of the block
//   lengths, the block count (32 bits), the longest and shortest code, the lowest symbol of each
//   code length (16 bits each), the symbol count (16 bits) and 3 bytes a symbol for the pairs
//   the symbols stand for, padded to an even length);
//   distance tables: the maps of their values, then an even offset;
//   the sparse indexes (6 bytes an entry: block, offset in it), the block lengths (16 bits each,
//   one less than the values of the block), and the blocks of each part, each part's on a 64-byte
//   boundary; then a 16-byte checksum.
// Numbers are little-endian; codes are read most significant bit first.

namespace {

const uint8_t WdlMagic[4] = {0x71, 0xE8, 0x23, 0x5D};
const uint8_t DtzMagic[4] = {0xD7, 0x66, 0x0C, 0xA5};

enum : uint8_t { SPLIT = 1, HAS_PAWNS = 2 };
enum : uint8_t { DTZ_MAPPED = 2, DTZ_WIDE = 16, SINGLE_VALUE = 128 };

uint64_t binomial(int n, int k) {
    if (k < 0 || n < k) return 0;
    uint64_t r = 1;
    for (int i = 1; i <= k; ++i) r = r * uint64_t(n - k + i) / uint64_t(i);
    return r;
}

// Placements of `count` leading pawns with the first on file `file` (a to d; the board is
// mirrored so that it is the one nearest the edge, and the lowest on its file): for the first
// on each square, the other pawns take any square not nearer the edge nor lower on its file.
uint64_t lead_pawns_size(int count, int file) {
    uint64_t size = 0;
    int available = 47;
    for (int f = 0; f <= file; ++f)
        for (int r = 1; r <= 6; ++r) {
            if (f == file) size += binomial(available, count - 1);
            available -= 2;
        }
    return size;
}

struct material_t {
    int count[2][7] = {}; // by colour (white is named first) and piece type, pawn 1 .. king 6
    int pieces = 0;
    bool pawns[2] = {false, false};
    bool symmetric = true;
    bool unique = false; // some side has exactly one piece of a type other than the king
};

bool parse_material(const std::string &text, material_t *m) {
    const size_t v = text.find('v');
    if (v == std::string::npos || text.empty() || text[0] != 'K' || v + 1 >= text.size() ||
        text[v + 1] != 'K')
        return false;
    for (size_t i = 0; i < text.size(); ++i) {
        if (i == v) continue;
        static const char Letters[] = "PNBRQK";
        const char *at = std::strchr(Letters, text[i]);
        if (!at || !*at) return false;
        ++m->count[i < v ? 0 : 1][at - Letters + 1];
        ++m->pieces;
    }
    for (int c = 0; c < 2; ++c) {
        m->pawns[c] = m->count[c][1] > 0;
        if (m->count[c][6] != 1) return false;
        for (int t = 1; t < 6; ++t) m->unique |= m->count[c][t] == 1;
    }
    for (int t = 1; t <= 6; ++t) m->symmetric &= m->count[0][t] == m->count[1][t];
    return m->pieces >= 2 && m->pieces <= 7;
}

// One part of one side: what the library reads of it.
struct part_t {
    int pieces[7] = {};
    int order[2] = {0, 0xF};
    uint64_t size = 0; // positions it encodes
    uint8_t flags = 0;
    uint64_t block_bytes = 0, span = 0, blocks = 0, block_lengths = 0, sparse_entries = 0;
    int max_len = 0, min_len = 0;
    uint64_t lowest = 0, symbols = 0, pairs = 0; // offsets of the tables, the symbol count
    uint64_t sparse = 0, lengths = 0, data = 0;
};

// The file, read from its start as far as the checks need.
class reader_t {
  public:
    reader_t(std::FILE *file, uint64_t size) : file_(file), size_(size) {}
    uint64_t size() const { return size_; }
    // Whether bytes [0, end) are in the file, read into memory.
    bool have(uint64_t end) {
        if (end > size_) return false;
        while (bytes_.size() < end) {
            const size_t had = bytes_.size();
            const size_t want =
                size_t(std::min<uint64_t>(size_ - had, std::max<uint64_t>(end - had, 1 << 16)));
            bytes_.resize(had + want);
            if (std::fseek(file_, long(had), SEEK_SET) != 0 ||
                std::fread(bytes_.data() + had, 1, want, file_) != want) {
                bytes_.resize(had);
                failed_ = true;
                return false;
            }
        }
        return true;
    }
    bool failed() const { return failed_; }
    // Bytes [offset, offset + n) into `out`, read apart from those kept: the blocks are read a
    // piece at a time.
    bool read(uint64_t offset, size_t n, std::vector<uint8_t> *out) {
        out->resize(n);
        if (offset + n > size_ || std::fseek(file_, long(offset), SEEK_SET) != 0 ||
            std::fread(out->data(), 1, n, file_) != n) {
            failed_ = true;
            return false;
        }
        return true;
    }
    const uint8_t *at(uint64_t offset) const { return bytes_.data() + offset; }
    uint64_t u8(uint64_t o) const { return bytes_[o]; }
    uint64_t u16(uint64_t o) const { return bytes_[o] | uint64_t(bytes_[o + 1]) << 8; }
    uint64_t u32(uint64_t o) const { return u16(o) | u16(o + 2) << 16; }

  private:
    std::FILE *file_;
    uint64_t size_;
    std::vector<uint8_t> bytes_;
    bool failed_ = false;
};

struct checker_t {
    reader_t &in;
    const material_t &m;
    bool wdl;
    uint64_t at = 0; // the offset read next
    std::string fault;

    bool need(uint64_t bytes, const char *what) {
        if (!fault.empty()) return false;
        if (in.have(at + bytes)) return true;
        fault = in.failed() ? "it cannot be read whole" : std::string("it ends inside its ") + what;
        return false;
    }
    bool fail(std::string why) {
        if (fault.empty()) fault = std::move(why);
        return false;
    }

    // The positions a part encodes: groups of pieces, each placed on the squares the groups
    // before it left, the leading one (the kings with a unique piece, the kings, or the leading
    // pawns on the part's file) by a table of its own, in the order the header gives.
    bool part_size(part_t *p, int file) {
        const bool pawns = m.pawns[0] || m.pawns[1];
        const bool bothPawns = m.pawns[0] && m.pawns[1];
        int length[8] = {1}, groups = 0;
        int first = pawns ? 0 : m.unique ? 3 : 2;
        for (int i = 1; i < m.pieces; ++i)
            if (--first > 0 || p->pieces[i] == p->pieces[i - 1])
                ++length[groups];
            else
                length[++groups] = 1;
        ++groups;
        const int lead = p->order[0], rest = bothPawns ? p->order[1] : 0xF;
        if (lead >= groups || (bothPawns && (rest >= groups || rest == lead)) ||
            (bothPawns && groups < 2))
            return fail("its group order is out of range");
        if (pawns && (p->pieces[0] & 7) != 1) return fail("its leading pieces are no pawns");
        int next = bothPawns ? 2 : 1;
        int free = 64 - length[0] - (bothPawns ? length[1] : 0);
        uint64_t size = 1;
        for (int k = 0; k < groups; ++k) {
            uint64_t ways;
            if (k == lead)
                ways = pawns ? lead_pawns_size(length[0], file) : m.unique ? 31332 : 462;
            else if (k == rest)
                ways = binomial(48 - length[0], length[1]);
            else {
                if (next >= groups) return fail("its group order is out of range");
                ways = binomial(free, length[next]);
                free -= length[next++];
            }
            size *= ways;
        }
        p->size = size;
        return size > 0 || fail("its pieces leave no positions");
    }

    // The pieces of a part for both sides must be the table's, as its name gives them.
    bool pieces_match(const part_t &p) {
        int count[2][7] = {};
        for (int i = 0; i < m.pieces; ++i) {
            const int code = p.pieces[i], type = code & 7;
            if (type == 0 || type == 7)
                return fail("its header holds no piece code " + std::to_string(code));
            ++count[code >> 3][type];
        }
        if (std::memcmp(count, m.count, sizeof count) != 0)
            return fail("its header holds other pieces than its name");
        return true;
    }

    bool sizes(part_t *p) {
        if (!need(1, "sizes")) return false;
        p->flags = uint8_t(in.u8(at++));
        if (p->flags & SINGLE_VALUE) {
            if (!need(1, "sizes")) return false;
            if (wdl && in.u8(at) > 4) return fail("its one value is out of range");
            ++at;
            return true;
        }
        if (!need(10, "sizes")) return false;
        const uint64_t blockLog = in.u8(at), spanLog = in.u8(at + 1), padding = in.u8(at + 2);
        p->blocks = in.u32(at + 3);
        p->max_len = int(in.u8(at + 7));
        p->min_len = int(in.u8(at + 8));
        at += 9;
        if (blockLog < 5 || blockLog > 30 || spanLog > 40)
            return fail("its block or index size is out of range");
        // Each of these lies inside the file, which also keeps the sums below from overflowing.
        if (p->blocks > in.size() >> blockLog) return fail("its block count exceeds the file");
        if (p->min_len < 1 || p->max_len < p->min_len || p->max_len > 32)
            return fail("its code lengths are out of range");
        p->block_bytes = uint64_t(1) << blockLog;
        p->span = uint64_t(1) << spanLog;
        p->sparse_entries = (p->size + p->span - 1) / p->span;
        p->block_lengths = p->blocks + padding;
        if (p->sparse_entries > in.size() / 6 || p->block_lengths > in.size() / 2)
            return fail("its indexes exceed the file");
        p->lowest = at;
        const uint64_t lengths = uint64_t(p->max_len - p->min_len + 1);
        if (!need(2 * lengths + 2, "code tables")) return false;
        at += 2 * lengths;
        p->symbols = in.u16(at);
        at += 2;
        p->pairs = at;
        if (p->symbols == 0) return fail("it has no symbols");
        if (!need(3 * p->symbols + (p->symbols & 1), "symbol pairs")) return false;
        at += 3 * p->symbols + (p->symbols & 1);
        return true;
    }

    // Distance tables map their values per result; the library reads the maps where the flags
    // of each part's one side say so.
    bool dtz_maps(const std::vector<part_t> &parts) {
        for (const part_t &p : parts) {
            if (!(p.flags & DTZ_MAPPED)) continue;
            if (p.flags & DTZ_WIDE) at += at & 1;
            for (int i = 0; i < 4; ++i) {
                const bool wide = p.flags & DTZ_WIDE;
                if (!need(wide ? 2 : 1, "value maps")) return false;
                at += wide ? 2 * in.u16(at) + 2 : in.u8(at) + 1;
            }
        }
        at += at & 1;
        return true;
    }

    uint64_t pair_left(const part_t &p, uint64_t s) const {
        const uint8_t *e = in.at(p.pairs + 3 * s);
        return e[0] | uint64_t(e[1] & 0xF) << 8;
    }
    uint64_t pair_right(const part_t &p, uint64_t s) const {
        const uint8_t *e = in.at(p.pairs + 3 * s);
        return uint64_t(e[1] >> 4) | uint64_t(e[2]) << 4;
    }

    // Values each symbol stands for, less one: a pair is made of two other symbols, which must
    // not lead back to it, and the library keeps the count in a byte.
    bool symbol_lengths(const part_t &p, std::vector<uint16_t> *length) {
        length->assign(p.symbols, 0);
        std::vector<uint8_t> state(p.symbols, 0); // 1: being counted, 2: counted
        std::vector<uint64_t> stack;
        for (uint64_t first = 0; first < p.symbols; ++first) {
            if (state[first]) continue;
            stack.assign(1, first);
            while (!stack.empty()) {
                const uint64_t s = stack.back();
                const uint64_t left = pair_left(p, s), right = pair_right(p, s);
                if (right == 0xFFF) {
                    if (wdl && left > 4) return fail("a symbol's value is out of range");
                    state[s] = 2;
                    stack.pop_back();
                    continue;
                }
                if (left >= p.symbols || right >= p.symbols)
                    return fail("its symbol pairs name symbols it does not have");
                state[s] = 1;
                bool ready = true;
                for (const uint64_t c : {left, right}) {
                    if (state[c] == 1 && c != s) return fail("its symbol pairs form a loop");
                    if (c == s) return fail("its symbol pairs form a loop");
                    if (state[c] == 0) {
                        stack.push_back(c);
                        ready = false;
                    }
                }
                if (!ready) continue;
                const unsigned n = (*length)[left] + (*length)[right] + 1u;
                if (n > 255) return fail("a symbol stands for too many values");
                (*length)[s] = uint16_t(n);
                state[s] = 2;
                stack.pop_back();
            }
        }
        return true;
    }

    // The canonical code: base[i] is the lowest code of length min + i, longer codes being
    // numerically lower; each length's codes must name symbols that exist.
    bool code_bases(const part_t &p, std::vector<uint64_t> *base) {
        const int lengths = p.max_len - p.min_len + 1;
        base->assign(size_t(lengths), 0);
        for (int i = lengths - 2; i >= 0; --i) {
            const uint64_t sum = (*base)[size_t(i) + 1] + in.u16(p.lowest + 2 * uint64_t(i));
            const uint64_t lower = in.u16(p.lowest + 2 * uint64_t(i) + 2);
            if (sum < lower) return fail("its code table is not canonical");
            (*base)[size_t(i)] = (sum - lower) / 2;
        }
        for (int i = 0; i < lengths; ++i) {
            const int bits = p.min_len + i;
            const uint64_t top = i == 0 ? uint64_t(1) << bits : 2 * (*base)[size_t(i) - 1];
            const uint64_t low = (*base)[size_t(i)];
            if (top < low) return fail("its code table is not canonical");
            if (top > low && in.u16(p.lowest + 2 * uint64_t(i)) + (top - low - 1) >= p.symbols)
                return fail("its codes name symbols it does not have");
        }
        return true;
    }

    // Every sparse entry gives the block and offset of the middle of its span, so the library's
    // walk from it to any position stays within the blocks.
    bool indexes(const part_t &p) {
        std::vector<uint64_t> start(p.block_lengths + 1, 0);
        for (uint64_t b = 0; b < p.block_lengths; ++b)
            start[b + 1] = start[b] + in.u16(p.lengths + 2 * b) + 1;
        if (start[p.blocks] < p.size) return fail("its blocks hold fewer values than it encodes");
        for (uint64_t k = 0; k < p.sparse_entries; ++k) {
            const uint64_t block = in.u32(p.sparse + 6 * k), offset = in.u16(p.sparse + 6 * k + 4);
            if (block >= p.block_lengths || start[block] + offset != k * p.span + p.span / 2)
                return fail("its sparse index does not match its block lengths");
        }
        return true;
    }

    // Decodes every block as the library would, symbol by symbol, and wants its count of values
    // (the last symbol may stand for more) from within its own bytes, the rest of them zero.
    bool blocks(const part_t &p, const std::vector<uint16_t> &length,
                const std::vector<uint64_t> &base) {
        const uint64_t bits = p.block_bytes * 8;
        const uint64_t batch = std::max<uint64_t>(1, (uint64_t(1) << 20) / p.block_bytes);
        std::vector<uint8_t> read;
        for (uint64_t b = 0; b < p.blocks; ++b) {
            if (b % batch == 0 &&
                !in.read(p.data + b * p.block_bytes,
                         size_t(std::min(batch, p.blocks - b) * p.block_bytes), &read))
                return fail("it cannot be read whole");
            const uint8_t *block = read.data() + (b % batch) * p.block_bytes;
            const uint64_t values = in.u16(p.lengths + 2 * b) + 1;
            uint64_t made = 0, used = 0;
            while (made < values) {
                uint64_t code = 0;
                int len = 0, i = 0;
                for (;; ++i) {
                    const int want = p.min_len + i;
                    if (used + uint64_t(want) > bits)
                        return fail("block " + std::to_string(b) + " does not decode within its " +
                                    "size");
                    for (; len < want; ++len) {
                        const uint64_t bit = used + uint64_t(len);
                        code = code << 1 | ((block[bit >> 3] >> (7 - (bit & 7))) & 1);
                    }
                    if (code >= base[size_t(i)]) break;
                }
                used += uint64_t(len);
                const uint64_t sym = code - base[size_t(i)] + in.u16(p.lowest + 2 * uint64_t(i));
                made += length[sym] + 1u;
            }
            // The encoder pads a block with zero bits after its last symbol.
            for (uint64_t bit = used; bit < bits; ++bit)
                if ((block[bit >> 3] >> (7 - (bit & 7))) & 1)
                    return fail("block " + std::to_string(b) +
                                " has bits set after its last symbol");
        }
        return true;
    }

    bool run(syzygy_check_t check) {
        const uint8_t *magic = wdl ? WdlMagic : DtzMagic;
        if (in.size() < 5 || !in.have(5)) return fail("it is too short for a table");
        if (std::memcmp(in.at(0), magic, 4) != 0)
            return fail(std::memcmp(in.at(0), wdl ? DtzMagic : WdlMagic, 4) == 0
                            ? std::string("it holds the other kind of table")
                            : std::string("it has no table header"));
        if ((in.size() & 63) != 16) return fail("its size is no table's");
        const uint8_t flags = uint8_t(in.u8(4));
        const bool pawns = m.pawns[0] || m.pawns[1], bothPawns = m.pawns[0] && m.pawns[1];
        if (int(flags >> 4) != m.pieces || bool(flags & HAS_PAWNS) != pawns ||
            (wdl && bool(flags & SPLIT) == m.symmetric))
            return fail("its header is not that of its name's table");
        at = 5;
        const int files = pawns ? 4 : 1, sides = wdl && !m.symmetric ? 2 : 1;
        std::vector<part_t> parts(size_t(files * sides)); // file by file, side by side
        for (int f = 0; f < files; ++f) {
            if (!need(uint64_t(1 + bothPawns + m.pieces), "piece lists")) return false;
            const uint64_t order = in.u8(at), order2 = bothPawns ? in.u8(at + 1) : 0xFF;
            at += 1 + bothPawns;
            for (int s = 0; s < sides; ++s) {
                part_t &p = parts[size_t(f * sides + s)];
                p.order[0] = int(s ? order >> 4 : order & 0xF);
                p.order[1] = int(s ? order2 >> 4 : order2 & 0xF);
                for (int k = 0; k < m.pieces; ++k)
                    p.pieces[k] =
                        int(s ? in.u8(at + uint64_t(k)) >> 4 : in.u8(at + uint64_t(k)) & 0xF);
                if (!pieces_match(p) || !part_size(&p, f)) return false;
            }
            at += uint64_t(m.pieces);
        }
        at += at & 1;
        for (part_t &p : parts)
            if (!sizes(&p)) return false;
        if (!wdl && !dtz_maps(parts)) return false;
        for (part_t &p : parts) {
            p.sparse = at;
            at += 6 * p.sparse_entries;
        }
        for (part_t &p : parts) {
            p.lengths = at;
            at += 2 * p.block_lengths;
        }
        for (part_t &p : parts) {
            at = (at + 63) & ~uint64_t(63);
            p.data = at;
            at += p.blocks * p.block_bytes;
        }
        at = (at + 63) & ~uint64_t(63);
        if (at + 16 != in.size())
            return fail("its header lays out " + std::to_string(at + 16) + " bytes, the file has " +
                        std::to_string(in.size()));
        // The indexes are read whole (a small share of the file, before the first block).
        if (!in.have(parts.front().data))
            return fail(in.failed() ? "it cannot be read whole" : "it ends inside its indexes");
        for (const part_t &p : parts) {
            if (p.flags & SINGLE_VALUE) continue;
            std::vector<uint16_t> length;
            std::vector<uint64_t> base;
            if (!symbol_lengths(p, &length) || !code_bases(p, &base) || !indexes(p)) return false;
            if (check == SYZYGY_CHECK_BLOCKS && !blocks(p, length, base)) return false;
        }
        return true;
    }
};

} // namespace

std::string syzygy_file_fault(std::FILE *file, const std::string &name, syzygy_check_t check) {
    const size_t dot = name.rfind('.');
    const std::string suffix = dot == std::string::npos ? "" : name.substr(dot);
    material_t m;
    if ((suffix != ".rtbw" && suffix != ".rtbz") || !parse_material(name.substr(0, dot), &m))
        return "its name is no table's";
    if (std::fseek(file, 0, SEEK_END) != 0) return "its size cannot be had";
    const long end = std::ftell(file);
    if (end < 0 || std::fseek(file, 0, SEEK_SET) != 0) return "its size cannot be had";
    reader_t in(file, uint64_t(end));
    checker_t checker{in, m, suffix == ".rtbw", 0, ""};
    checker.run(check);
    return checker.fault;
}
