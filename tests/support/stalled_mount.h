// A FUSE file system mounted at a folder whose daemon never answers, as a network server gone or a
// FUSE daemon stopped after it started: every call on a path below it waits (killably) until the
// mount is let go.
// Needs root and /dev/fuse.
#pragma once

#include <filesystem>
#include <string>

namespace quennel::test {

class StalledMount {
public:
    explicit StalledMount(const std::filesystem::path& at);
    ~StalledMount();  // ends every call waiting on it (they fail), then unmounts
    StalledMount(const StalledMount&) = delete;
    StalledMount& operator=(const StalledMount&) = delete;

    bool ok() const { return fd_ >= 0; }
    const std::string& reason() const { return reason_; }
    // Lets the waiting calls fail now and unmounts.
    void release();

private:
    bool answer_init();

    std::filesystem::path at_;
    int fd_ = -1;
    std::string reason_;
};

}  // namespace quennel::test
