/*
 * Computes SHA-256 digests of files and turns them into sidecar text and back. File content is
 * streamed through Sha256 by hash_open_file, which can be stopped between blocks and tells that by
 * an empty optional, apart from any error. The single-file functions open and prepare a descriptor
 * for it, while checksum_batch_worker lets several readers take files from one shared list and
 * reports by events. sha256_sidecar_line formats what write_sha256_sidecar stores, and
 * parse_sha256_sidecar finds the digest in such text again.
 */
#include "quennelops/checksum.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/evp.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <string>

#include "core/natural_order.h"
#include "core/path_text.h"
#include "core/unicode_text.h"
#include "platform/local_files.h"
#include "quennelops/file_copy.h"
#include "quennelops/ui_language.h"
#include "worker_texts.h"

namespace quennelops {

namespace {

constexpr std::size_t block_size = 1 << 20;

// Feeds the open file to the digest block by block; `keep_going` is asked before each block.
template <class KeepGoing>
quennel::Result<std::optional<Digest>> hash_open_file(int fd, KeepGoing keep_going) {
    // One block buffer per thread, reused from file to file.
    thread_local std::unique_ptr<std::uint8_t[]> buffer(new std::uint8_t[block_size]);
    Sha256 sha;
    for (;;) {
        // An interrupted read comes back here too, so a stop asked for meanwhile is noticed before
        // the next read.
        if (!keep_going()) return std::optional<Digest>();
        const ssize_t n = ::read(fd, buffer.get(), block_size);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno == EPIPE) break;  // the writer of a pipe has gone: end of the data
            return quennel::make_error(os_error_text(errno));
        }
        sha.update(buffer.get(), static_cast<std::size_t>(n));
    }
    return std::optional<Digest>(sha.finish());
}

