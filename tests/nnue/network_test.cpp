// The network file loader, the kernels of every instruction set against the plain ones, and the
// engine's output against the trainer's quantised reference.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "evaluate/evaluate.h"
#include "nnue/accumulator.h"
#include "nnue/nnue.h"
#include "platform/platform.h"
#include "support/helpers.h"
#include "support/nnue_networks.h"

namespace {

using namespace nnue;

bool same_network(const network_t &a, const network_t &b) {
    return a.hidden == b.hidden && a.buckets == b.buckets && a.activation == b.activation &&
           a.input_kind == b.input_kind && a.king_buckets == b.king_buckets &&
           std::equal(std::begin(a.king_layout), std::end(a.king_layout),
                      std::begin(b.king_layout)) &&
           a.feature_weights == b.feature_weights && a.feature_bias == b.feature_bias &&
           a.output_weights == b.output_weights && a.output_bias == b.output_bias;
}

// Overwrites four bytes in little-endian order, the low byte first: put_u32(b, 12, 640) writes
// 0x80 0x02 0x00 0x00, as 640 is 0x280. The vector is not grown, so at + 4 must lie within its
// size.
void put_u32(std::vector<uint8_t> *bytes, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) (*bytes)[at + i] = uint8_t(v >> (8 * i));
}

// Calls f.template operator()<K>() for every kernel set this build has, the plain one first.
template <class F> void for_each_kernel_set(F &&f) {
    f.template operator()<plain>();
#if defined(__SSE2__)
    f.template operator()<sse2>();
#endif
#if defined(__AVX2__)
    f.template operator()<avx2>();
#endif
#if defined(__AVX512F__) && defined(__AVX512BW__)
    f.template operator()<avx512>();
#endif
#if defined(__AVX512F__) && defined(__AVX512BW__) && defined(__AVX512VNNI__)
    f.template operator()<avx512vnni>();
#endif
}

// The output with every kernel set this build has, the plain one first, then the build's own.
std::vector<int64_t> every_kernel_cp(const board_t *board, const network_t *net) {
    std::vector<int64_t> cps;
    const int pieces = popcount(occupancy_bb(board));
    for_each_kernel_set([&]<class K>() {
        accumulator_t acc;
        refresh<K>(&acc, board, net);
        cps.push_back(output_cp<K>(acc, board->side_to_move, pieces, net));
    });
    accumulator_t acc;
    refresh(&acc, board, net);
    cps.push_back(output_cp(acc, board->side_to_move, pieces, net));
    return cps;
}

struct bad_file_t {
    const char *name;
    load_error_t error;
    enum { SHAPED, LEGACY, KINGS } base; // spoils a version 3, 1 or 4 file
    // Edits a complete, valid file in place and may change its length. A plain function pointer is
    // enough because the lambdas in the table capture nothing.
    void (*spoil)(std::vector<uint8_t> *bytes);
};

