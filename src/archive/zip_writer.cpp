// Index of this file:
// [SECTION] Items
// [SECTION] The ZIP file
// [SECTION] The worker
#include "archive/zip_writer.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <span>

#include "archive/archive_names.h"
#include "archive/archive_texts.h"
#include "core/path_text.h"
#include "core/temporary_names.h"
#include "core/text.h"
#include "core/unicode_text.h"

namespace quennel {

using quennelops::OpAnswer;
using quennelops::OperationHandle;
using quennelops::OpEvent;

//-----------------------------------------------------------------------------
// [SECTION] Items
//-----------------------------------------------------------------------------

namespace {

// "." and ".." are turned away along with the empty name because they name a place and not a file,
// so no archive name can be built from them.
bool plain(std::string_view name) { return !name.empty() && name != "." && name != ".."; }

}  // namespace

// Only a single source with a usable last name lends its stem; several sources, none, or one whose
// last name is empty, "." or ".." give "archive.zip".
std::string proposed_zip_name(const std::vector<LocalPath>& sources) {
    std::string stem = "archive";
    if (sources.size() == 1) {
        const std::string_view name = path_file_name(sources[0].str());
        if (plain(name)) stem = std::string(file_stem(name));
    }
    return stem + ".zip";
}

//-----------------------------------------------------------------------------
// [SECTION] The ZIP file
//-----------------------------------------------------------------------------

namespace {

constexpr std::uint64_t max_zip_offset = 0xFFFFFFFFull;  // no ZIP64: every offset and size fits 32 bits
// The fixed part of a local header; the name follows it directly, so an entry's data starts at its
// offset + 30 + the name's length.
constexpr std::size_t local_header_size = 30;
constexpr std::size_t output_block = 1 << 20;
// The high byte 3 names Unix as the host system, which is what zip_unix_mode() looks for before it
// takes a mode from the upper half of the external attributes. The low byte 20 stands for version
// 2.0 of the format.
constexpr std::uint16_t made_on_unix = (3 << 8) | 20;
constexpr std::uint16_t utf8_name_flag = 0x0800;
constexpr std::uint32_t dos_folder_attribute = 0x10;

// ZIP fields are little-endian. Storing byte by byte gives the same file on every host and needs
// no alignment: 0x0800 goes out as 00 08.
void put16(char* at, std::uint16_t value) {
    at[0] = static_cast<char>(value & 0xFF);
    at[1] = static_cast<char>(value >> 8);
}
void put32(char* at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

// What the central directory says of one written entry.
struct CentralEntry {
    std::string name;
    // Also how ZipFile::finish() finds the local header again to fill in its CRC and sizes.
    std::uint32_t offset = 0;  // of its local header
    std::uint32_t crc = 0;
    std::uint32_t compressed = 0;
    std::uint32_t size = 0;
    std::uint32_t external = 0;
    std::uint16_t method = 0;
    std::uint16_t flags = 0;
    // Version 1.0 is enough for a stored entry such as a folder; add_file() raises it to 20
    // (version 2.0) for deflate.
    std::uint16_t needed = 10;
};

// A ZIP file written front to back into a descriptor through a buffer. An entry's local header goes
// out before its data with its CRC and sizes set once the data is complete (no data descriptor), so
// both headers hold the same values; an entry under way can be dropped, and the file then ends
// where it began.
class ZipFile {
public:
    // The descriptor is borrowed: ZipRun owns and closes it. The buffer starts uninitialized, and
    // flush() writes out only its first used_ bytes.
    explicit ZipFile(int fd) : fd_(fd), buffer_(std::make_unique_for_overwrite<char[]>(output_block)) {}

    // The logical end of the archive, counting bytes still in the buffer. Entry offsets and
    // compressed sizes are taken from it, so they don't depend on when a flush happens.
    std::uint64_t offset() const { return flushed_ + used_; }
    std::size_t entries() const { return central_.size(); }

    // A local header with its CRC and sizes still 0.
    Status begin(const CentralEntry& entry, DosDateTime when) {
        char header[local_header_size];
        put32(header, 0x04034b50);
        put16(header + 4, entry.needed);
        put16(header + 6, entry.flags);
        put16(header + 8, entry.method);
        put16(header + 10, when.time);
        put16(header + 12, when.date);
        // CRC, compressed size and size: bytes 14 to 25, which finish() overwrites once the data
        // is known.
        std::memset(header + 14, 0, 12);
        // The length field has 16 bits; add() refuses names over 0xFFFF bytes before they come
        // here.
        put16(header + 26, static_cast<std::uint16_t>(entry.name.size()));
        put16(header + 28, 0);
        if (Status wrote = append(header, sizeof header); !wrote) return wrote;
        return append(entry.name.data(), entry.name.size());
    }

    // The room left in the buffer, for a compressor to write into; commit() what it wrote.
    Result<std::span<char>> room() {
        // Flushing only a full buffer means the span returned is never empty, so append() and the
        // compressor can always move on. It may be as short as one byte.
        if (used_ == output_block) {
            if (Status flushed = flush(); !flushed) return make_error(flushed.error());
        }
        return std::span<char>(buffer_.get() + used_, output_block - used_);
    }
    // `bytes` must not exceed the span room() last gave; nothing checks it here.
    void commit(std::size_t bytes) { used_ += bytes; }

    // The entry whose local header starts at `entry.offset` is complete: its header gets the CRC and
    // sizes, the central directory the entry.
    Status finish(CentralEntry entry) {
        char fields[12];
        put32(fields, entry.crc);
        put32(fields + 4, entry.compressed);
        put32(fields + 8, entry.size);
        // The CRC field sits 14 bytes into the local header, followed by the two sizes.
        const std::uint64_t at = std::uint64_t{entry.offset} + 14;
        // If the fields start at or after flushed_, all 12 bytes are still in the buffer, since
        // begin() appended them before any data, and patching memory is enough.
        if (at >= flushed_) {
            std::memcpy(buffer_.get() + (at - flushed_), fields, sizeof fields);
        } else {
            // The fields may straddle the flushed end. With flushed_ at 1048576 and the header at
            // 1048556, they run from 1048570 to 1048581: six bytes in the file, six in the buffer.
            // Without this flush first, a later one would write the buffered zeros over the
            // patched half.
            if (Status flushed = flush(); !flushed) return flushed;
            if (Status wrote = write_at(at, fields, sizeof fields); !wrote) return wrote;
        }
        // Recorded only after the local header is patched, so a dropped or failed entry never
        // shows up in the central directory.
        central_.push_back(std::move(entry));
        return {};
    }

    // The file ends again where the entry under way began.
    Status drop_from(std::uint64_t at) {
        // Nothing of the entry has reached the file yet, so shortening the used part of the buffer
        // removes it.
        if (at >= flushed_) {
            used_ = static_cast<std::size_t>(at - flushed_);
            return {};
        }
        used_ = 0;
        // ftruncate() leaves the file position where it was. Without the lseek() the next write()
        // would land past the new end and leave a hole of zeros.
        if (::ftruncate(fd_, static_cast<off_t>(at)) != 0 || ::lseek(fd_, static_cast<off_t>(at), SEEK_SET) < 0) {
            return make_error(os_error_text(errno));
        }
        flushed_ = at;
        return {};
    }

    // The central directory and the end record after the entries finished so far.
    Status close(DosDateTime when) {
        // Taken before the first central header is appended; the end record needs it as the
        // directory's offset, and the directory's size is measured from it.
        const std::uint64_t start = offset();
        for (const CentralEntry& entry : central_) {
            char header[46];
            put32(header, 0x02014b50);
            put16(header + 4, made_on_unix);
            put16(header + 6, entry.needed);
            put16(header + 8, entry.flags);
            put16(header + 10, entry.method);
            // Callers pass the same time that begin() got, so the local and central headers agree.
            put16(header + 12, when.time);
            put16(header + 14, when.date);
            put32(header + 16, entry.crc);
            put32(header + 20, entry.compressed);
            put32(header + 24, entry.size);
            put16(header + 28, static_cast<std::uint16_t>(entry.name.size()));
            std::memset(header + 30, 0, 8);  // extra, comment, disk, internal attributes
            put32(header + 38, entry.external);
            put32(header + 42, entry.offset);
            if (Status wrote = append(header, sizeof header); !wrote) return wrote;
            if (Status wrote = append(entry.name.data(), entry.name.size()); !wrote) return wrote;
        }
        const std::uint64_t size = offset() - start;
        // Checked before the end record is built, because both values are narrowed to its 32-bit
        // fields.
        if (start > max_zip_offset || size > max_zip_offset) return make_error(archive_reader_texts::large_file_option);
        char end[22];
        put32(end, 0x06054b50);
        put32(end + 4, 0);  // this disk, the directory's disk
        // The count is written twice, for this disk and for the whole archive, which are the same
        // in a one-part file.
        put16(end + 8, static_cast<std::uint16_t>(central_.size()));
        put16(end + 10, static_cast<std::uint16_t>(central_.size()));
        put32(end + 12, static_cast<std::uint32_t>(size));
        put32(end + 16, static_cast<std::uint32_t>(start));
        put16(end + 20, 0);
        if (Status wrote = append(end, sizeof end); !wrote) return wrote;
        // Until this succeeds the last part of the directory may exist only in memory, so the file
        // must not be renamed into place before close() returns success.
        return flush();
    }

private:
    // Copies in pieces when the buffer fills midway: with 10 bytes left, a 30-byte header puts 10
    // there, the buffer is flushed, and the other 20 go to its start.
    Status append(const char* bytes, std::size_t size) {
        while (size > 0) {
            Result<std::span<char>> space = room();
            if (!space) return make_error(space.error());
            const std::size_t n = std::min(size, space->size());
            std::memcpy(space->data(), bytes, n);
            commit(n);
            bytes += n;
            size -= n;
        }
        return {};
    }

    // write() may take fewer bytes than asked, hence the loop. The counters move only after the
    // whole buffer is out, so after an error they no longer match the file, and ZipRun stops
    // adding entries.
    Status flush() {
        std::size_t done = 0;
        while (done < used_) {
            const ssize_t wrote = ::write(fd_, buffer_.get() + done, used_ - done);
            if (wrote < 0 && errno == EINTR) continue;
            if (wrote < 0) return make_error(os_error_text(errno));
            done += static_cast<std::size_t>(wrote);
        }
        flushed_ += used_;
        used_ = 0;
        return {};
    }

    // pwrite() leaves the file position alone, so the next flush() still continues at the end of
    // the file after a header was patched.
    Status write_at(std::uint64_t at, const char* bytes, std::size_t size) {
        while (size > 0) {
            const ssize_t wrote = ::pwrite(fd_, bytes, size, static_cast<off_t>(at));
            if (wrote < 0 && errno == EINTR) continue;
            if (wrote < 0) return make_error(os_error_text(errno));
            bytes += wrote;
            size -= static_cast<std::size_t>(wrote);
            at += static_cast<std::uint64_t>(wrote);
        }
        return {};
    }

    int fd_;
    std::unique_ptr<char[]> buffer_;
    std::size_t used_ = 0;
    std::uint64_t flushed_ = 0;  // bytes in the file
    std::vector<CentralEntry> central_;
};

// zlib's raw deflate at level 6, reused entry after entry.
class Deflater {
public:
    // Negative window bits make zlib leave out its own header and trailer, which is the form ZIP
    // method 8 stores. A failed setup shows only in ready(), which open_output() checks before any
    // entry is written.
    Deflater() { ready_ = deflateInit2(&stream_, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) == Z_OK; }
    ~Deflater() {
        if (ready_) deflateEnd(&stream_);
    }
    // zlib's inner state points back to its z_stream, so a copied stream would not work and both
    // copies would free the same state.
    Deflater(const Deflater&) = delete;
    Deflater& operator=(const Deflater&) = delete;

    bool ready() const { return ready_; }
    // Needed before every entry: it also throws away input and output still held from an entry
    // that was dropped halfway. The allocated memory is kept.
    void reset() { deflateReset(&stream_); }

    // Compresses the bytes into the file (all of what is left at `finish`).
    Status put(ZipFile& file, std::span<const char> bytes, bool finish) {
        // The cast only satisfies zlib's non-const pointer type; deflate() does not write to its
        // input.
        stream_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
        stream_.avail_in = static_cast<uInt>(bytes.size());
        for (;;) {
            Result<std::span<char>> room = file.room();
            if (!room) return make_error(room.error());
            stream_.next_out = reinterpret_cast<Bytef*>(room->data());
            stream_.avail_out = static_cast<uInt>(room->size());
            const int status = deflate(&stream_, finish ? Z_FINISH : Z_NO_FLUSH);
            // The space offered minus the space left is what deflate() wrote: 1000 offered and 200
            // left commits 800.
            file.commit(room->size() - stream_.avail_out);
            if (status == Z_STREAM_END) return {};
            // Z_BUF_ERROR only says that no progress was possible in this call; the next turn
            // offers fresh room.
            if (status != Z_OK && status != Z_BUF_ERROR) return make_error(os_error_text(EIO));
            // All input is taken, but zlib may still hold output for it. That comes with later
            // calls, at the latest with the one that has `finish` set, which loops until
            // Z_STREAM_END.
            if (!finish && stream_.avail_in == 0) return {};
        }
    }

private:
    z_stream stream_{};
    bool ready_ = false;
};

}  // namespace

//-----------------------------------------------------------------------------
// [SECTION] The worker
//-----------------------------------------------------------------------------

namespace {

// Also the most that is read and compressed between two looks at the control for a pause or
// cancel.
constexpr std::size_t read_block = 256 * 1024;

// Everything here is borrowed from write_zip()'s caller and must outlive the run.
struct Job {
    const quennel::Sender<OpEvent>& events;
    quennel::OperationControl& control;
    const std::vector<ZipItem>& items;
    const std::vector<ZipProblem>& problems;
    const LocalPath& destination;
};

// Device and inode together recognize a file under any path, so a hard link or a symbolic link to
// the archive is found too.
struct Identity {
    dev_t dev = 0;
    ino_t ino = 0;
    bool operator==(const Identity&) const = default;
};

// What a file's status says of its content: it changed when any of these moved.
struct Version {
    off_t size = 0;
    timespec modified{};
    timespec changed{};
    explicit Version(const struct stat& st) : size(st.st_size), modified(st.st_mtim), changed(st.st_ctim) {}
    // The change time is compared as well because a program can set the modification time back
    // after rewriting a file, but that very act moves the change time.
    bool operator==(const Version& other) const {
        return size == other.size && modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec &&
               changed.tv_sec == other.changed.tv_sec && changed.tv_nsec == other.changed.tv_nsec;
    }
};

// No covers a reported error as well as the silent skip of the archive itself; run() counts only
// Yes as done.
enum class Added : std::uint8_t { Yes, No, Canceled };

// One run of the worker: the archive is built in a temporary file beside the destination and
// renamed over it only when complete, so an existing file stays intact until then. An item that
// can't be read is reported and left out while the run goes on; a failure to write the archive
// sets broken_ and ends it.
class ZipRun {
public:
    explicit ZipRun(Job& job) : job_(job) {}
    ~ZipRun() {
        // temporary_ is emptied once the file has its final name, so a name still here belongs to
        // an archive that was not placed.
        if (!temporary_.empty()) ::unlink(temporary_.c_str());
    }
    ZipRun(const ZipRun&) = delete;
    ZipRun& operator=(const ZipRun&) = delete;