// The digest of the file just opened as `opened` (-1, errno set, when it could not be opened).
quennel::Result<Digest> hash_opened(int opened) {
    const quennel::UniqueFd file(opened);
    if (!file.valid()) return quennel::make_error(os_error_text(errno));
    ::posix_fadvise(file.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
    return sha256_fd(file.get());
}

// Gives the digest a single word spells, or nothing unless exactly 64 hex digits remain after
// leading asterisks. A file name is thus passed over without being an error.
std::optional<Digest> decode_digest(std::string_view token) {
    while (!token.empty() && token.front() == '*') token.remove_prefix(1);
    if (token.size() != 64) return std::nullopt;
    Digest digest{};
    for (std::size_t i = 0; i < 32; ++i) {
        const int hi = quennel::hex_digit_value(token[2 * i]);
        const int lo = quennel::hex_digit_value(token[2 * i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        digest[i] = static_cast<std::uint8_t>(hi * 16 + lo);
    }
    return digest;
}

}  // namespace

struct Sha256::State {
    EVP_MD_CTX* ctx = nullptr;
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
    state_->ctx = EVP_MD_CTX_new();
    // No digest could be right without a working context, so the process ends here; the other
    // members rely on ctx being set.
    if (state_->ctx == nullptr || EVP_DigestInit_ex(state_->ctx, EVP_sha256(), nullptr) != 1) std::abort();
}

Sha256::~Sha256() { EVP_MD_CTX_free(state_->ctx); }

void Sha256::update(const void* data, std::size_t size) {
    if (size > 0 && EVP_DigestUpdate(state_->ctx, data, size) != 1) std::abort();
}

Digest Sha256::finish() {
    Digest digest{};
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(state_->ctx, digest.data(), &length) != 1 || length != digest.size()) std::abort();
    // The final call ended the message; a new one is begun so that the same object can be updated
    // again.
    EVP_DigestInit_ex(state_->ctx, EVP_sha256(), nullptr);
    return digest;
}

quennel::Result<Digest> sha256_fd(int fd) {
    auto digest = hash_open_file(fd, [] { return true; });
    if (!digest) return quennel::make_error(digest.error());
    return **digest;
}

// Prepares for reading a file from its storage rather than from cached pages: written out,
// dropped, then the first 4 MiB (4 << 20 bytes) requested ahead. Results are ignored, so a refused
// request does not stop the reading.
void prefetch_from_disk(int fd) {
    // Only clean pages can be dropped: write out any dirty ones first (no metadata flush).
    ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::posix_fadvise(fd, 0, 4 << 20, POSIX_FADV_WILLNEED);  // sequential read-ahead does the rest
}

quennel::Result<Digest> sha256_file(const PathString& path) { return hash_opened(::open(path.c_str(), O_RDONLY | O_CLOEXEC)); }

quennel::Result<std::optional<Digest>> sha256_read_back(const PathString& path, const FileSystemCalls& fs,
                                                        const std::function<bool()>& keep_going) {
    const quennel::UniqueFd file(fs.open_read_back(path.c_str()));
    if (!file.valid()) return quennel::make_error(os_error_text(errno));
    struct stat st;
    if (::fstat(file.get(), &st) != 0) return quennel::make_error(os_error_text(errno));
    // Checked on the open descriptor, so the answer holds for what is read below even if the name
    // comes to mean something else. A pipe or device might otherwise block or have no end.
    if (!S_ISREG(st.st_mode)) return quennel::make_error(std::string(quennelops::tr(texts::not_a_regular_copy)));
    // Reads of a regular file never block; the flag only kept the opening from waiting.
    if (const int flags = ::fcntl(file.get(), F_GETFL); flags >= 0 && (flags & O_NONBLOCK) != 0)
        ::fcntl(file.get(), F_SETFL, flags & ~O_NONBLOCK);
    if (is_remote_file_system(file.get())) prefetch_from_disk(file.get());
    ::posix_fadvise(file.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
    return hash_open_file(file.get(), [&] { return !keep_going || keep_going(); });
}

std::string sha256_hex(const Digest& digest) {
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(64);
    for (std::uint8_t byte : digest) {
        // High half first, as decode_digest expects: for 167 (0xa7), 167 >> 4 = 10 gives 'a' and
        // 167 & 15 = 7 gives '7'.
        hex.push_back(digits[byte >> 4]);
        hex.push_back(digits[byte & 15]);
    }
    return hex;
}

PathString sha256_sidecar_path(const PathString& path) { return path + ".sha256"; }

// Splits the text at white space and returns the first word that decodes as a digest. In "SHA256
// (name) = HEX" the three words before the digest are refused in turn, so that form is read as
// well as "HEX  name".
std::optional<Digest> parse_sha256_sidecar(std::string_view text) {
    std::size_t pos = 0;
    std::size_t token_start = std::string_view::npos;
    while (pos <= text.size()) {
        const std::size_t here = pos;
        const bool at_end = pos == text.size();
        // Decoding moves pos past the character, so its start was kept in here: a word ends at
        // here, before the space.
        const bool space = !at_end && quennel::is_unicode_space(quennel::decode_utf8_at(text, pos));
        // The end of the text closes a last word just as a space does; stepping past size() then
        // ends the loop.
        if (at_end) ++pos;
        if (at_end || space) {
            if (token_start != std::string_view::npos) {
                std::string_view token = text.substr(token_start, here - token_start);
                // "\\<hex>  <escaped name>": a line whose name holds a backslash or a line end.
                if (token.starts_with('\\') && (token_start == 0 || text[token_start - 1] == '\n')) token.remove_prefix(1);
                if (auto digest = decode_digest(token)) return digest;
                token_start = std::string_view::npos;
            }
        } else if (token_start == std::string_view::npos) {
            token_start = here;
        }
    }
    return std::nullopt;
}

// Escapes backslashes and line ends so that the entry stays on one line, and marks such a line
// with a leading backslash, which the parser strips. The name a\b gives \HEX  a\\b.
std::string sha256_sidecar_line(const Digest& digest, std::string_view name) {
    std::string escaped;
    escaped.reserve(name.size());
    bool marked = false;
    for (const char c : name) {
        const char* escape = c == '\\' ? "\\\\" : c == '\n' ? "\\n" : c == '\r' ? "\\r" : nullptr;
        if (escape == nullptr) {
            escaped.push_back(c);
        } else {
            escaped += escape;
            marked = true;
        }
    }
    // Appended rather than "…" + …: GCC 12 at -O3 warns falsely (-Wrestrict) on that operator.
    std::string line = marked ? "\\" : "";
    line += sha256_hex(digest);
    line += "  ";
    line += escaped;
    line += '\n';
    return line;
}

quennel::Status write_sha256_sidecar(const PathString& path, const Digest& digest) {
    // Only the last component of the path is written, so the line stays right when the file and
    // its sidecar move together.
    const std::string line = sha256_sidecar_line(digest, quennel::path_text_plain_name(path));
    const PathString sidecar = sha256_sidecar_path(path);
    const PathString temp = temporary_copy_path(sidecar);
    const FileSystemCalls& fs = real_file_system_calls();
    const quennel::UniqueFd file(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
    if (!file.valid()) return quennel::make_error(os_error_text(errno));
    if (const int code = quennel::write_all(fs.write, file.get(), line.data(), line.size())) {
        ::unlink(temp.c_str());
        return quennel::make_error(os_error_text(code));
    }
    // Flushed before the rename, so that the final name does not stand for text that is not yet on
    // disk. Until the rename, an earlier sidecar keeps its content.
    if (fs.fsync(file.get()) != 0 || fs.rename(AT_FDCWD, temp.c_str(), AT_FDCWD, sidecar.c_str(), true) != 0) {
        const int code = errno;
        ::unlink(temp.c_str());
        return quennel::make_error(os_error_text(code));
    }
    return {};
}

// Done is sent after a cancel too, holding just the files that were finished or failed, in the
// order of paths.
void checksum_batch_worker(quennel::Sender<ChecksumEvent> events, std::vector<PathString> paths, std::shared_ptr<std::atomic<bool>> cancel,
                           const ChecksumBatchOptions& options) {
    auto size_of = [](const PathString& path) -> std::uint64_t {
        struct stat st;
        return ::stat(path.c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
    };
    auto canceled = [&] { return (cancel && cancel->load(std::memory_order_relaxed)) || options.task.canceled(); };
    std::vector<std::uint64_t> sizes(paths.size());
    ChecksumEvent::Progress progress;
    progress.total_files = paths.size();
    for (std::size_t i = 0; i < paths.size(); ++i) progress.total_bytes += sizes[i] = size_of(paths[i]);

    // Each reader takes the next file of the list; a file canceled part-way is not finished.
    std::vector<std::optional<ChecksumResult>> results(paths.size());
    // Each index goes to one reader, so results[i] has a single writer and needs no lock; the join
    // makes the results visible to this thread.
    std::atomic<std::size_t> next{0};
    std::mutex progress_mutex;
    auto read_files = [&] {
        for (;;) {
            const std::size_t i = next.fetch_add(1, std::memory_order_relaxed);
            if (i >= paths.size() || canceled()) return;
            ChecksumResult result{paths[i], std::nullopt, {}};
            const quennel::UniqueFd file(::open(paths[i].c_str(), O_RDONLY | O_CLOEXEC));
            if (!file.valid()) {
                result.error = os_error_text(errno);
            } else {
                ::posix_fadvise(file.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
                auto digest = hash_open_file(file.get(), [&] { return !canceled(); });
                if (digest && !*digest) return;  // canceled within the file
                if (digest) {
                    result.digest = **digest;
                } else {
                    result.error = digest.error();
                }
            }
            results[i] = std::move(result);
            // Sending under the lock keeps the events in the order of their counts. A failed file
            // counts as done too, with the size measured at the start.
            const std::lock_guard lock(progress_mutex);
            ++progress.done_files;
            progress.done_bytes += sizes[i];
            events.send(progress);
        }
    };
    {
        quennel::HelperTeam helpers(options.task);
        // The count includes this thread: 8 at once for 3 files gives min(8, 3) = 3, thus two
        // helpers. A setting of 0 still leaves one reader.
        const std::size_t wanted = std::min(std::max<std::size_t>(options.files_at_once, 1), std::max<std::size_t>(paths.size(), 1));
        for (std::size_t h = 1; h < wanted; ++h) {
            if (!helpers.start(read_files)) break;  // fewer readers: this thread does the rest
        }
        read_files();
        helpers.join();
    }
    std::vector<ChecksumResult> finished;
    finished.reserve(paths.size());
    for (auto& result : results) {
        if (result) finished.push_back(std::move(*result));
    }
    events.send(ChecksumEvent::Done{std::move(finished)});
}

}  // namespace quennelops