// Version 3's header: magic, version, input kind, inputs, hidden, buckets, activation, reserved;
// version 4's has the king buckets in place of the reserved field, then their layout.
const bad_file_t BadFiles[] = {
    {"Empty", LOAD_TRUNCATED, bad_file_t::SHAPED, [](std::vector<uint8_t> *b) { b->clear(); }},
    {"HeaderCut", LOAD_TRUNCATED, bad_file_t::SHAPED,
     [](std::vector<uint8_t> *b) { b->resize(10); }},
    {"ShapedHeaderCut", LOAD_TRUNCATED, bad_file_t::SHAPED,
     [](std::vector<uint8_t> *b) { b->resize(24); }},
    {"BodyCut", LOAD_TRUNCATED, bad_file_t::SHAPED, [](std::vector<uint8_t> *b) { b->pop_back(); }},
    {"HalfBody", LOAD_TRUNCATED, bad_file_t::SHAPED,
     [](std::vector<uint8_t> *b) { b->resize(b->size() / 2); }},
    {"OneByteMore", LOAD_TOO_LONG, bad_file_t::SHAPED,
     [](std::vector<uint8_t> *b) { b->push_back(0); }},
    {"Magic", LOAD_BAD_MAGIC, bad_file_t::SHAPED, [](std::vector<uint8_t> *b) { (*b)[3] = 'X'; }},
    {"VersionZero", LOAD_BAD_VERSION, bad_file_t::SHAPED,
     [](std::vector<uint8_t> *b) { put_u32(b, 4, 0); }},
    {"VersionFive", LOAD_BAD_VERSION, bad_file_t::SHAPED,
     [](std::vector<uint8_t> *b) { put_u32(b, 4, 5); }},
    // Version 3's header read as version 4's: its input kind is none that version holds.
    {"VersionFour", LOAD_BAD_INPUT_KIND, bad_file_t::SHAPED,
     [](std::vector<uint8_t> *b) { put_u32(b, 4, 4); }},
    {"Reserved", LOAD_BAD_VERSION, bad_file_t::SHAPED,
     [](std::vector<uint8_t> *b) { put_u32(b, 28, 1); }},
    // The king-bucketed kind needs version 4's layout.
    {"InputKind", LOAD_BAD_INPUT_KIND, bad_file_t::SHAPED,
     [](std::vector<uint8_t> *b) { put_u32(b, 8, 2); }},
    {"Inputs", LOAD_BAD_INPUTS, bad_file_t::SHAPED,
     [](std::vector<uint8_t> *b) { put_u32(b, 12, 640); }},
    {"HiddenOffStep", LOAD_BAD_HIDDEN, bad_file_t::SHAPED,
     [](std::vector<uint8_t> *b) { put_u32(b, 16, 48); }},
    {"HiddenZero", LOAD_BAD_HIDDEN, bad_file_t::SHAPED,
     [](std::vector<uint8_t> *b) { put_u32(b, 16, 0); }},
    {"HiddenHuge", LOAD_BAD_HIDDEN, bad_file_t::SHAPED,
     [](std::vector<uint8_t> *b) { put_u32(b, 16, 0x80000000u); }},
    {"HiddenOverLimit", LOAD_BAD_HIDDEN, bad_file_t::SHAPED,
     [](std::vector<uint8_t> *b) { put_u32(b, 16, MAX_HIDDEN + HIDDEN_STEP); }},
    {"BucketsZero", LOAD_BAD_BUCKETS, bad_file_t::SHAPED,
     [](std::vector<uint8_t> *b) { put_u32(b, 20, 0); }},
    {"BucketsOverLimit", LOAD_BAD_BUCKETS, bad_file_t::SHAPED,
     [](std::vector<uint8_t> *b) { put_u32(b, 20, MAX_OUTPUT_BUCKETS + 1); }},
    {"Activation", LOAD_BAD_ACTIVATION, bad_file_t::SHAPED,
     [](std::vector<uint8_t> *b) { put_u32(b, 24, 2); }},
    // Another shape has another size too: the header is what names the fault.
    {"OtherShapeSameSize", LOAD_TRUNCATED, bad_file_t::SHAPED,
     [](std::vector<uint8_t> *b) { put_u32(b, 16, 512); }},
    {"LegacyInputs", LOAD_BAD_INPUTS, bad_file_t::LEGACY,
     [](std::vector<uint8_t> *b) { put_u32(b, 8, 640); }},
    {"LegacyHidden", LOAD_BAD_HIDDEN, bad_file_t::LEGACY,
     [](std::vector<uint8_t> *b) { put_u32(b, 12, 512); }},
    {"LegacyHiddenAndSize", LOAD_BAD_HIDDEN, bad_file_t::LEGACY,
     [](std::vector<uint8_t> *b) {
         put_u32(b, 12, 128);
         b->resize(b->size() / 2);
     }},
    {"LegacyOneByteMore", LOAD_TOO_LONG, bad_file_t::LEGACY,
     [](std::vector<uint8_t> *b) { b->push_back(0); }},
    // The spoiled version 4 file has 4 king buckets.
    {"KingsHeaderCut", LOAD_TRUNCATED, bad_file_t::KINGS,
     [](std::vector<uint8_t> *b) { b->resize(40); }},
    {"KingsBodyCut", LOAD_TRUNCATED, bad_file_t::KINGS,
     [](std::vector<uint8_t> *b) { b->pop_back(); }},
    {"KingsOneByteMore", LOAD_TOO_LONG, bad_file_t::KINGS,
     [](std::vector<uint8_t> *b) { b->push_back(0); }},
    {"KingsPieceSquareKind", LOAD_BAD_INPUT_KIND, bad_file_t::KINGS,
     [](std::vector<uint8_t> *b) { put_u32(b, 8, INPUT_KIND_PIECE_SQUARE); }},
    {"KingsUnknownKind", LOAD_BAD_INPUT_KIND, bad_file_t::KINGS,
     [](std::vector<uint8_t> *b) { put_u32(b, 8, 3); }},
    // The count of all buckets' inputs where one bucket's belongs.
    {"KingsAllInputs", LOAD_BAD_INPUTS, bad_file_t::KINGS,
     [](std::vector<uint8_t> *b) { put_u32(b, 12, 4 * INPUTS); }},
    {"KingBucketsZero", LOAD_BAD_KING_BUCKETS, bad_file_t::KINGS,
     [](std::vector<uint8_t> *b) { put_u32(b, 28, 0); }},
    {"KingBucketsOverLimit", LOAD_BAD_KING_BUCKETS, bad_file_t::KINGS,
     [](std::vector<uint8_t> *b) { put_u32(b, 28, MAX_KING_BUCKETS + 1); }},
    // More buckets than the file has rows for.
    {"KingBucketsMore", LOAD_TRUNCATED, bad_file_t::KINGS,
     [](std::vector<uint8_t> *b) { put_u32(b, 28, 5); }},
    {"KingLayoutEntry", LOAD_BAD_KING_LAYOUT, bad_file_t::KINGS,
     [](std::vector<uint8_t> *b) { (*b)[32 + 31] = 4; }},
    {"KingsHiddenOffStep", LOAD_BAD_HIDDEN, bad_file_t::KINGS,
     [](std::vector<uint8_t> *b) { put_u32(b, 16, 48); }},
};

