/*
 * Drives a holder of one file descriptor through move, reset, release and close, and asks the
 * kernel after the steps whether the number is still open. The write loop then runs against a
 * scripted writer instead of a real file, so short, interrupted and failing writes come in a fixed
 * order.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/local_files.h"

namespace quennel {
namespace {

// F_GETFD changes nothing and fails when the number is not open. A later open may reuse a closed
// number, so ask before opening anything else.
bool is_open(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

TEST(UniqueFd, ClosesOnceWhenItsOwnerGoes) {
    int raw = -1;
    {
        UniqueFd fd(::open("/dev/null", O_RDONLY | O_CLOEXEC));
        raw = fd.get();
        ASSERT_TRUE(fd.valid());
        UniqueFd moved = std::move(fd);
        EXPECT_FALSE(fd.valid());
        EXPECT_EQ(moved.get(), raw);
        EXPECT_TRUE(is_open(raw));
    }
    EXPECT_FALSE(is_open(raw));

    UniqueFd fd(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    raw = fd.get();
    fd.reset(raw);  // the same descriptor again: kept open
    EXPECT_TRUE(is_open(raw));
    const int kept = fd.release();
    EXPECT_FALSE(fd.valid());
    EXPECT_TRUE(is_open(kept));
    fd.reset(kept);
    fd.reset();
    EXPECT_FALSE(is_open(kept));
}

TEST(UniqueFd, CloseReportsItsResult) {
    UniqueFd fd(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    EXPECT_EQ(fd.close(), 0);
    EXPECT_FALSE(fd.valid());
    EXPECT_EQ(fd.close(), 0);  // nothing held

    UniqueFd stale(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    ::close(stale.get());  // closed behind the holder's back
    // Cleared so that the EBADF below must come from this close.
    errno = 0;
    EXPECT_EQ(stale.close(), -1);
    EXPECT_EQ(errno, EBADF);
}

TEST(WriteAll, GoesOnAfterShortAndInterruptedWritesAndReportsFailures) {
    struct Step {
        ssize_t result;  // bytes taken, or -1
        int error;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        int expected;
        std::string written;
    };
    // In "disk full" the first call takes 4 of 6 bytes and the second fails, which leaves "abcd"
    // and ENOSPC. A write that takes 0 bytes ends with EIO instead of being repeated.
    const Case cases[] = {
        {"whole at once", {{6, 0}}, 0, "abcdef"},
        {"short writes", {{2, 0}, {1, 0}, {3, 0}}, 0, "abcdef"},
        {"interrupted", {{-1, EINTR}, {4, 0}, {-1, EINTR}, {2, 0}}, 0, "abcdef"},
        {"disk full", {{4, 0}, {-1, ENOSPC}}, ENOSPC, "abcd"},
        {"nothing written", {{3, 0}, {0, 0}}, EIO, "abc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string written;
        std::size_t step = 0;
        auto write = [&](int, const void* data, std::size_t size) -> ssize_t {
            // at() throws if write_all calls more often than scripted; the count after the call
            // catches too few.
            const Step s = c.steps.at(step++);
            if (s.result < 0) {
                errno = s.error;
                return -1;
            }
            const auto n = std::min(size, static_cast<std::size_t>(s.result));
            written.append(static_cast<const char*>(data), n);
            return static_cast<ssize_t>(n);
        };
        const std::string data = "abcdef";
        EXPECT_EQ(write_all(write, 7, data.data(), data.size()), c.expected);
        if (c.expected != 0) {
            EXPECT_EQ(errno, c.expected);
        }
        EXPECT_EQ(written, c.written);
        EXPECT_EQ(step, c.steps.size());
    }
}

}  // namespace
}  // namespace quennel
