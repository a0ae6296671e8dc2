// Index of this file:
// [SECTION] Items
// [SECTION] The worker
#include "archive/zip_writer.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "archive/archive_names.h"
#include "archive/archive_reader.h"
#include "archive/archive_texts.h"
#include "core/path_text.h"
#include "core/temporary_names.h"
#include "core/text.h"
#include "quennelops/operation_task.h"

namespace quennel {

using quennelops::OpCommand;
using quennelops::OpEvent;
using quennelops::OperationHandle;

//-----------------------------------------------------------------------------
// [SECTION] Items
//-----------------------------------------------------------------------------

namespace {

bool plain(std::string_view name) { return !name.empty() && name != "." && name != ".."; }

}  // namespace

std::string proposed_zip_name(const std::vector<LocalPath>& sources) {
    std::string stem = "archive";
    if (sources.size() == 1) {
        const std::string_view name = path_file_name(sources[0].str());
        if (plain(name)) stem = std::string(file_stem(name));
    }
    return stem + ".zip";
}

//-----------------------------------------------------------------------------
// [SECTION] The worker
//-----------------------------------------------------------------------------

namespace {

constexpr std::size_t read_block = 256 * 1024;

struct Job {
    const quennel::Sender<OpEvent>& events;
    quennel::OperationControl& control;
    const std::vector<ZipItem>& items;
    const std::vector<ZipProblem>& problems;
    const LocalPath& destination;
};

struct Identity {
    dev_t dev = 0;
    ino_t ino = 0;
    bool operator==(const Identity&) const = default;
};

class ZipRun {
public:
    explicit ZipRun(Job& job) : job_(job) {}
    ~ZipRun() {
        if (writer_ != nullptr) archive_write_free(writer_);
        if (!temporary_.empty()) ::unlink(temporary_.c_str());
    }

    void run() {
        const std::vector<ZipItem>& items = job_.items;
        job_.events.send(OpEvent::Totals{items.size(), 0});
        for (const ZipProblem& problem : job_.problems) error(problem.path, problem.message);
        if (!open_output()) {
            job_.events.send(OpEvent::Finished{0, errors_});
            return;
        }
        const std::int64_t now = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
        std::size_t written = 0;
        for (const ZipItem& item : items) {
            if (job_.control.stop_here()) {
                keep_what_was_written();
                job_.events.send(OpEvent::Canceled{});
                return;
            }
            if (written == max_zip_entries) {
                error(item.source.str(), archive_reader_texts::large_file_option);
                continue;
            }
            if (add(item, now)) {
                ++written;
                ++done_;
                job_.events.send(OpEvent::Progress{item.source.str(), done_, items.size(), 0, 0});
            }
            if (broken_) break;
        }
        const int closed = archive_write_close(writer_);
        if (closed != ARCHIVE_OK || broken_) {
            error(job_.destination.str(), writer_error());
        } else if (::rename(temporary_.c_str(), job_.destination.c_str()) != 0) {
            error(job_.destination.str(), os_error_text(errno));
        } else {
            temporary_.clear();
        }
        job_.events.send(OpEvent::Finished{done_, errors_});
    }

private:
    // After a cancel: the entries written so far closed into a valid ZIP under the destination's
    // name when that name was free and still is; otherwise the temporary goes and an existing file
    // stays as it was.
    void keep_what_was_written() {
        if (old_ || broken_) return;
        if (archive_write_close(writer_) != ARCHIVE_OK) return;
        if (::renameat2(AT_FDCWD, temporary_.c_str(), AT_FDCWD, job_.destination.c_str(), RENAME_NOREPLACE) == 0) temporary_.clear();
    }

    void error(PathString path, std::string message) {
        ++errors_;
        job_.events.send(OpEvent::Error{std::move(path), std::move(message)});
    }

    std::string writer_error() const {
        const char* text = archive_error_string(writer_);
        if (text != nullptr && *text != '\0') return text;
        return os_error_text(archive_errno(writer_) > 0 ? archive_errno(writer_) : EIO);
    }

