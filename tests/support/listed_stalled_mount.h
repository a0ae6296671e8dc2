// A FUSE file system whose top folder lists a given set of files and answers their lookups, and
// whose opens of those files never answer, as an sshfs or NFS disk whose server went away after the
// listing. A call waiting on an open cannot be killed while the disk holds it: release() ends every
// such call (they fail) before a program under test is asked to end.
// Needs root and /dev/fuse.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace quennel::test {

class ListedStalledMount {
public:
    ListedStalledMount(const std::filesystem::path& at, std::vector<std::string> names, std::uint64_t file_size = 4096);
    ~ListedStalledMount();  // release()
    ListedStalledMount(const ListedStalledMount&) = delete;
    ListedStalledMount& operator=(const ListedStalledMount&) = delete;

    bool ok() const { return fd_ >= 0; }
    const std::string& reason() const { return reason_; }
    // Opens the disk holds unanswered now.
    int opens_waiting() const { return opens_.load(); }
    // Lets every waiting call fail now and unmounts.
    void release();

private:
    void serve();

    std::filesystem::path at_;
    std::vector<std::string> names_;
    std::uint64_t file_size_;
    int fd_ = -1;
    int stop_[2] = {-1, -1};
    std::atomic<int> opens_{0};
    std::thread server_;
    std::string reason_;
};

}  // namespace quennel::test
