// The check of a table file before the library sees it: every sound table of tests/data/syzygy
// passes both checks, each damaged file is named for its fault, and a table whose header and
// indexes are sound but whose first block is overwritten passes the layout check and fails
// the decoding of every block.
#include "tablebase/syzygy_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

const std::string Data = QUARN_DATA_DIR;

std::string fault(const std::string &path, syzygy_check_t check) {
    std::FILE *file = std::fopen(path.c_str(), "rb");
    if (!file) return "cannot open " + path;
    const std::string why =
        syzygy_file_fault(file, std::filesystem::path(path).filename().string(), check);
    std::fclose(file);
    return why;
}

TEST(SyzygyFile, SoundTablesPassBothChecks) {
    int tables = 0;
    for (const auto &entry : std::filesystem::directory_iterator(Data + "/syzygy")) {
        const std::string path = entry.path().string();
        if (entry.path().extension() != ".rtbw" && entry.path().extension() != ".rtbz") continue;
        SCOPED_TRACE(path);
        EXPECT_EQ(fault(path, SYZYGY_CHECK_LAYOUT), "");
        EXPECT_EQ(fault(path, SYZYGY_CHECK_BLOCKS), "");
        ++tables;
    }
    EXPECT_EQ(tables, 20);
}

TEST(SyzygyFile, DamagedFilesAreNamedForTheirFault) {
    struct damage_case_t {
        const char *file;
        const char *layout; // what the layout check says
        const char *blocks; // what decoding every block says
    };
    const damage_case_t cases[] = {
        {"syzygy-damaged/KQvKQ.rtbw", "its size is no table's", "its size is no table's"},
        {"syzygy-damaged/KRvKB.rtbw", "it is too short for a table", "it is too short for a table"},
        {"syzygy-damaged/KQvKB.rtbw", "it has no table header", "it has no table header"},
        {"syzygy-damaged/KQvKN.rtbz", "it holds the other kind of table",
         "it holds the other kind of table"},
        // Bytes 64 on zeroed: the symbol pairs and the indexes no longer hold.
        {"syzygy-damaged/KQvK.rtbw", "its symbol pairs form a loop",
         "its symbol pairs form a loop"},
        {"syzygy-damaged/KQvK.rtbz", "its blocks hold fewer values than it encodes",
         "its blocks hold fewer values than it encodes"},
        // 64 bytes of the first block zeroed: only decoding finds it.
        {"syzygy-blocks/KQvK.rtbw", "", "block 0 does not decode within its size"},
    };
    for (const damage_case_t &c : cases) {
        SCOPED_TRACE(c.file);
        EXPECT_EQ(fault(Data + "/" + c.file, SYZYGY_CHECK_LAYOUT), c.layout);
        EXPECT_EQ(fault(Data + "/" + c.file, SYZYGY_CHECK_BLOCKS), c.blocks);
    }
}

// A sound table under another table's name is not that table: the header's pieces are checked
// against the name.
TEST(SyzygyFile, TheHeaderMustBeThatOfTheName) {
    std::FILE *file = std::fopen((Data + "/syzygy/KQvKR.rtbw").c_str(), "rb");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(syzygy_file_fault(file, "KRvKQ.rtbw", SYZYGY_CHECK_LAYOUT),
              "its header holds other pieces than its name");
    EXPECT_EQ(syzygy_file_fault(file, "KQvK.rtbw", SYZYGY_CHECK_LAYOUT),
              "its header is not that of its name's table");
    EXPECT_EQ(syzygy_file_fault(file, "KQvKR.txt", SYZYGY_CHECK_LAYOUT), "its name is no table's");
    std::fclose(file);
}

} // namespace
