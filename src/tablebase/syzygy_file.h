// Whether a file of a Syzygy table's name is a sound table, judged from its own bytes before the
// probing library ever maps it: the library trusts every offset a table gives it, and a damaged
// one makes it read or write out of bounds (a crash at load, or at the first probe).
#pragma once

#include <cstdio>
#include <string>

enum syzygy_check_t : unsigned char {
    // The layout its header gives (pieces, encoding, symbol tables, block and index sizes) adds
    // up to the file's size, and every offset the library will follow stays inside the table:
    // reads the header and the indexes, not the compressed blocks.
    SYZYGY_CHECK_LAYOUT,
    // That, and every compressed block decodes, within its own bytes, to exactly the values its
    // length says: reads the whole file.
    SYZYGY_CHECK_BLOCKS,
};

// Why `file`, open at its start and named `name` (such as "KQvKR.rtbw"), is no sound table of
// that name, in words ("its blocks and indexes end at 20496 bytes, the file has 4096"); empty
// when it is one. Reads through `file` and leaves its position anywhere.
std::string syzygy_file_fault(std::FILE *file, const std::string &name, syzygy_check_t check);
