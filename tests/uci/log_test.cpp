// The communication log: every line read and written, in order, marked by direction.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "support/engine_process.h"
#include "support/uci_text.h"

namespace {

std::vector<std::string> file_lines(const std::string &path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::string temp_path(const char *name) {
    return "/tmp/quarn-log-" + std::to_string(getpid()) + "-" + name;
}

TEST(DebugLog, SessionInOrderBothWays) {
    const std::string path = temp_path("session");
    std::remove(path.c_str());
    engine_process_t engine;
    engine.send("setoption name Debug Log File value " + path);
    engine.send("position startpos moves e2e4");
    engine.send("go depth 6");
    // Commands arriving while the search thread writes its lines.
    for (int i = 0; i < 20; ++i) engine.send("isready");
    std::vector<std::string> printed;
    ASSERT_TRUE(engine.wait_for("bestmove", nullptr, REPLY_MS, &printed));
    // Every answer is kept, the 20 "readyok" and one more: under load some of them may come only
    // after "bestmove".
    engine.send("isready");
    for (int answered = int(std::count(printed.begin(), printed.end(), "readyok"));
         answered < 21; ++answered)
        ASSERT_TRUE(engine.wait_for("readyok", nullptr, REPLY_MS, &printed)) << answered;
    engine.send("quit");
    EXPECT_EQ(engine.wait_exit(REPLY_MS), 0);

    const std::vector<std::string> log = file_lines(path);
    ASSERT_FALSE(log.empty());
    // Every line written is there, in the order it was printed.
    std::vector<std::string> written, read;
    for (const std::string &l : log) {
        ASSERT_TRUE(l.rfind(">> ", 0) == 0 || l.rfind("<< ", 0) == 0) << l;
        (l[0] == '<' ? written : read).push_back(l.substr(3));
    }
    EXPECT_EQ(written, printed);
    // Lines read come in the order sent, from the first one after the log was opened.
    ASSERT_GE(read.size(), 23u);
    EXPECT_EQ(read[0], "position startpos moves e2e4");
    EXPECT_EQ(read[1], "go depth 6");
    EXPECT_EQ(read.back(), "quit");
    // "bestmove" is logged before the "isready" that was read after it.
    size_t best = 0, last_ready_read = 0;
    for (size_t i = 0; i < log.size(); ++i) {
        if (log[i].rfind("<< bestmove", 0) == 0) best = i;
        if (log[i] == ">> isready") last_ready_read = i;
    }
    EXPECT_LT(best, last_ready_read);
    std::remove(path.c_str());
}

TEST(DebugLog, BadPathAndReopening) {
    const std::string path = temp_path("reopen");
    std::remove(path.c_str());
    engine_process_t engine;
    // A folder that does not exist: one info string, no log, the engine carries on.
    engine.send("setoption name Debug Log File value /nonexistent-folder/quarn.log");
    std::string line;
    ASSERT_TRUE(engine.wait_for("info string", &line, REPLY_MS));
    EXPECT_NE(line.find("cannot be opened"), std::string::npos) << line;
    ASSERT_TRUE(ready(engine));

    // On, off, on again: the second stretch is appended to the first.
    engine.send("setoption name Debug Log File value " + path);
    engine.send("isready");
    ASSERT_TRUE(engine.wait_for("readyok"));
    engine.send("setoption name Debug Log File value");
    engine.send("uci");
    ASSERT_TRUE(engine.wait_for("uciok"));
    engine.send("setoption name Debug Log File value " + path);
    engine.send("isready");
    ASSERT_TRUE(engine.wait_for("readyok"));
    engine.send("quit");
    EXPECT_EQ(engine.wait_exit(REPLY_MS), 0);
    const std::vector<std::string> expected = {
        ">> isready", "<< readyok", ">> setoption name Debug Log File value",
        ">> isready", "<< readyok", ">> quit",
    };
    EXPECT_EQ(file_lines(path), expected);
    std::remove(path.c_str());
}

} // namespace