std::vector<uint8_t> spoiled(const bad_file_t &bad, uint64_t seed) {
    std::vector<uint8_t> bytes =
        bad.base == bad_file_t::KINGS
            ? network_file(*random_network(seed, 1000, SCRELU, 64, 2, 4))
            : network_file(*random_network(seed, 1000), bad.base == bad_file_t::LEGACY);
    bad.spoil(&bytes);
    return bytes;
}

// Every version and several shapes: the shape read is the one written, and the one evaluated.
TEST(NetworkLoad, ReadsEveryFieldOfEveryVersionAndShape) {
    struct shape_case_t {
        bool legacy;
        int hidden, buckets;
        activation_t activation;
        int king_buckets = 0;
    };
    const shape_case_t cases[] = {
        {true, 256, 1, CRELU},
        {true, 256, 1, SCRELU},
        {false, 256, 1, CRELU},
        {false, 256, 8, SCRELU},
        {false, 32, 3, CRELU},
        {false, 512, 8, SCRELU},
        {false, 1024, 8, CRELU},
        {false, 96, 1, SCRELU},
        {false, 64, 2, SCRELU, 1},
        {false, 32, 1, CRELU, 4},
        {false, 128, 8, SCRELU, MAX_KING_BUCKETS},
    };
    test_position_t pos("r3k2r/2pb1ppp/2pp1q2/p7/1nP1B3/1P2P3/P2N1PPP/R2QK2R w KQkq a6 0 14");
    for (const shape_case_t &c : cases) {
        const auto net =
            random_network(11, 32767, c.activation, c.hidden, c.buckets, c.king_buckets);
        const std::vector<uint8_t> bytes = network_file(*net, c.legacy);
        const int version = c.legacy         ? int(bytes[4])
                            : c.king_buckets ? FILE_VERSION_KING_BUCKETS
                                             : FILE_VERSION_SHAPED;
        ASSERT_EQ(bytes.size(),
                  file_bytes(version, c.hidden, c.buckets, c.king_buckets ? c.king_buckets : 1));
        EXPECT_EQ(bytes[4], version);
        if (c.legacy) { EXPECT_EQ(bytes[4], c.activation == SCRELU ? 2 : 1); }
        // Loaded over a network of another shape, activation and input kind, which must not stay.
        auto loaded = random_network(12, 100, c.activation == SCRELU ? CRELU : SCRELU, 64, 2,
                                     c.king_buckets ? 0 : 3);
        ASSERT_EQ(network_load(loaded.get(), bytes.data(), bytes.size()).error, LOAD_OK)
            << shape_text(*net);
        EXPECT_TRUE(same_network(*loaded, *net)) << shape_text(*net);
        if (c.king_buckets) continue; // the definition below knows inputs by piece and square
        accumulator_t acc;
        refresh(&acc, &pos.board, loaded.get());
        EXPECT_EQ(output_cp(acc, pos.board.side_to_move, popcount(occupancy_bb(&pos.board)),
                            loaded.get()),
                  reference_cp(*net, &pos.board))
            << shape_text(*net);
    }
    EXPECT_EQ(shape_text(*random_network(1, 1, SCRELU, 64, 2, 4)),
              "768x2-64-2 SCReLU, 4 king buckets");
    EXPECT_EQ(shape_text(*random_network(1, 1, CRELU, 256, 1)), "768x2-256-1 CReLU");
}

