// The local file system, over LocalPath and the platform's calls. Each operation also exists with
// LocalPath parameters, for callers that only ever deal with local items.
#pragma once

#include "fs/file_system.h"

namespace quennel {

class LocalFileSystem final : public FileSystem {
public:
    // Names come with large getdents64 reads, item data with statx relative to the open folder
    // (links not followed, so a link is listed as itself with its own size); folders of many items
    // have their data read by several threads (helpers of options.task; more of them while the
    // items come from the disk) and are handed over whole (ListingSink::items). The error:
    // "{message} (os error {code})".
    Status list_dir(const LocalPath& folder, const ListOptions& options, ListingSink& sink);
    Result<ItemInfo> stat(const LocalPath& path);
    Result<std::unique_ptr<InputStream>> open_read(const LocalPath& path);
    // Through a link, the link's target is replaced (the link stays); the replaced file's permission
    // bits are kept, a new file is readable and writable by its owner only.
    Status write_file(const LocalPath& path, std::string_view content);
    Status create_file(const LocalPath& path);
    Status make_dir(const LocalPath& path);
    Status rename(const LocalPath& from, const LocalPath& to);
    Status remove(const LocalPath& path);
    // A new file of mode 0666 less the umask; the replaced file's permission bits are not kept.
    Result<std::unique_ptr<OutputStream>> open_write(const LocalPath& path, const WriteOptions& options);

    Status list_dir(const LocationPath& folder, const ListOptions& options, ListingSink& sink) override;
    Result<ItemInfo> stat(const LocationPath& path) override;
    Result<std::unique_ptr<InputStream>> open_read(const LocationPath& path) override;
    Status write_file(const LocationPath& path, std::string_view content) override;
    Status create_file(const LocationPath& path) override;
    Status make_dir(const LocationPath& path) override;
    Status rename(const LocationPath& from, const LocationPath& to) override;
    Status remove(const LocationPath& path) override;
    Result<std::unique_ptr<OutputStream>> open_write(const LocationPath& path, const WriteOptions& options) override;
};

// The one local file system (it holds no state).
LocalFileSystem& local_file_system();

// The data of a local file system's stream filled by `fill`, which writes the stream's empty
// temporary (recorded since it was made) through its descriptor from its start, calling `grew` after
// each write so that the record follows it; the stream then only commits or removes it. None for
// another stream, or one written to.
std::optional<TransferResult> fill_local_stream(
    OutputStream& out, const std::function<TransferResult(int fd, const LocalPath& path, const std::function<void()>& grew)>& fill);

// A stream over an open local file.
std::unique_ptr<InputStream> local_input_stream(UniqueFd file);
// What the item name of an open folder is (the link itself for a symbolic link); AT_FDCWD with a
// path for a path.
Result<ItemInfo> local_item_info_at(int dir_fd, const char* name);

}  // namespace quennel
