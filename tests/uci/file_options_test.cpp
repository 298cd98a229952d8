// The options that name files (EvalFile, SyzygyPath, Debug Log File) given paths that could block
// the command loop: a FIFO, /dev/stdin (the GUI's own pipe), a directory, a FIFO with a reader.
// Each is refused with one line, what was in use stays, and "isready" and "quit" are still read.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "nnue/nnue.h"
#include "support/engine_process.h"
#include "support/uci_text.h"
#include "tablebase/syzygy.h"

namespace {

// A refusal is read at once; a blocked command loop never answers.
constexpr int PROMPT_MS = 10000;
const std::string Tables = std::string(QUARN_DATA_DIR) + "/syzygy";
const std::string Network = std::string(QUARN_DATA_DIR) + "/nnue/quarn-3eb831ec4961.nnue";

// A temporary folder of paths that are no regular files, removed at the end.
class hostile_files_t {
  public:
    hostile_files_t() {
        std::string name = testing::TempDir() + "quarn-files-XXXXXX";
        root = mkdtemp(name.data()) ? name : "";
        fifo = make_fifo("/net.fifo");
        read_fifo = make_fifo("/read.fifo");
        // Someone reads it: opening it to write would not wait, but every line written could.
        reader_ = open(read_fifo.c_str(), O_RDONLY | O_NONBLOCK);
        folder = make_folder("/folder");
        // Folders of tables with one table that is no file. The names are not in Tables, so that
        // the library would open them even behind it.
        tables_fifo = make_folder("/tb-fifo");
        make_fifo("/tb-fifo/KQvKQ.rtbw");
        tables_stdin = make_folder("/tb-stdin");
        links_.push_back(tables_stdin + "/KRvKQ.rtbz");
        (void)!symlink("/dev/stdin", links_.back().c_str());
        tables_folder = make_folder("/tb-folder");
        make_folder("/tb-folder/KBvKQ.rtbw");
        log = root + "/quarn.log";
    }
    ~hostile_files_t() {
        if (reader_ >= 0) close(reader_);
        for (const std::string &l : links_) unlink(l.c_str());
        std::remove(log.c_str());
        for (auto it = made_.rbegin(); it != made_.rend(); ++it) std::remove(it->c_str());
        rmdir(root.c_str());
    }
    hostile_files_t(const hostile_files_t &) = delete;
    hostile_files_t &operator=(const hostile_files_t &) = delete;
    bool ok() const { return !root.empty() && reader_ >= 0; }

    std::string root, fifo, read_fifo, folder, tables_fifo, tables_stdin, tables_folder, log;