// Each row gets its own copy of the good network, tries to load the spoiled bytes over it, and
// must end with the listed error and an unchanged copy.
TEST(NetworkLoad, RefusesEachKindOfBadFileAndLeavesTheNetwork) {
    const auto good = random_network(12, 1000);
    for (const bad_file_t &bad : BadFiles) {
        // Seed 13 here against 12 for the good network: with the same numbers in both, a loader
        // that copied part of the body before refusing would go unnoticed.
        const std::vector<uint8_t> bytes = spoiled(bad, 13);
        auto net = std::make_unique<network_t>(*good);
        const load_result_t r = network_load(net.get(), bytes.data(), bytes.size());
        EXPECT_EQ(r.error, bad.error) << bad.name << ": " << load_error_text(r);
        EXPECT_TRUE(same_network(*net, *good)) << bad.name;
        EXPECT_FALSE(load_error_text(r).empty());
    }
}

// A squared activation's v * weight is a 16-bit product: a file whose output weights could make
// it wrap is refused, one within the bound loads whatever its sums (they need 64 bits: the
// issue's file, every hidden unit at the ceiling with the largest weights, once read as -64 cp).
TEST(NetworkLoad, SquaredOutputWeightsMustKeepTheirProductsIn16Bits) {
    // The first value past the bound on either side, then the int16 maximum. The negative side
    // matters because the check has to look at the magnitude of a weight.
    for (const int w : {SCRELU_MAX_OUTPUT_WEIGHT + 1, -SCRELU_MAX_OUTPUT_WEIGHT - 1, 32767}) {
        auto net = random_network(14, 100, SCRELU);
        // A single weight out of range is enough for refusal, and it does not sit at index 0, so a
        // check of the first weight alone would fail this.
        net->output_weights[7] = int16_t(w);
        for (const bool legacy : {true, false}) {
            const std::vector<uint8_t> bytes = network_file(*net, legacy);
            network_t loaded;
            const load_result_t r = network_load(&loaded, bytes.data(), bytes.size());
            EXPECT_EQ(r.error, LOAD_BAD_WEIGHTS) << w;
            // The message must quote the offending weight, so that whoever trained the network can
            // find it.
            EXPECT_NE(load_error_text(r).find(std::to_string(w)), std::string::npos)
                << load_error_text(r);
        }
    }
    test_position_t pos("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
    // 256 hidden units go through the legacy format and 1024 through the shaped one, so the bound
    // is accepted at its limit in both.
    for (const int hidden : {256, 1024}) {
        auto net = random_network(15, 100, SCRELU, hidden);
        // With the feature weights at zero, the pieces on the board add nothing and each hidden
        // value equals its bias, QA, for both sides.
        std::fill(net->feature_weights.begin(), net->feature_weights.end(), int16_t(0));
        std::fill(net->feature_bias.begin(), net->feature_bias.end(), int16_t(QA));
        std::fill(net->output_weights.begin(), net->output_weights.end(),
                  int16_t(SCRELU_MAX_OUTPUT_WEIGHT));
        net->output_bias[0] = 0;
        const std::vector<uint8_t> bytes = network_file(*net, hidden == LEGACY_HIDDEN);
        network_t loaded;
        ASSERT_EQ(network_load(&loaded, bytes.data(), bytes.size()).error, LOAD_OK);
        // Each of the 2 * hidden units gives QA * QA * weight. The squared QA cancels against the
        // scale of the sum, which leaves weight * SCALE / QB per unit. The int64_t comes first so
        // that the whole product is formed in 64 bits, and the division comes last so that it
        // rounds once.
        const int64_t exact = int64_t(2) * hidden * SCRELU_MAX_OUTPUT_WEIGHT * SCALE / QB;
        // Ties the test's own reference to the closed formula before the kernels are held to the
        // same number.
        ASSERT_EQ(reference_cp(*net, &pos.board), exact);
        accumulator_t acc;
        refresh<plain>(&acc, &pos.board, &loaded);
        // Proves that the case does what it is for: the raw sum is past 2^31, so a kernel that
        // kept it in 32 bits would wrap and miss the exact value below.
        EXPECT_GT(plain::output_screlu(acc.values[0], acc.values[1], loaded.output_weights.data(),
                                       hidden),
                  int64_t(1) << 31);
        for (const int64_t cp : every_kernel_cp(&pos.board, &loaded)) EXPECT_EQ(cp, exact);
        // The same output is far outside the range of a normal score, so the evaluation has to
        // stop one short of the known-win band.
        EXPECT_EQ(evaluate_fresh(&loaded, &pos.board, test_pawns()), KNOWN_WIN - 1);
    }
}

// The network in use, through the EvalFile paths: files written here from networks made here.
class NetworkInUse : public testing::Test {
  protected:
    // A fatal failure in SetUp makes gtest skip the test body, so no test works on a slot that did
    // not initialise.
    void SetUp() override { ASSERT_TRUE(slot.init()); }
    // gtest builds a new fixture object for each test, so a network selected in one test is not in
    // use in the next.
    network_slot_t slot;

    // The stream is closed when the function returns, so the bytes are on disk before the caller
    // selects the path. The caller removes the file. TempDir ends in a separator, hence the plain
    // concatenation.
    std::string write_file(const char *name, const std::vector<uint8_t> &bytes) {
        const std::string path = testing::TempDir() + "quarn-nnue-" + name;
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
        return path;
    }
};

TEST_F(NetworkInUse, StartsWithTheEmbeddedNetwork) {
    EXPECT_EQ(slot.name(), default_name());
    EXPECT_TRUE(same_network(*slot.get(), *embedded_network()));
    // Named by its content, as the build checked.
    const std::string name = default_name();
    // The sample name stands for the pattern: "quarn-", twelve characters, ".nnue". Only its
    // length is used.
    EXPECT_EQ(name.size(), std::string("quarn-123456789abc.nnue").size()) << name;
    // rfind with start 0 can match nowhere but at the front, so a result of 0 means "begins with".
    EXPECT_EQ(name.rfind("quarn-", 0), 0u) << name;
}

TEST_F(NetworkInUse, BadFilesKeepTheNetworkInUse) {
    const auto other = random_network(14, 500);
    const std::string good = write_file("good.nnue", network_file(*other));
    // A file is selected first, so that the network in use is not the embedded one. A slot that
    // fell back to the default on an error would then fail the checks in the loop.
    ASSERT_EQ(slot.select(good.c_str()).error, LOAD_OK);
    EXPECT_EQ(slot.name(), good);
    EXPECT_TRUE(same_network(*slot.get(), *other));
    for (const bad_file_t &bad : BadFiles) {
        const std::string path = write_file(bad.name, spoiled(bad, 15));
        // The path must lead to the same error as the bytes in memory; reading the file may not
        // hide or replace it.
        EXPECT_EQ(slot.select(path.c_str()).error, bad.error) << bad.name;
        EXPECT_EQ(slot.name(), good) << bad.name;
        EXPECT_TRUE(same_network(*slot.get(), *other)) << bad.name;
        std::remove(path.c_str());
    }
    // Missing, or no regular file: a folder.
    EXPECT_EQ(slot.select("/nonexistent/quarn.nnue").error, LOAD_UNREADABLE);
    // A folder can often be opened like a file, so it has an error of its own, apart from that of
    // a missing path.
    EXPECT_EQ(slot.select(testing::TempDir().c_str()).error, LOAD_NOT_A_FILE);
    EXPECT_TRUE(same_network(*slot.get(), *other));
    std::remove(good.c_str());
}

TEST_F(NetworkInUse, DefaultNameRestoresTheEmbeddedNetwork) {
    const std::string path = write_file("other.nnue", network_file(*random_network(16, 500)));
    const auto embedded = embedded_network();
    for (const char *back : {default_name(), "", "<empty>"}) {
        // The other network goes in again on each pass. Without that, a spelling that did nothing
        // would pass on the result of the one before.
        ASSERT_EQ(slot.select(path.c_str()).error, LOAD_OK);
        ASSERT_FALSE(same_network(*slot.get(), *embedded));
        EXPECT_EQ(slot.select(back).error, LOAD_OK) << back;
        EXPECT_EQ(slot.name(), default_name()) << back;
        EXPECT_TRUE(same_network(*slot.get(), *embedded)) << back;
    }
    std::remove(path.c_str());
}

// Every kernel of this build gives the plain kernels' integers, for every hidden size class (one
// output block and several), also where the hidden sums wrap and the values lie outside the clamp.
template <class K> void expect_kernels_match_plain() {
    const char *name = K::NAME;
    std::mt19937_64 rng(99);
    // 96: a last output block that is not full for every SIMD width.
    for (const int hidden : {MIN_HIDDEN, 96, LEGACY_HIDDEN, 512, MAX_HIDDEN}) {
        for (int range : {300, 32767}) {
            const auto net = random_network(17 + range, range, CRELU, hidden);
            std::uniform_int_distribution<int> pick(0, INPUTS - 1);
            for (int trial = 0; trial < 20; ++trial) {
                row_list_t adds, subs;
                adds.count = int(rng() % 33);
                subs.count = int(rng() % 4);
                for (int k = 0; k < adds.count; ++k)
                    adds.rows[k] = net->feature_weights.data() + pick(rng) * hidden;
                for (int k = 0; k < subs.count; ++k)
                    subs.rows[k] = net->feature_weights.data() + pick(rng) * hidden;
                const size_t bytes = size_t(hidden) * sizeof(int16_t);
                accumulator_t a, b, c, d;
                plain::refresh(a.values[0], net->feature_bias.data(), adds, hidden);
                K::refresh(b.values[0], net->feature_bias.data(), adds, hidden);
                ASSERT_EQ(std::memcmp(a.values[0], b.values[0], bytes), 0) << name;
                plain::refresh(a.values[1], a.values[0], subs, hidden);
                plain::update(c.values[0], a.values[0], subs, adds, hidden);
                K::update(d.values[0], a.values[0], subs, adds, hidden);
                ASSERT_EQ(std::memcmp(c.values[0], d.values[0], bytes), 0) << name;
                const int16_t *w = net->output_weights.data();
                EXPECT_EQ(K::output(a.values[0], a.values[1], w, hidden),
                          plain::output(a.values[0], a.values[1], w, hidden))
                    << name << " range " << range << " hidden " << hidden;
                EXPECT_EQ(K::output_screlu(a.values[0], a.values[1], w, hidden),
                          plain::output_screlu(a.values[0], a.values[1], w, hidden))
                    << name << " range " << range << " hidden " << hidden;
            }
        }
        // The extremes: every hidden value at the ceiling, every weight at an end of int16, so
        // that v * weight wraps at 16 bits and the output sums need more than 32 bits.
        accumulator_t top;
        for (int16_t &v : top.values[0]) v = QA;
        for (int16_t &v : top.values[1]) v = 32767;
        for (const int16_t w : {int16_t(-32768), int16_t(32767), int16_t(-129), int16_t(128)}) {
            const std::vector<int16_t> weights(size_t(2 * hidden), w);
            const int64_t exact = int64_t(2) * hidden * QA * w;
            EXPECT_EQ(plain::output(top.values[0], top.values[1], weights.data(), hidden), exact);
            EXPECT_EQ(K::output(top.values[0], top.values[1], weights.data(), hidden), exact)
                << name << " weight " << w << " hidden " << hidden;
            EXPECT_EQ(K::output_screlu(top.values[0], top.values[1], weights.data(), hidden),
                      plain::output_screlu(top.values[0], top.values[1], weights.data(), hidden))
                << name << " weight " << w << " hidden " << hidden;
        }
    }
}

TEST(NetworkKernels, EveryInstructionSetMatchesThePlainOne) {
    std::string tested;
    for_each_kernel_set([&]<class K>() {
        expect_kernels_match_plain<K>();
        tested += std::string(tested.empty() ? "" : ", ") + K::NAME;
    });
    RecordProperty("kernels", tested);
    RecordProperty("simd", SIMD_NAME);
}

// The evaluation of boards, every kernel set against the definition computed in the test.
TEST(NetworkOutput, MatchesTheDefinitionOnBenchAndOpeningPositions) {
    std::vector<std::string> fens;
    std::ifstream in(std::string(QUARN_DATA_DIR) + "/openings.txt");
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) fens.push_back(line);
    // A file that is missing or cut short gives few lines or none, and the loops below would then
    // pass without testing anything.
    ASSERT_GT(fens.size(), 100u);
    for (const auto &net :
         {embedded_network(), random_network(18, 32767), random_network(19, 2000),
          random_network(21, 32767, SCRELU), random_network(22, 2000, SCRELU),
          random_network(23, 2000, SCRELU, 512, 8), random_network(24, 32767, CRELU, 96, 5)}) {
        for (const std::string &fen : fens) {
            test_position_t pos(fen);
            accumulator_t acc;
            refresh<plain>(&acc, &pos.board, net.get());
            // Computed from the board and the network without the accumulator, once for both
            // kernel calls.
            const int64_t expected = reference_cp(*net, &pos.board);
            const int pieces = popcount(occupancy_bb(&pos.board));
            ASSERT_EQ(output_cp<plain>(acc, pos.board.side_to_move, pieces, net.get()), expected)
                << fen;
            // Overwrites the plain hidden values, so that the default output is tested on its own
            // refresh.
            refresh(&acc, &pos.board, net.get());
            ASSERT_EQ(output_cp(acc, pos.board.side_to_move, pieces, net.get()), expected) << fen;
        }
    }
}

