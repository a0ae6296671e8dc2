// What an extraction writes where: the items of entries copied out of an archive tab, and the
// folder of "Extract here". The runs themselves are the transfer engine's (fs/archive_transfer_jobs.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "archive/archive_index.h"
#include "core/result.h"
#include "platform/local_files.h"

namespace quennel {

// One entry to copy out: its listed name in the archive, the path of its target below the
// destination as the archive gives it ("/" separated; checked by the worker), and the folder flag.
struct ExtractItem {
    std::string inner_name;
    std::string relative;
    bool is_dir = false;
    // How many file entries the archive holds under the name: the last is the one copied (as a
    // whole extraction leaves it).
    std::size_t entries = 1;
    // Of that last entry: its place in the index and its size.
    std::size_t order = 0;
    std::uint64_t size = 0;
    std::uint32_t mode = 0;  // its stored Unix mode (ArchiveEntry::mode)
};

// One selected row of an archive tab: its path inside the archive and its listed name.
struct SelectedArchiveItem {
    std::string inner_name;
    std::string name;
    bool is_dir = false;
};

// For each selected item in order, its own item (target: its name); a folder is followed by every
// index entry below it, in index order, at its place below the folder's target.
std::vector<ExtractItem> copy_out_items(const ArchiveIndex& index, const std::vector<SelectedArchiveItem>& selected);

// The folder of "Extract here": the archive's folder joined with its stem, or "{stem} ({n})" for
// the first n from 2 that names nothing, made at once (exclusively, so two extractions never share
// one); the system's error when it cannot be made.
Result<LocalPath> make_extract_here_folder(const LocalPath& archive);

}  // namespace quennel
