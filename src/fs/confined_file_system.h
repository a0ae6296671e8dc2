// A local folder as a file system that never reaches outside it: every path is taken below the
// folder, and every folder on the way is opened from the folder's own descriptor, component by
// component, never through a symbolic link (archive/safe_destination.h). A path that is not below
// the folder, or that meets a link or a file where a folder should be, is refused. Files are
// written to a temporary name in their folder and renamed onto their name by commit().
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "archive/safe_destination.h"
#include "fs/file_system.h"

namespace quennel {

class ConfinedFileSystem final : public FileSystem {
public:
    // The folder must exist (it may itself be reached through a link). `files_at_once`: what
    // files_at_once() answers.
    static Result<std::unique_ptr<ConfinedFileSystem>> open(const LocalPath& folder, std::size_t files_at_once = 1);

    Status list_dir(const LocationPath& folder, const ListOptions& options, ListingSink& sink) override;
    Result<ItemInfo> stat(const LocationPath& path) override;
    Result<std::unique_ptr<InputStream>> open_read(const LocationPath& path) override;
    Status write_file(const LocationPath& path, std::string_view content) override;
    Status create_file(const LocationPath& path) override;
    Status make_dir(const LocationPath& path) override;
    Status rename(const LocationPath& from, const LocationPath& to) override;
    Status remove(const LocationPath& path) override;
    // The target's missing folders are made first. A full disk makes cannot_go_on() true.
    Result<std::unique_ptr<OutputStream>> open_write(const LocationPath& path, const WriteOptions& options) override;
    std::size_t files_at_once() const override { return files_at_once_; }

    // The folders that make_dir makes at these relative paths get at most these permission bits
    // for the group and others (the umask applying too); their owner keeps rwx, so that the run can
    // fill them. Set before the run.
    void limit_folder_permissions(std::unordered_map<std::string, std::uint32_t> by_path) { folder_permissions_ = std::move(by_path); }
    bool cannot_go_on() const override { return disk_full_->load(); }

    // A path below the folder, split: the folder part ("/"-separated, "" for the top) and the name.
    struct Place {
        std::string folder;
        std::string name;
    };

private:
    ConfinedFileSystem(SafeDestination destination, std::size_t files_at_once)
        : destination_(std::move(destination)), files_at_once_(files_at_once) {}
    Result<Place> place_of(const LocationPath& path) const;
    // The folder's descriptor (made when `create`); the last one is kept for the next file.
    Result<UniqueFd> folder_fd(const std::string& folder, bool create);

    SafeDestination destination_;
    const std::size_t files_at_once_;
    std::shared_ptr<std::atomic<bool>> disk_full_ = std::make_shared<std::atomic<bool>>(false);
    std::mutex mutex_;  // the kept folder: the run's thread and a file's thread both come here
    std::string last_folder_;
    UniqueFd last_folder_fd_;
    std::unordered_map<std::string, std::uint32_t> folder_permissions_;
};

}  // namespace quennel