// Fixtures of positions with the evaluations an inference written apart from the engine's gives,
// each for its network in tests/data/nnue (none: the shipped one): the trainer's own integer
// inference, and the placeholder network's generator.
struct fixture_t {
    const char *positions;
    const char *network;
    // Compared with the loaded network before any score, so a wrong activation is reported as such
    // and not as a list of wrong evaluations.
    activation_t activation;
};

TEST(NetworkOutput, EqualsTheQuantisedReferences) {
    const fixture_t fixtures[] = {
        // the trainer's, for the network it exported and we ship
        {"reference.txt", nullptr, SCRELU},
        // tools/nnue-placeholder.py
        {"placeholder-3eb831ec4961.txt", "quarn-3eb831ec4961.nnue", CRELU},
        // an untrained export
        {"trainer-9fcfcc64905c.txt", "quarn-9fcfcc64905c.nnue", CRELU},
        // the squared activation (file version 2), trained for 3 epochs on 20000 positions
        {"trainer-screlu-af180fc7d6db.txt", "quarn-af180fc7d6db.nnue", SCRELU},
        // the network shipped before (file version 2), which played the current one's games
        {"trainer-screlu-91b9bf301ad1.txt", "quarn-91b9bf301ad1.nnue", SCRELU},
        // king buckets (file version 4): an untrained export, with the kings walked over the board
        {"trainer-kings-34c94e45c527.txt", KING_BUCKETS_NETWORK, SCRELU},
    };
    const std::string dir = std::string(QUARN_DATA_DIR) + "/nnue/";
    for (const fixture_t &f : fixtures) {
        const std::unique_ptr<network_t> net =
            f.network ? data_network(f.network) : embedded_network();
        ASSERT_TRUE(net) << f.network;
        EXPECT_EQ(net->activation, f.activation) << f.positions;
        std::ifstream in(dir + f.positions);
        ASSERT_TRUE(in) << dir << f.positions;
        int positions = 0;
        for (std::string line; std::getline(in, line);) {
            if (line.empty() || line[0] == '#') continue;
            const size_t cut = line.find_last_of(' ');
            const std::string fen = line.substr(0, cut);
            const int32_t expected = std::stoi(line.substr(cut + 1));
            test_position_t pos(fen);
            const std::vector<int64_t> cps = every_kernel_cp(&pos.board, net.get());
            for (size_t k = 0; k < cps.size(); ++k)
                EXPECT_EQ(cps[k], expected) << f.positions << ": " << fen << " kernel set " << k;
            ++positions;
        }
        EXPECT_GE(positions, 40) << f.positions;
    }
}

