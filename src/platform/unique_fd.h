// An open file descriptor with one owner: closed when its holder goes or is given another one.
#pragma once

#include <utility>

namespace quennel {

class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        reset(other.release());
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { reset(); }

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }

    // Gives the descriptor up without closing it (-1 when none is held).
    int release() { return std::exchange(fd_, -1); }

    // Closes the descriptor held, if any, and holds fd instead. A failure of that close is not
    // reported: callers that report one use close().
    void reset(int fd = -1);

    // Closes the descriptor now: the result of close(2), 0 or -1 with errno set (0 when none is
    // held). Nothing is held afterwards, whatever the result.
    int close();

private:
    int fd_ = -1;
};

}  // namespace quennel
