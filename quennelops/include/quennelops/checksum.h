// SHA-256 digests of files and ".sha256" sidecar files.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/channel.h"
#include "core/path_text.h"
#include "core/result.h"
#include "core/task_service.h"

namespace quennelops {

using quennel::PathString;

using Digest = std::array<std::uint8_t, 32>;

struct FileSystemCalls;  // quennelops/file_copy.h

// The digest of the whole file, or the error of the file system.
quennel::Result<Digest> sha256_file(const PathString& path);

// The digest of a copy read back for its check, opened through `fs` (its open_read_back): only a
// regular file is read (a FIFO or a device put in the copy's place is refused, never waited on),
// and `keep_going` is asked before each block (no digest when it says no). On a network or FUSE
// file system the file's cached pages are dropped first, so that what the server stored is read.
quennel::Result<std::optional<Digest>> sha256_read_back(const PathString& path, const FileSystemCalls& fs,
                                                        const std::function<bool()>& keep_going = {});

// The digest of an open file, read from its current offset to its end.
quennel::Result<Digest> sha256_fd(int fd);

// Prepares an open file for sha256_fd from storage: its cached pages are written out if dirty,
// dropped, and read again in the background (so that several files can be read at once).
void prefetch_from_disk(int fd);

// 64 lower-case hexadecimal digits.
std::string sha256_hex(const Digest& digest);

// The path with ".sha256" appended.
PathString sha256_sidecar_path(const PathString& path);

// The first white-space separated token that, without its leading '*' (and the '\\' that starts a
// line of an escaped name), is 64 hexadecimal digits.
std::optional<Digest> parse_sha256_sidecar(std::string_view text);

// "<hex>  <name>\n" as sha256sum writes it: the name's bytes as they are, but a name with a
// backslash, a line feed or a carriage return is written escaped ("\\", "\n", "\r") on a line
// that starts with a backslash.
std::string sha256_sidecar_line(const Digest& digest, std::string_view name);

// Writes sha256_sidecar_line of the path's name to the sidecar of `path` (replacing it).
quennel::Status write_sha256_sidecar(const PathString& path, const Digest& digest);

// Incremental SHA-256 (OpenSSL EVP) for digests computed while copying.
class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void update(const void* data, std::size_t size);
    Digest finish();

private:
    struct State;
    std::unique_ptr<State> state_;
};

struct ChecksumResult {
    PathString path;
    std::optional<Digest> digest;  // none when the file could not be opened or read
    std::string error;             // the system's text when there is no digest
};

struct ChecksumEvent {
    struct Progress {
        std::uint64_t done_files = 0;
        std::uint64_t total_files = 0;
        std::uint64_t done_bytes = 0;
        std::uint64_t total_bytes = 0;
    };
    struct Done {
        std::vector<ChecksumResult> results;
    };
    using Value = std::variant<Progress, Done>;
    Value value;

    // clang-format off
    template <class T>
        requires std::is_constructible_v<Value, T&&>
    ChecksumEvent(T&& v) : value(std::forward<T>(v)) {}
    // clang-format on
};

struct ChecksumBatchOptions {
    // Files read at the same time, each by a helper thread of `task` (1: one after the other).
    std::size_t files_at_once = 1;
    quennel::TaskContext task;  // always given
};

// Thread body of a batch of digests: Progress after each file, then Done with the results in input
// order; the cancel flag is read before each file and each block. A canceled batch reports only the
// files it finished.
void checksum_batch_worker(quennel::Sender<ChecksumEvent> events, std::vector<PathString> paths, std::shared_ptr<std::atomic<bool>> cancel,
                           const ChecksumBatchOptions& options);

}  // namespace quennelops
