// "Use NNUE" and "EvalFile" through the real binary, as a GUI sets them.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "nnue/nnue.h"
#include "support/engine_process.h"
#include "support/nnue_networks.h"
#include "support/uci_text.h"

namespace {

// Everything printed before the next "readyok".
std::vector<std::string> until_ready(engine_process_t &engine) {
    // UCI answers isready after the commands sent before it, so what is read up to readyok belongs
    // to them. This also brings the test and the engine back into step.
    engine.send("isready");
    std::vector<std::string> seen;
    // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that returns a
    // value.
    EXPECT_TRUE(engine.wait_for("readyok", nullptr, REPLY_MS, &seen)) << "no readyok";
    // The last line collected is readyok itself. After a timeout the list may be empty, and
    // pop_back on that would be undefined.
    if (!seen.empty()) seen.pop_back();
    return seen;
}

// The name of the network in use, as "d" shows it beside the evaluation.
std::string network_shown(engine_process_t &engine) {
    engine.send("d");
    std::string line;
    EXPECT_TRUE(engine.wait_for("Eval ", &line, REPLY_MS));
    // Reads away the rest of the output of "d"; callers count the lines of their next command and
    // would find these among them.
    until_ready(engine);
    // The last pair of parentheses on the line holds the name. Without one the result is empty,
    // which matches no network name.
    const size_t open = line.rfind('('), close = line.rfind(')');
    return open == std::string::npos || close < open ? "" : line.substr(open + 1, close - open - 1);
}

// The prefix differs from that of the network tests, so the two sets of files do not overwrite
// each other in a shared folder. The caller removes the file.
std::string temp_network(const char *name, const std::vector<uint8_t> &bytes) {
    const std::string path = testing::TempDir() + "quarn-uci-" + name;
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
    return path;
}

TEST(NnueOptions, OfferedWithTheEmbeddedNetworkAsDefault) {
    engine_process_t engine;
    engine.send("uci");
    std::vector<std::string> seen;
    ASSERT_TRUE(engine.wait_for("uciok", nullptr, REPLY_MS, &seen));
    int found = 0;
    for (const std::string &l : seen) {
        found += l == "option name Use NNUE type check default true";
        found +=
            l == std::string("option name EvalFile type string default ") + nnue::default_name();
    }
    EXPECT_EQ(found, 2);
    EXPECT_EQ(network_shown(engine), nnue::default_name());
}

TEST(NnueOptions, BadFileRefusedWithOneLineAndTheNetworkStays) {
    engine_process_t engine;
    const std::vector<uint8_t> whole = network_file(*random_network(30, 500));
    // A whole file must be longer than 300000 bytes for this range to be valid; the cut then falls
    // in the body, behind an intact header.
    const std::vector<uint8_t> truncated(whole.begin(), whole.begin() + 300000);
    std::vector<uint8_t> version = network_file(*random_network(31, 500));
    // Byte 4 is the low byte of the version, which becomes 7, above the highest one accepted.
    version[4] = 7;
    const std::string good = temp_network("good.nnue", network_file(*random_network(32, 500)));
    // Order matters: the clean-up at the end removes entries 2 and 3 by index, while entry 1 is a
    // data file that must stay.
    const std::vector<std::string> bad = {
        "/nonexistent/net.nnue", std::string(QUARN_DATA_DIR) + "/openings.txt",
        temp_network("truncated.nnue", truncated), temp_network("version.nnue", version)};

    // Run once with the embedded network in use and once with a loaded file, so that "stays"
    // cannot simply mean "back to the default".
    for (const std::string &in_use : {std::string(nnue::default_name()), good}) {
        engine.send("setoption name EvalFile value " + in_use);
        // Takes up the reply to the accepted network, so that the count of one line below covers
        // the refusal alone.
        until_ready(engine);
        ASSERT_EQ(network_shown(engine), in_use);
        for (const std::string &path : bad) {
            engine.send("setoption name EvalFile value " + path);
            const std::vector<std::string> out = until_ready(engine);
            ASSERT_EQ(out.size(), 1u) << path;
            EXPECT_EQ(out[0].rfind("info string EvalFile " + path + " refused", 0), 0u) << out[0];
            EXPECT_NE(out[0].find("stays " + in_use), std::string::npos) << out[0];
            EXPECT_EQ(network_shown(engine), in_use) << path;
        }
    }
    // Back to the default: the embedded network again.
    engine.send(std::string("setoption name EvalFile value ") + nnue::default_name());
    const std::vector<std::string> out = until_ready(engine);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0],
              std::string("info string EvalFile: network ") + nnue::default_name() + " in use");
    EXPECT_EQ(network_shown(engine), nnue::default_name());
    expect_clean_stderr(engine);
    // Only the files written here go.
    for (const std::string &path : {bad[2], bad[3], good}) std::remove(path.c_str());
}

// Takes the count from the last info line, the final one of the search; without info lines it is
// 0.
uint64_t nodes_of(const search_reply_t &reply) {
    const std::vector<std::string> infos = reply.infos();
    return infos.empty() ? 0 : std::stoull(word_after(infos.back(), "nodes"));
}

// The network steers the search: another tree, the same one every time, and with helper
// threads each worker keeps its own accumulators.
TEST(NnueOptions, UseNnueSearchesWithTheNetwork) {
    const char *position = "position fen r3k2r/2pb1ppp/2pp1q2/p7/1nP1B3/1P2P3/P2N1PPP/R2QK2R w "
                           "KQkq a6 0 14";
    std::vector<uint64_t> nodes;
    // The second and third runs are alike and must give the same count. Each has a new process, so
    // no hash table or history carries over.
    for (const char *use : {"false", "true", "true"}) {
        engine_process_t engine;
        engine.send(std::string("setoption name Use NNUE value ") + use);
        engine.send(position);
        // A fixed depth, not a time, ends the search, or the node count would depend on the speed
        // of the machine.
        const search_reply_t reply = run_search(engine, "go depth 9");
        ASSERT_TRUE(reply.answered()) << use;
        nodes.push_back(nodes_of(reply));
        expect_clean_stderr(engine);
    }
    EXPECT_NE(nodes[0], nodes[1]);
    EXPECT_EQ(nodes[1], nodes[2]);

    engine_process_t engine;
    engine.send("setoption name Use NNUE value true");
    // With helper threads the node count may vary from run to run, so this part asks only for a
    // best move and a clean stderr.
    engine.send("setoption name Threads value 3");
    engine.send(position);
    const search_reply_t reply = run_search(engine, "go depth 10");
    ASSERT_TRUE(reply.answered());
    EXPECT_FALSE(reply.best().empty());
    expect_clean_stderr(engine);
}

} // namespace