    bool open_output() {
        const std::optional<LocalPath> folder = job_.destination.parent();
        if (!folder) {
            error(job_.destination.str(), os_error_text(EINVAL));
            return false;
        }
        struct stat st {};
        if (::stat(job_.destination.c_str(), &st) == 0) old_ = Identity{st.st_dev, st.st_ino};
        for (int attempt = 0; attempt < 100 && !fd_.valid(); ++attempt) {
            temporary_ = folder->join(transfer_temporary_name(path_file_name(job_.destination.str()))).str();
            fd_.reset(::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
            if (!fd_.valid() && errno != EEXIST) break;
        }
        if (!fd_.valid()) {
            const int code = errno;
            temporary_.clear();
            error(job_.destination.str(), os_error_text(code));
            return false;
        }
        if (::fstat(fd_.get(), &st) == 0) self_ = Identity{st.st_dev, st.st_ino};
        writer_ = archive_write_new();
        archive_write_set_format_zip(writer_);
        archive_write_set_options(writer_, "zip:compression=deflate,zip:compression-level=6,zip:!zip64");
        archive_write_set_bytes_in_last_block(writer_, 1);
        if (archive_write_open_fd(writer_, fd_.get()) != ARCHIVE_OK) {
            error(job_.destination.str(), writer_error());
            return false;
        }
        return true;
    }

    // One entry; false when it failed (reported).
    bool add(const ZipItem& item, std::int64_t now) {
        struct archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname_utf8(entry, item.zip_name.c_str());
        archive_entry_set_mtime(entry, now, 0);
        const bool ok = item.is_dir ? add_folder(entry) : add_file(item, entry);
        archive_entry_free(entry);
        return ok;
    }

    bool add_folder(struct archive_entry* entry) {
        archive_entry_set_filetype(entry, AE_IFDIR);
        archive_entry_set_perm(entry, 0755);
        archive_entry_set_size(entry, 0);
        if (archive_write_header(writer_, entry) < ARCHIVE_WARN) return writer_failed(archive_entry_pathname(entry));
        return true;
    }

    bool add_file(const ZipItem& item, struct archive_entry* entry) {
        struct stat st {};
        // Only a regular file is ever opened: a FIFO would block, a device has no end.
        if (::stat(item.source.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
            error(item.source.str(), archive_texts::not_regular_file.str());
            return false;
        }
        UniqueFd in(::open(item.source.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
        if (!in.valid() || ::fstat(in.get(), &st) != 0) {
            error(item.source.str(), os_error_text(errno));
            return false;
        }
        if (!S_ISREG(st.st_mode)) {
            error(item.source.str(), archive_texts::not_regular_file.str());
            return false;
        }
        const Identity identity{st.st_dev, st.st_ino};
        if (identity == self_ || (old_ && identity == *old_)) return false;  // the archive itself
        if (static_cast<std::uint64_t>(st.st_size) > max_zip_entry_size) {
            error(item.source.str(), archive_reader_texts::large_file_option);
            return false;
        }
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_perm(entry, 0644);
        archive_entry_set_size(entry, st.st_size);
        if (archive_write_header(writer_, entry) < ARCHIVE_WARN) return writer_failed(item.source.str());
        std::string block(read_block, '\0');
        std::uint64_t total = 0;
        for (;;) {
            const ssize_t got = ::read(in.get(), block.data(), block.size());
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) {
                // The entry's header is out already: the archive cannot be trusted any more.
                error(item.source.str(), os_error_text(errno));
                broken_ = true;
                return false;
            }
            if (got == 0) break;
            total += static_cast<std::uint64_t>(got);
            if (total > static_cast<std::uint64_t>(st.st_size)) break;  // grew while read: its stated size is kept
            if (archive_write_data(writer_, block.data(), static_cast<std::size_t>(got)) < 0) return writer_failed(item.source.str());
        }
        if (archive_write_finish_entry(writer_) < ARCHIVE_WARN) return writer_failed(item.source.str());
        return true;
    }

    bool writer_failed(PathString path) {
        error(std::move(path), writer_error());
        broken_ = true;
        return false;
    }

    Job& job_;
    struct archive* writer_ = nullptr;
    UniqueFd fd_;
    PathString temporary_;
    Identity self_;
    std::optional<Identity> old_;
    std::uint64_t done_ = 0;
    std::uint64_t errors_ = 0;
    bool broken_ = false;
};

}  // namespace

void write_zip(const Sender<OpEvent>& events, OperationControl& control, const std::vector<ZipItem>& items,
               const std::vector<ZipProblem>& problems, const LocalPath& destination) {
    Job job{events, control, items, problems, destination};
    ZipRun run(job);
    run.run();
}

}  // namespace quennel
