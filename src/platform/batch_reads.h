#pragma once
// The start of several files of one folder read in one system call, through an io_uring of the
// calling thread: each file is opened, read from its start and closed by the kernel, through
// descriptors the process's table never holds. Threads that open and close many small files at
// once otherwise take that table's lock twice a file and pay for its sharing in every read (a
// fifth of a content search's time on 4 processors).

#include <sys/types.h>

#include <cstddef>
#include <memory>
#include <span>
#include <string_view>

namespace quennel {

class BatchReads {
public:
    // Files read by one call, at most.
    static constexpr std::size_t max_files = 16;

    // What reading one file gave: `bytes` read from its start (at most the read size), or the
    // error of its open or its read (an errno value; `bytes` is then -1).
    struct Result {
        ssize_t bytes = -1;
        int error = 0;
    };

    // `read_size` bytes of room a file. Without a ring (the system refuses one), available() is
    // false and the caller reads by itself.
    explicit BatchReads(std::size_t read_size);
    ~BatchReads();
    BatchReads(const BatchReads&) = delete;
    BatchReads& operator=(const BatchReads&) = delete;

    bool available() const { return ring_ != nullptr; }

    // Opens each of `names` (at most max_files) in the folder `dir` with `flags` (O_CLOEXEC is
    // implied), reads it from its start and closes it; `results[i]` tells what names[i] gave and
    // data(i) holds its bytes. False when the ring failed as a whole: nothing of `results` is
    // valid, and the ring is given up (available() is false from then on).
    bool read(int dir, std::span<const char* const> names, int flags, std::span<Result> results);

    std::string_view data(std::size_t i, const Result& result) const;

private:
    struct Ring;
    void give_up();

    std::size_t read_size_;
    std::unique_ptr<char[]> buffers_;
    std::unique_ptr<Ring> ring_;
};

}  // namespace quennel