  private:
    int reader_ = -1;
    std::vector<std::string> made_, links_;
    std::string make_fifo(const char *name) {
        made_.push_back(root + name);
        return mkfifo(made_.back().c_str(), 0600) == 0 ? made_.back() : "";
    }
    std::string make_folder(const char *name) {
        made_.push_back(root + name);
        return mkdir(made_.back().c_str(), 0700) == 0 ? made_.back() : "";
    }
};

// Everything printed before the next "readyok"; false when it does not come promptly.
bool until_ready(engine_process_t &engine, std::vector<std::string> *seen) {
    engine.send("isready");
    seen->clear();
    if (!engine.wait_for("readyok", nullptr, PROMPT_MS, seen)) return false;
    seen->pop_back();
    return true;
}

std::vector<std::string> file_lines(const std::string &path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

TEST(FileOptions, PathsThatCouldBlockAreRefusedAndWhatWasInUseStays) {
    hostile_files_t files;
    ASSERT_TRUE(files.ok());
    const bool tables = syzygy_supported();
    struct file_case_t {
        std::string option, value;
        std::string says; // in the refusal, beside the option and the path
    };
    const std::string net = nnue::default_name();
    const std::string fifo = "a pipe or FIFO, not a regular file";
    const std::string folder = "a directory, not a regular file";
    std::vector<file_case_t> cases = {
        {"EvalFile", files.fifo, "(" + fifo + "): the network in use stays " + net},
        {"EvalFile", "/dev/stdin", "(" + fifo + "): the network in use stays " + net},
        {"EvalFile", files.folder, "(" + folder + "): the network in use stays " + net},
        {"EvalFile", files.read_fifo, "(" + fifo + "): the network in use stays " + net},
        {"Debug Log File", files.fifo, "(" + fifo + "): the log stays " + files.log},
        {"Debug Log File", "/dev/stdin", "(" + fifo + "): the log stays " + files.log},
        {"Debug Log File", files.folder, "(" + folder + "): the log stays " + files.log},
        {"Debug Log File", files.read_fifo, "(" + fifo + "): the log stays " + files.log},
        {"Debug Log File", "/dev/null",
         "(a device, not a regular file): the log stays " + files.log},
    };
    if (tables) {
        const std::string stays = "): SyzygyPath stays " + Tables;
        cases.push_back({"SyzygyPath", files.tables_fifo,
                         "(" + files.tables_fifo + "/KQvKQ.rtbw is " + fifo + stays});
        cases.push_back({"SyzygyPath", Tables + ":" + files.tables_fifo,
                         "(" + files.tables_fifo + "/KQvKQ.rtbw is " + fifo + stays});
        cases.push_back({"SyzygyPath", files.tables_stdin,
                         "(" + files.tables_stdin + "/KRvKQ.rtbz is " + fifo + stays});
        cases.push_back({"SyzygyPath", files.tables_folder,
                         "(" + files.tables_folder + "/KBvKQ.rtbw is " + folder + stays});
    }

    engine_process_t engine;
    std::vector<std::string> out;
    // In use before: the log, the tables and the built-in network.
    engine.send("setoption name Debug Log File value " + files.log);
    if (tables) engine.send("setoption name SyzygyPath value " + Tables);
    ASSERT_TRUE(until_ready(engine, &out));
    for (const file_case_t &c : cases) {
        SCOPED_TRACE(c.option + " " + c.value);
        engine.send("setoption name " + c.option + " value " + c.value);
        ASSERT_TRUE(until_ready(engine, &out)) << "the command loop is blocked";
        ASSERT_EQ(out.size(), 1u);
        const std::string refusal =
            c.option == "Debug Log File" ? " cannot be opened " : " refused ";
        EXPECT_EQ(out[0], "info string " + c.option + " " + c.value + refusal + c.says);
    }
    // The tables answer, the log still writes, and "quit" is read.
    if (tables) {
        engine.send("position fen 8/8/8/8/8/2k5/8/KQ6 w - - 0 1");
        const search_reply_t reply = run_search(engine, "go depth 3");
        ASSERT_TRUE(reply.answered());
        EXPECT_NE(word_after(reply.infos().back(), "tbhits"), "0") << reply.infos().back();
    }
    engine.send("quit");
    EXPECT_EQ(engine.wait_exit(PROMPT_MS), 0);
    const std::vector<std::string> log = file_lines(files.log);
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back(), ">> quit");
    expect_clean_stderr(engine);
}

// Random conversations: the file options set to any of these paths, good or bad, while
// positions are set up and searches run, stopped or not. After every step the engine answers
// "isready" promptly, every search answers, no bad path is taken, and "quit" ends it.
TEST(FileOptions, RandomConversationsStayResponsive) {
    hostile_files_t files;
    ASSERT_TRUE(files.ok());
    const std::vector<std::string> bad = {files.fifo,          files.read_fifo,
                                          "/dev/stdin",        files.folder,
                                          files.tables_fifo,   files.tables_stdin,
                                          files.tables_folder, Tables + ":" + files.tables_fifo};
    // Each option's own good paths besides the bad ones (the log must not write into test data).
    struct option_paths_t {
        std::string option;
        std::vector<std::string> good;
    };
    std::vector<option_paths_t> options = {
        {"EvalFile", {Network, nnue::default_name(), "<empty>", "/nonexistent/quarn.nnue"}},
        {"Debug Log File", {files.log, "<empty>", "/nonexistent/quarn.log"}},
    };
    if (syzygy_supported())
        options.push_back({"SyzygyPath", {Tables, "<empty>", "/nonexistent/syzygy"}});
    const char *const positions[] = {"startpos", "startpos moves e2e4 e7e5",
                                     "fen 8/8/8/8/8/2k5/8/KQ6 w - - 0 1",
                                     "fen 8/2r5/3k4/8/8/8/8/KQ6 w - - 0 1"};

    for (const unsigned seed : {11u, 12u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 random(seed);
        auto pick = [&random](size_t n) { return size_t(random() % n); };
        auto set_file = [&](engine_process_t &engine) {
            const option_paths_t &o = options[pick(options.size())];
            const size_t n = pick(bad.size() + o.good.size());
            engine.send("setoption name " + o.option + " value " +
                        (n < bad.size() ? bad[n] : o.good[n - bad.size()]));
        };
        engine_process_t engine;
        std::vector<std::string> out, said;
        for (int step = 0; step < 60; ++step) {
            SCOPED_TRACE("step " + std::to_string(step));
            switch (pick(4)) {
            case 0: set_file(engine); break;
            case 1:
                engine.send(std::string("position ") + positions[pick(std::size(positions))]);
                break;
            case 2: { // a short search with a file option set meanwhile (Move Overhead is 100 ms)
                engine.send(pick(2) ? "go depth " + std::to_string(1 + pick(8))
                                    : "go movetime " + std::to_string(120 + pick(100)));
                if (pick(2)) set_file(engine);
                const search_reply_t reply = read_search(engine, PROMPT_MS);
                ASSERT_TRUE(reply.answered());
                said.insert(said.end(), reply.lines.begin(), reply.lines.end());
                break;
            }
            default: { // a search that only "stop" ends, with file options set during it
                engine.send("go infinite");
                for (size_t n = pick(3); n > 0; --n) set_file(engine);
                ASSERT_TRUE(until_ready(engine, &out)) << "blocked during a search";
                said.insert(said.end(), out.begin(), out.end());
                engine.send("stop");
                ASSERT_TRUE(read_search(engine, PROMPT_MS).answered());
                break;
            }
            }
            ASSERT_TRUE(until_ready(engine, &out)) << "the command loop is blocked";
            said.insert(said.end(), out.begin(), out.end());
        }
        engine.send("quit");
        EXPECT_EQ(engine.wait_exit(PROMPT_MS), 0);
        for (const std::string &line : said) {
            for (const std::string &path : bad) {
                if (line.rfind("info string ", 0) != 0 ||
                    line.find(" " + path + " ") == std::string::npos)
                    continue;
                EXPECT_TRUE(line.find(" refused") != std::string::npos ||
                            line.find(" cannot be opened") != std::string::npos)
                    << line;
            }
        }
        expect_clean_stderr(engine);
    }
}

} // namespace
