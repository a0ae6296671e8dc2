// Reading ZIP and 7z files through libarchive: a walk through the entries in the archive's order
// with each entry's data, the index a tab browses, and one entry read whole or as a stream. No
// password is ever given: an encrypted ZIP entry is refused, a 7z file with an encrypted header
// cannot be opened.
//
// Index of this file:
// [SECTION] Limits
// [SECTION] Walking an archive
// [SECTION] The index of a tab
// [SECTION] One entry
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "archive/archive_index.h"
#include "archive/archive_names.h"
#include "core/result.h"
#include "core/task_service.h"
#include "platform/local_files.h"

struct archive;

namespace quennel {

//-----------------------------------------------------------------------------
// [SECTION] Limits
//-----------------------------------------------------------------------------

// An index holds at most this many entries; a larger archive is refused rather than filling memory.
inline constexpr std::size_t max_index_entries = 4'000'000;
// One entry read into memory is at most this large.
inline constexpr std::uint64_t max_entry_in_memory = 256ull << 20;

//-----------------------------------------------------------------------------
// [SECTION] Walking an archive
//-----------------------------------------------------------------------------

enum class WalkEntryType : std::uint8_t { File, Folder, Link, Other };

struct WalkEntry {
    std::string stored_name;            // as UTF-8 (a ZIP name without the UTF-8 flag read as code page 437)
    std::optional<std::uint64_t> size;  // the uncompressed size the archive states
    std::optional<FileTime> modified;
    std::string link_target;  // a link's target as stored (never made into a link)
    std::uint32_t mode = 0;   // the stored Unix mode, type and permission bits
    WalkEntryType type = WalkEntryType::File;
    bool encrypted = false;
};

class ArchiveWalk {
public:
    // The format is the caller's (by extension); Other gives archive_texts::unsupported_format. A file
    // that cannot be opened gives the system's error text; a header the reader cannot read, its text.
    static Result<std::unique_ptr<ArchiveWalk>> open_file(const LocalPath& path, ArchiveFormat format);
    // Bytes the caller keeps alive for the life of the walk.
    static Result<std::unique_ptr<ArchiveWalk>> open_memory(std::span<const char> bytes, ArchiveFormat format);
    // A ZIP read as a stream from the local header at `offset` (the entries from there on, without
    // the central directory): an entry reached past a header the whole archive's walk refuses.
    static Result<std::unique_ptr<ArchiveWalk>> open_zip_stream_at(const LocalPath& path, std::uint64_t offset);
    ~ArchiveWalk();
    ArchiveWalk(const ArchiveWalk&) = delete;
    ArchiveWalk& operator=(const ArchiveWalk&) = delete;

    ArchiveFormat format() const { return format_; }

    // The next entry (the data of the current one is skipped); none at the end.
    Result<std::optional<WalkEntry>> next();

    // The current entry's data, up to buffer.size() bytes; 0 at its end (its checksum checked where
    // the archive stores one). Reading more than the entry's stated size is an error
    // (archive_texts::size_disagrees), so a lying header cannot fill a disk.
    Result<std::size_t> read(std::span<char> buffer);
    // The last read failed because the data was longer than the entry's stated size.
    bool size_disagreed() const { return size_disagreed_; }
    // A failure left the walk unable to go on (libarchive's fatal state): after a failed read that
    // did not, next() goes on with the entries after it.
    bool broken() const { return broken_; }

private:
    ArchiveWalk(struct archive* handle, ArchiveFormat format, UniqueFd fd) : handle_(handle), format_(format), fd_(std::move(fd)) {}
    static Result<std::unique_ptr<ArchiveWalk>> finish_open(struct archive* handle, ArchiveFormat format, UniqueFd fd, int opened);
    std::string reader_error() const;

    struct archive* handle_;
    ArchiveFormat format_;
    UniqueFd fd_;
    std::optional<std::uint64_t> stated_size_;
    std::uint64_t read_so_far_ = 0;
    bool size_disagreed_ = false;
    bool broken_ = false;
};

// The text of an encrypted ZIP entry: "unsupported Zip archive: Password required to decrypt file".
std::string encrypted_zip_entry_text();

//-----------------------------------------------------------------------------
// [SECTION] The index of a tab
//-----------------------------------------------------------------------------

// Every entry of a ZIP or 7z file, in the archive's order (format by extension), each named as
// listed_name makes it (entries whose name is empty then are left out). A ZIP's index comes from its
// central directory alone (zip_directory.h), its times from the DOS fields read as UTC; a ZIP with
// any encrypted entry cannot be browsed. The task's cancel token stops the reading (with an empty error).
Result<std::vector<ArchiveEntry>> read_archive_index(const LocalPath& path, const TaskContext& task);
// The same from bytes in memory (the fuzz target).
Result<std::vector<ArchiveEntry>> read_archive_index_of(std::span<const char> bytes, ArchiveFormat format, const TaskContext& task);

//-----------------------------------------------------------------------------
// [SECTION] One entry
//-----------------------------------------------------------------------------

// A walk standing at the file entry whose listed name is `name` (a ZIP or 7z file by extension),
// past `earlier` entries of that name (an archive may hold a name more than once: the last one is
// the one extracted); archive_reader_texts::entry_not_found when there is none.
Result<std::unique_ptr<ArchiveWalk>> open_archive_entry(const LocalPath& path, std::string_view name, std::size_t earlier = 0);

// The whole data of that entry, at most `cap` bytes (archive_texts::entry_too_large beyond). A
// stored or deflated ZIP entry is found in the central directory (read in the task) and read by our
// own reader.
Result<std::string> read_archive_entry(const LocalPath& path, std::string_view name, const TaskContext& task,
                                       std::uint64_t cap = max_entry_in_memory);

}  // namespace quennel