// Exact knowledge of an ending outranks the network; elsewhere the network decides, bounded
// below the known-win band.
TEST(NetworkEvaluation, KnownEndingsKeepTheDesignedEvaluation) {
    struct ending_t {
        const char *fen;
        bool specialised;
    };
    const ending_t cases[] = {
        {"8/8/8/4k3/8/8/4P3/4K3 w - - 0 1", true},   // KPK bitbase
        {"8/8/8/4k3/8/8/4P3/4K3 b - - 0 1", true},   // KPK bitbase, the other side to move
        {"8/8/3k4/8/8/8/8/KBN5 w - - 0 1", true},    // KBNK
        {"8/8/3k4/8/8/8/8/K1R5 b - - 0 1", true},    // lone king
        {"8/8/3kr3/8/8/3R4/3P4/K7 w - - 0 1", true}, // KRPKR
        {"8/8/3k4/8/8/8/8/KN6 w - - 0 1", true},     // a knight draws
        {"8/8/3kp3/8/8/8/3P4/K7 w - - 0 1", false},  // pawns on both sides
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", false},
    };
    const auto net = embedded_network();
    for (const ending_t &c : cases) {
        test_position_t pos(c.fen);
        EXPECT_EQ(evaluation_is_specialised(&pos.board), c.specialised) << c.fen;
        const score_t learned = evaluate_fresh(net.get(), &pos.board, test_pawns());
        // The leading :: picks the designed evaluation; with the namespace nnue opened above, a
        // bare name would also bring in the network's evaluate.
        if (c.specialised)
            EXPECT_EQ(learned, ::evaluate(&pos.board, test_pawns())) << c.fen;
        else
            EXPECT_EQ(learned, reference_cp(*net, &pos.board)) << c.fen;
        // The same through a stack, as the search asks.
        auto stack = std::make_unique<accumulator_stack_t>();
        // The stack must be reset to this board and network before it is evaluated, since its
        // accumulators belong to one position and one set of weights.
        stack_reset(stack.get(), &pos.board, net.get());
        EXPECT_EQ(nnue::evaluate(net.get(), &pos.board, stack.get(), test_pawns()), learned)
            << c.fen;
    }
}

