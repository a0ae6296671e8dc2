// An archive's file system, read-only, over its index. A folder's listing is made of the index's
// entries right below it and of the folders implied by deeper entries; names that are not plain
// names are dropped. Every change is refused with fs_texts::archive_read_only.
#pragma once

#include "archive/archive_index.h"
#include "fs/file_system.h"

namespace quennel {

// A file system over an archive's entries, all of whose changes are refused: with
// fs_texts::archive_read_only, or fs_texts::wrong_kind_of_path for a path outside an archive.
class ReadOnlyArchiveFileSystem : public FileSystem {
public:
    Status write_file(const LocationPath& path, std::string_view content) override;
    Status create_file(const LocationPath& path) override;
    Status make_dir(const LocationPath& path) override;
    Status rename(const LocationPath& from, const LocationPath& to) override;
    Status remove(const LocationPath& path) override;
    Result<std::unique_ptr<OutputStream>> open_write(const LocationPath& path, const WriteOptions& options) override;
    // One read-only error for the whole tree.
    bool remove_tree(const LocationPath& path, const TreeFailure& failed, const TaskContext& task) override;
};

class ArchiveFileSystem final : public ReadOnlyArchiveFileSystem {
public:
    // The index must outlive the file system.
    explicit ArchiveFileSystem(const ArchiveIndex& index) : index_(index) {}

    // The folders first (implied or listed, each once, in byte order), then the files in the
    // index's order.
    Status list_dir(const LocationPath& folder, const ListOptions& options, ListingSink& sink) override;
    Result<ItemInfo> stat(const LocationPath& path) override;
    // Streams the entry's data from the archive file (opened again for each call).
    Result<std::unique_ptr<InputStream>> open_read(const LocationPath& path) override;

private:
    const ArchiveIndex& index_;
};

}  // namespace quennel