    void run() {
        const std::vector<ZipItem>& items = job_.items;
        job_.events.send(OpEvent::Totals{items.size(), 0});
        // Problems handed in with the job are reported first and count in the error total of
        // Finished.
        for (const ZipProblem& problem : job_.problems) error(problem.path, problem.message);
        if (!open_output()) {
            job_.events.send(OpEvent::Finished{0, errors_});
            return;
        }
        const std::int64_t now = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
        // One time for the whole archive: every entry carries the moment the run began, not its
        // source's modification time.
        when_ = dos_of_unix_seconds(now);
        for (const ZipItem& item : items) {
            if (job_.control.stop_here()) {
                keep_what_was_written();
                job_.events.send(OpEvent::Canceled{});
                return;
            }
            // Each item past the limit gets its own error, and the archive is still made from the
            // entries already in it.
            if (file_->entries() == max_zip_entries) {
                error(item.source.str(), archive_reader_texts::large_file_option);
                continue;
            }
            const Added added = add(item);
            if (added == Added::Canceled) {
                keep_what_was_written();
                job_.events.send(OpEvent::Canceled{});
                return;
            }
            if (added == Added::Yes) {
                ++done_;
                job_.events.send(OpEvent::Progress{item.source.str(), done_, items.size(), 0, 0});
            }
            // add() answers No for a failed output too, so this flag is what tells it from a
            // single item left out.
            if (broken_) break;
        }
        if (!broken_) {
            if (Status closed = file_->close(when_); !closed) {
                broken_ = true;
                error(job_.destination.str(), closed.error());
            }
        }
        if (!broken_) {
            if (place_by_rename(fd_, AT_FDCWD, temporary_.c_str(), job_.destination.c_str(), true) != 0) {
                error(job_.destination.str(), os_error_text(errno));
            } else {
                // Keeps the destructor from unlinking that name, and tells the Finished event
                // below that an archive was made.
                temporary_.clear();
            }
        }
        // No archive made: no item went into one.
        job_.events.send(OpEvent::Finished{temporary_.empty() ? done_ : 0, errors_});
    }

private:
    // After a cancel: the entries written so far closed into a valid ZIP under the destination's
    // name when that name was free and still is; otherwise the temporary goes and an existing file
    // stays as it was.
    void keep_what_was_written() {
        // old_ is set when the destination existed at the start, so a canceled run never replaces
        // an older file with a partial one.
        if (old_ || broken_) return;
        if (!file_->close(when_)) return;
        // Refuses when something took the name during the run; temporary_ then stays set and the
        // destructor removes the file.
        if (rename_no_replace_at(AT_FDCWD, temporary_.c_str(), AT_FDCWD, job_.destination.c_str()) == 0) temporary_.clear();
    }