TEST(NetworkEvaluation, StaysBelowTheKnownWinBand) {
    // Huge output weights push the raw output far beyond any score.
    auto net = random_network(20, 100);
    // Zero feature weights leave each hidden value at its bias of 200, whatever the position, so
    // the huge output comes from the output weights alone.
    for (int16_t &w : net->feature_weights) w = 0;
    for (int16_t &w : net->feature_bias) w = 200;
    for (int16_t &w : net->output_weights) w = 1000;
    net->output_bias[0] = 0;
    const std::string path = testing::TempDir() + "quarn-nnue-huge.nnue";
    {
        // The inner block closes the stream, and so flushes it, before the slot reads the file.
        const std::vector<uint8_t> bytes = network_file(*net);
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
    }
    network_slot_t slot;
    ASSERT_TRUE(slot.init());
    ASSERT_EQ(slot.select(path.c_str()).error, LOAD_OK);
    test_position_t pos("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
    const score_t v = evaluate_fresh(slot.get(), &pos.board, test_pawns());
    std::remove(path.c_str());
    // Without this the last check would prove little: the raw output must really exceed the band
    // for the bound to be what gives KNOWN_WIN - 1.
    EXPECT_GT(reference_cp(*net, &pos.board), KNOWN_WIN);
    EXPECT_EQ(v, KNOWN_WIN - 1);
}

} // namespace
