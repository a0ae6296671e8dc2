#include "platform/batch_reads.h"

#include <fcntl.h>
#include <liburing.h>

#include <cerrno>
#include <cstdint>

namespace quennel {

struct BatchReads::Ring {
    io_uring ring{};
};

namespace {

// Three requests a file, linked: the open (its failure cancels the other two), the read, then the
// close, which runs whatever the read gave.
constexpr unsigned requests_per_file = 3;

bool set_up(io_uring& ring) {
    constexpr unsigned entries = BatchReads::max_files * requests_per_file;
    // One thread submits and reaps: completions are run at its own wait, not by interrupts.
    if (io_uring_queue_init(entries, &ring, IORING_SETUP_SINGLE_ISSUER | IORING_SETUP_DEFER_TASKRUN) != 0 &&
        io_uring_queue_init(entries, &ring, 0) != 0)
        return false;
    if (io_uring_register_files_sparse(&ring, BatchReads::max_files) != 0) {
        io_uring_queue_exit(&ring);
        return false;
    }
    // Spares the ring's own descriptor the lookup in the shared table at each call.
    (void)io_uring_register_ring_fd(&ring);
    return true;
}

}  // namespace

BatchReads::BatchReads(std::size_t read_size) : read_size_(read_size) {
    auto ring = std::make_unique<Ring>();
    if (!set_up(ring->ring)) return;
    ring_ = std::move(ring);
    buffers_ = std::make_unique_for_overwrite<char[]>(max_files * read_size_);
}

BatchReads::~BatchReads() { give_up(); }

void BatchReads::give_up() {
    if (!ring_) return;
    io_uring_queue_exit(&ring_->ring);
    ring_.reset();
}

std::string_view BatchReads::data(std::size_t i, const Result& result) const {
    if (result.bytes <= 0) return {};
    return {buffers_.get() + i * read_size_, static_cast<std::size_t>(result.bytes)};
}

bool BatchReads::read(int dir, std::span<const char* const> names, int flags, std::span<Result> results) {
    if (!ring_ || names.size() > max_files || results.size() < names.size()) return false;
    io_uring& ring = ring_->ring;
    // Direct descriptors are never in the process's table, so never inherited: O_CLOEXEC is
    // refused for them.
    flags &= ~O_CLOEXEC;
    for (std::size_t i = 0; i < names.size(); ++i) {
        results[i] = Result{};
        const auto slot = static_cast<unsigned>(i);
        io_uring_sqe* open = io_uring_get_sqe(&ring);
        io_uring_sqe* read = io_uring_get_sqe(&ring);
        io_uring_sqe* close = io_uring_get_sqe(&ring);
        if (!open || !read || !close) {
            give_up();
            return false;
        }
        io_uring_prep_openat_direct(open, dir, names[i], flags, 0, slot);
        open->flags |= IOSQE_IO_LINK;
        io_uring_sqe_set_data64(open, i * requests_per_file);
        io_uring_prep_read(read, static_cast<int>(slot), buffers_.get() + i * read_size_, static_cast<unsigned>(read_size_), 0);
        read->flags |= IOSQE_FIXED_FILE | IOSQE_IO_HARDLINK;
        // Never waits: a file whose data is not in memory, or a FIFO that took a file's place,
        // gives EAGAIN and is read by the caller.
        read->rw_flags = RWF_NOWAIT;
        io_uring_sqe_set_data64(read, i * requests_per_file + 1);
        io_uring_prep_close_direct(close, slot);
        io_uring_sqe_set_data64(close, i * requests_per_file + 2);
    }
    const unsigned total = static_cast<unsigned>(names.size()) * requests_per_file;
    int submitted = io_uring_submit_and_wait(&ring, total);
    while (submitted == -EINTR || io_uring_sq_ready(&ring) > 0) {
        submitted = io_uring_submit(&ring);
        if (submitted < 0 && submitted != -EINTR) break;
    }
    if (submitted < 0) {
        give_up();
        return false;
    }
    bool sound = true;
    for (unsigned seen = 0; seen < total;) {
        io_uring_cqe* cqe = nullptr;
        const int waited = io_uring_wait_cqe(&ring, &cqe);
        if (waited == -EINTR) continue;
        if (waited != 0) {
            give_up();
            return false;
        }
        unsigned head = 0;
        unsigned count = 0;
        io_uring_for_each_cqe(&ring, head, cqe) {
            ++count;
            const std::uint64_t tag = io_uring_cqe_get_data64(cqe);
            Result& result = results[tag / requests_per_file];
            const int res = cqe->res;
            switch (tag % requests_per_file) {
                case 0:  // the open
                    if (res < 0) result.error = -res;
                    break;
                case 1:  // the read, cancelled when the open failed
                    if (res >= 0) result.bytes = res;
                    else if (res != -ECANCELED) result.error = -res;
                    break;
                default:  // the close: a slot left in use would take the next file's place
                    if (res < 0 && res != -ECANCELED && res != -EBADF) sound = false;
                    break;
            }
        }
        io_uring_cq_advance(&ring, count);
        seen += count;
    }
    if (!sound) give_up();
    return true;
}

}  // namespace quennel