    void error(PathString path, std::string message) {
        ++errors_;
        job_.events.send(OpEvent::Error{std::move(path), std::move(message)});
    }

    bool open_output() {
        // The temporary goes into the destination's own folder, since a rename can't cross file
        // systems.
        const std::optional<LocalPath> folder = job_.destination.parent();
        if (!folder) {
            error(job_.destination.str(), os_error_text(EINVAL));
            return false;
        }
        struct stat st {};
        if (::stat(job_.destination.c_str(), &st) == 0) old_ = Identity{st.st_dev, st.st_ino};
        for (int attempt = 0; attempt < 100 && !fd_.valid(); ++attempt) {
            temporary_ = folder->join(transfer_temporary_name(path_file_name(job_.destination.str()))).str();
            // O_EXCL makes sure the file is newly created and nobody's existing file is opened.
            // Only EEXIST leads to another name, up to 100 tries; any other error would not go
            // away with a new name.
            fd_.reset(::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
            if (!fd_.valid() && errno != EEXIST) break;
        }
        if (!fd_.valid()) {
            const int code = errno;
            // After EEXIST this name belongs to someone else's file, so it must be cleared or the
            // destructor would delete that file. errno is saved first because later calls may
            // change it.
            temporary_.clear();
            error(job_.destination.str(), os_error_text(code));
            return false;
        }
        // Lets add_file() recognize the half-written archive when its own folder is among the
        // things being packed.
        if (::fstat(fd_.get(), &st) == 0) self_ = Identity{st.st_dev, st.st_ino};
        if (!deflater_.ready()) {
            error(job_.destination.str(), os_error_text(ENOMEM));
            return false;
        }
        file_.emplace(fd_.get());
        block_ = std::make_unique_for_overwrite<char[]>(read_block);
        return true;
    }

    // The UTF-8 flag is set only for valid UTF-8 with a byte of 0x80 or more: "é" (C3 A9) gets it,
    // "a.txt" reads the same without it. Other names keep their bytes, unflagged.
    static CentralEntry entry_named(const std::string& name) {
        CentralEntry entry;
        entry.name = name;
        if (!is_valid_utf8(name)) return entry;
        for (const char c : name) {
            if (static_cast<unsigned char>(c) >= 0x80) {
                entry.flags = utf8_name_flag;
                break;
            }
        }
        return entry;
    }

    Added add(const ZipItem& item) {
        if (item.zip_name.size() > 0xFFFF) {
            error(item.source.str(), os_error_text(ENAMETOOLONG));
            return Added::No;
        }
        return item.is_dir ? add_folder(item) : add_file(item);
    }

    Added add_folder(const ZipItem& item) {
        CentralEntry entry = entry_named(item.zip_name);
        entry.offset = static_cast<std::uint32_t>(file_->offset());
        // The kind is stated twice: a Unix folder mode (rwxr-xr-x) in the upper half and the
        // MS-DOS attribute in the lower, so readers of either convention see a folder.
        entry.external = (040755u << 16) | dos_folder_attribute;
        // A folder's full length is known beforehand, so this refuses it before anything is
        // written and nothing has to be dropped.
        if (file_->offset() + local_header_size + entry.name.size() > max_zip_offset) {
            error(item.source.str(), archive_reader_texts::large_file_option);
            return Added::No;
        }
        if (Status wrote = file_->begin(entry, when_); !wrote) return output_failed(wrote.error());
        if (Status wrote = file_->finish(std::move(entry)); !wrote) return output_failed(wrote.error());
        return Added::Yes;
    }

    Added add_file(const ZipItem& item) {
        struct stat st {};
        // Only a regular file is ever opened: a FIFO would block, a device has no end.
        if (::stat(item.source.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
            error(item.source.str(), archive_texts::not_regular_file.str());
            return Added::No;
        }
        // O_NONBLOCK keeps open() from hanging if the path became a FIFO after the check above;
        // the fstat() on the open descriptor then decides what it really is. A failed stat() also
        // gets here, and open() reports the error.
        UniqueFd in(::open(item.source.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
        if (!in.valid() || ::fstat(in.get(), &st) != 0) {
            error(item.source.str(), os_error_text(errno));
            return Added::No;
        }
        if (!S_ISREG(st.st_mode)) {
            error(item.source.str(), archive_texts::not_regular_file.str());
            return Added::No;
        }
        const Identity identity{st.st_dev, st.st_ino};
        // Skipped without an error or a progress event. The file about to be replaced is left out
        // as well as the temporary.
        if (identity == self_ || (old_ && identity == *old_)) return Added::No;  // the archive itself
        if (static_cast<std::uint64_t>(st.st_size) > max_zip_entry_size) {
            error(item.source.str(), archive_reader_texts::large_file_option);
            return Added::No;
        }
        const Version before(st);
        const std::uint64_t stated = static_cast<std::uint64_t>(st.st_size);
        CentralEntry entry = entry_named(item.zip_name);
        const std::uint64_t start = file_->offset();
        // Clamped only so that the cast keeps its meaning; an entry starting past the limit is
        // dropped by the offset check after its data.
        entry.offset = static_cast<std::uint32_t>(std::min(start, max_zip_offset));
        entry.method = 8;
        entry.needed = 20;
        // A regular file with rw-r--r--; the source's own permissions are not carried over.
        entry.external = 0100644u << 16;
        if (Status wrote = file_->begin(entry, when_); !wrote) return output_failed(wrote.error());
        const std::uint64_t data_start = file_->offset();
        deflater_.reset();
        std::uint64_t total = 0;
        std::uint32_t crc = static_cast<std::uint32_t>(crc32_z(0, nullptr, 0));
        bool changed = false;
        for (;;) {
            // Between blocks, as between entries: a pause waits here, a cancel drops the entry.
            if (job_.control.stop_here()) {
                // Cutting off the half-written entry lets keep_what_was_written() close a valid
                // archive from the finished ones.
                if (Status dropped = file_->drop_from(start); !dropped) broken_ = true;
                return Added::Canceled;
            }
            // One byte past the size it had when opened, to see it grow.
            const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(read_block, stated - total + 1));
            const ssize_t got = ::read(in.get(), block_.get(), wanted);
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) {
                const int code = errno;
                return leave_out(item, start, os_error_text(code));
            }
            if (got == 0) {
                changed = total != stated;
                break;
            }
            total += static_cast<std::uint64_t>(got);
            // Tested before the block reaches the CRC and the compressor, as the entry is going to
            // be dropped anyway.
            if (total > stated) {
                changed = true;
                break;
            }
            crc = static_cast<std::uint32_t>(crc32_z(crc, reinterpret_cast<const Bytef*>(block_.get()), static_cast<std::size_t>(got)));
            if (Status put = deflater_.put(*file_, std::span<const char>(block_.get(), static_cast<std::size_t>(got)), false); !put) {
                return output_failed(put.error());
            }
        }
        struct stat after {};
        // An equal byte count does not prove equal content: a file rewritten in place while it was
        // read shows only in its times.
        if (!changed && (::fstat(in.get(), &after) != 0 || !(Version(after) == before))) changed = true;
        if (changed) return leave_out(item, start, std::string(tr(archive_texts::source_changed)));
        if (Status put = deflater_.put(*file_, {}, true); !put) return output_failed(put.error());
        const std::uint64_t compressed = file_->offset() - data_start;
        // The compressed length is known only now, so the limit is tested after the data. Passing
        // it also means that start and the compressed size fit their 32-bit fields.
        if (file_->offset() > max_zip_offset) return leave_out(item, start, archive_reader_texts::large_file_option);
        entry.crc = crc;
        entry.compressed = static_cast<std::uint32_t>(compressed);
        entry.size = static_cast<std::uint32_t>(total);
        if (Status wrote = file_->finish(std::move(entry)); !wrote) return output_failed(wrote.error());
        return Added::Yes;
    }

    // The entry under way is an error and goes again.
    Added leave_out(const ZipItem& item, std::uint64_t start, std::string message) {
        error(item.source.str(), std::move(message));
        // If the entry can't be cut off, its remains would sit in the archive, so this counts as a
        // failed output and ends the run.
        if (Status dropped = file_->drop_from(start); !dropped) return output_failed(dropped.error());
        return Added::No;
    }

    // The archive could not be written: the run ends on this error.
    Added output_failed(std::string message) {
        error(job_.destination.str(), std::move(message));
        broken_ = true;
        return Added::No;
    }

    Job& job_;
    UniqueFd fd_;
    PathString temporary_;
    Identity self_;
    std::optional<Identity> old_;
    // Empty until open_output() has a descriptor for it; the methods that add entries rely on it
    // being set.
    std::optional<ZipFile> file_;
    Deflater deflater_;
    std::unique_ptr<char[]> block_;
    DosDateTime when_;
    std::uint64_t done_ = 0;
    std::uint64_t errors_ = 0;
    bool broken_ = false;
};

}  // namespace

// Runs to the end on the calling thread and reports only through events, the last being Finished
// or Canceled. The ZipRun destructor removes an unplaced temporary after that last event was sent.
void write_zip(const Sender<OpEvent>& events, OperationControl& control, const std::vector<ZipItem>& items,
               const std::vector<ZipProblem>& problems, const LocalPath& destination) {
    Job job{events, control, items, problems, destination};
    ZipRun run(job);
    run.run();
}

}  // namespace quennel
