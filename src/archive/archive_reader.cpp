// Index of this file:
// [SECTION] Walking an archive
// [SECTION] The index of a tab
// [SECTION] One entry
#include "archive/archive_reader.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <locale.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "archive/archive_texts.h"
#include "archive/zip_directory.h"
#include "core/format.h"
#include "core/text.h"
#include "core/unicode_text.h"

namespace quennel {

//-----------------------------------------------------------------------------
// [SECTION] Walking an archive
//-----------------------------------------------------------------------------

namespace {

constexpr std::size_t read_block = 128 * 1024;

// libarchive converts names to the thread's character set: while it works, that is UTF-8, whatever
// the process's locale, so that no UTF-8 name fails to convert.
class Utf8Names {
public:
    Utf8Names() {
        // Made once for the whole run and shared; uselocale below affects the calling thread
        // alone. If the locale can't be made, previous_ stays null and the destructor changes
        // nothing.
        static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
        if (utf8 != static_cast<locale_t>(nullptr)) previous_ = uselocale(utf8);
    }
    ~Utf8Names() {
        if (previous_ != static_cast<locale_t>(nullptr)) uselocale(previous_);
    }
    Utf8Names(const Utf8Names&) = delete;
    Utf8Names& operator=(const Utf8Names&) = delete;

private:
    locale_t previous_ = static_cast<locale_t>(nullptr);
};

// The caller owns the handle. ArchiveFormat::Other would leave it with no format reader
// registered, which is why open_file and open_memory refuse it first.
struct archive* new_reader(ArchiveFormat format) {
    struct archive* handle = archive_read_new();
    if (handle == nullptr) return nullptr;
    // The ZIP reader that starts from the central directory: it sees every entry the directory
    // lists, also those whose sizes follow their data.
    if (format == ArchiveFormat::Zip) archive_read_support_format_zip_seekable(handle);
    if (format == ArchiveFormat::SevenZip) archive_read_support_format_7zip(handle);
    archive_read_support_filter_none(handle);
    return handle;
}

// libarchive ends the process when a name does not convert while errno reads ENOMEM, and a name
// whose last character is cut short fails without setting errno: an ENOMEM left by any earlier
// failure would end the program. Every call that may convert a name starts from a clear errno.
void clear_errno() { errno = 0; }

std::string name_text(struct archive_entry* entry) {
    // The reader's own bytes first (UTF-8 under Utf8Names): asking for UTF-8 goes through wide
    // characters, a cost on every entry of a large archive.
    clear_errno();
    if (const char* raw = archive_entry_pathname(entry)) {
        const std::string_view bytes(raw);
        // Copied, since the raw pointer belongs to the entry, which libarchive reuses for the next
        // header.
        if (is_valid_utf8(bytes)) return std::string(bytes);
        clear_errno();
        if (const char* utf8 = archive_entry_pathname_utf8(entry)) return utf8;
        // The last resort cannot fail, as every byte has a place in code page 437.
        return cp437_to_utf8(bytes);
    }
    clear_errno();
    if (const char* utf8 = archive_entry_pathname_utf8(entry)) return utf8;
    return {};
}

// The order decides: a ZIP name ending in a separator is a folder even when its mode says regular
// file or link. A missing type (0) counts as a file.
WalkEntryType type_of(struct archive_entry* entry, std::string_view name, ArchiveFormat format) {
    const mode_t type = archive_entry_filetype(entry);
    if (type == AE_IFDIR) return WalkEntryType::Folder;
    if (format == ArchiveFormat::Zip && stored_name_is_folder(name)) return WalkEntryType::Folder;
    if (type == AE_IFLNK) return WalkEntryType::Link;
    if (type == AE_IFREG || type == 0) return WalkEntryType::File;
    return WalkEntryType::Other;
}

}  // namespace

std::string encrypted_zip_entry_text() { return fill(archive_reader_texts::unsupported_zip, {archive_reader_texts::password_required}); }

// The walk takes the handle before the status is looked at, so on failure reader_error can still
// read it and the destructor frees it. The descriptor moves in too: libarchive reads from its
// number and does not close it, so it has to stay open as long as the walk.
Result<std::unique_ptr<ArchiveWalk>> ArchiveWalk::finish_open(struct archive* handle, ArchiveFormat format, UniqueFd fd, int opened) {
    std::unique_ptr<ArchiveWalk> walk(new ArchiveWalk(handle, format, std::move(fd)));
    if (opened != ARCHIVE_OK) return make_error(walk->reader_error());
    return walk;
}

Result<std::unique_ptr<ArchiveWalk>> ArchiveWalk::open_file(const LocalPath& path, ArchiveFormat format) {
    if (format == ArchiveFormat::Other) return make_error(archive_texts::unsupported_format.str());
    Result<UniqueFd> fd = open_regular_file(path);
    if (!fd) return make_error(fd.error());
    const Utf8Names names;
    struct archive* handle = new_reader(format);
    if (handle == nullptr) return make_error(os_error_text(ENOMEM));
    const int opened = archive_read_open_fd(handle, fd->get(), read_block);
    return finish_open(handle, format, std::move(*fd), opened);
}

// Reads local headers one after another from offset on, without the central directory. An entry
// whose size follows its data may then have no stated size.
Result<std::unique_ptr<ArchiveWalk>> ArchiveWalk::open_zip_stream_at(const LocalPath& path, std::uint64_t offset) {
    Result<UniqueFd> fd = open_regular_file(path);
    if (!fd) return make_error(fd.error());
    // The seek must come before the open, since libarchive starts at the descriptor's current
    // position.
    if (::lseek(fd->get(), static_cast<off_t>(offset), SEEK_SET) < 0) return make_error(os_error_text(errno));
    const Utf8Names names;
    struct archive* handle = archive_read_new();
    if (handle == nullptr) return make_error(os_error_text(ENOMEM));
    archive_read_support_format_zip_streamable(handle);
    archive_read_support_filter_none(handle);
    const int opened = archive_read_open_fd(handle, fd->get(), read_block);
    return finish_open(handle, ArchiveFormat::Zip, std::move(*fd), opened);
}

Result<std::unique_ptr<ArchiveWalk>> ArchiveWalk::open_memory(std::span<const char> bytes, ArchiveFormat format) {
    if (format == ArchiveFormat::Other) return make_error(archive_texts::unsupported_format.str());
    const Utf8Names names;
    struct archive* handle = new_reader(format);
    if (handle == nullptr) return make_error(os_error_text(ENOMEM));
    // The bytes are read in place, not copied, so the caller must keep them until the walk is
    // gone.
    const int opened = archive_read_open_memory(handle, bytes.data(), bytes.size());
    return finish_open(handle, format, UniqueFd(), opened);
}

// Runs before the members are destroyed, so the descriptor is still open while libarchive closes
// its side.
ArchiveWalk::~ArchiveWalk() { archive_read_free(handle_); }

// Tries the library's message, then the system's text for a positive code, then a general text.
// libarchive's own codes such as ARCHIVE_ERRNO_MISC are negative and have no system text.
std::string ArchiveWalk::reader_error() const {
    const char* text = archive_error_string(handle_);
    if (text != nullptr && *text != '\0') return text;
    const int code = archive_errno(handle_);
    if (code > 0) return os_error_text(code);
    return fill(archive_reader_texts::invalid_zip, {"?"});
}

// Moves to the next entry, skipping whatever data of the current one was not read; an empty
// optional is the end of the archive. The libarchive entry is valid until the next header, so what
// is needed from it is copied into WalkEntry.
Result<std::optional<WalkEntry>> ArchiveWalk::next() {
    const Utf8Names names;
    struct archive_entry* entry = nullptr;
    clear_errno();
    const int status = archive_read_next_header(handle_, &entry);
    if (status == ARCHIVE_EOF) return std::optional<WalkEntry>();
    // Statuses get lower as they get worse: ARCHIVE_WARN is -20, failures are -25 and -30. An
    // entry that came with a warning is still handed out.
    if (status < ARCHIVE_WARN) {
        broken_ = true;
        return make_error(reader_error());
    }
    WalkEntry out;
    out.stored_name = name_text(entry);
    out.type = type_of(entry, out.stored_name, format_);
    // A size not stated, or negative, stays unset instead of reading as 0; read() then has nothing
    // to check against.
    if (archive_entry_size_is_set(entry) && archive_entry_size(entry) >= 0) out.size = static_cast<std::uint64_t>(archive_entry_size(entry));
    if (archive_entry_mtime_is_set(entry)) {
        const long nanoseconds = archive_entry_mtime_nsec(entry);
        out.modified = file_time_from_unix(archive_entry_mtime(entry),
                                           nanoseconds > 0 && nanoseconds < 1'000'000'000 ? static_cast<std::uint32_t>(nanoseconds) : 0);
    }
    if (out.type == WalkEntryType::Link) {
        clear_errno();
        if (const char* target = archive_entry_symlink_utf8(entry)) out.link_target = target;
    }
    out.mode = static_cast<std::uint32_t>(archive_entry_mode(entry));
    out.encrypted = archive_entry_is_data_encrypted(entry) != 0;
    // read() measures each entry against these two, so they start afresh with every header.
    stated_size_ = out.size;
    read_so_far_ = 0;
    return std::optional<WalkEntry>(std::move(out));
}

Result<std::size_t> ArchiveWalk::read(std::span<char> buffer) {
    // Zero also means the end of the entry, so a caller must not pass an empty buffer while
    // looking for that end.
    if (buffer.empty()) return std::size_t{0};
    const Utf8Names names;
    const la_ssize_t got = archive_read_data(handle_, buffer.data(), buffer.size());
    if (got < 0) {
        // After a fatal status libarchive allows no further reading from the handle; a lesser
        // failure concerns this entry's data.
        broken_ = got == ARCHIVE_FATAL;
        // libarchive's own check of a ZIP entry's size.
        const std::string text = reader_error();
        // The match is on the wording of libarchive's message. If that wording changed,
        // size_disagreed_ would stay unset here, though the error would still be returned.
        if (text.find("wrong size") != std::string::npos) size_disagreed_ = true;
        return make_error(text);
    }
    read_so_far_ += static_cast<std::uint64_t>(got);
    // Catches an entry that unpacks to more than it states: with 100 stated, a total of 101 fails.
    // The surplus is already in buffer by then, so the caller must discard that block. Less data
    // than stated passes this test.
    if (stated_size_ && read_so_far_ > *stated_size_) {
        size_disagreed_ = true;
        return make_error(fill(tr(archive_texts::size_disagrees), {format_size(*stated_size_)}));
    }
    return static_cast<std::size_t>(got);
}

//-----------------------------------------------------------------------------
// [SECTION] The index of a tab
//-----------------------------------------------------------------------------

namespace {

Result<std::vector<ArchiveEntry>> index_of(ArchiveWalk& walk, const TaskContext& task) {
    std::vector<ArchiveEntry> entries;
    for (;;) {
        if (task.canceled()) return make_error(std::string());
        Result<std::optional<WalkEntry>> next = walk.next();
        if (!next) return make_error(next.error());
        if (!*next) break;
        WalkEntry& entry = **next;
        // One encrypted ZIP entry refuses the whole index; in a 7z archive, encrypted entries are
        // listed like the others.
        if (walk.format() == ArchiveFormat::Zip && entry.encrypted) return make_error(encrypted_zip_entry_text());
        std::string name = listed_name(entry.stored_name);
        // A name such as "./" comes out empty; it is left out and does not count towards the
        // limit.
        if (name.empty()) continue;
        // Tested before adding, so exactly max_index_entries pass and one more fails the listing
        // instead of cutting it short.
        if (entries.size() == max_index_entries)
            return make_error(fill(tr(archive_texts::too_many_entries), {std::to_string(max_index_entries)}));
        ArchiveEntry listed;
        listed.path = std::move(name);
        // An unstated size is listed as 0, the same as an empty file.
        listed.size = entry.size.value_or(0);
        listed.modified = entry.modified;
        listed.mode = entry.mode;
        listed.is_dir = entry.type == WalkEntryType::Folder;
        entries.push_back(std::move(listed));
    }
    return entries;
}

// A ZIP's index from its central directory alone: no local header is read.
Result<std::vector<ArchiveEntry>> zip_index_of(const ZipSource& source, const TaskContext& task) {
    Result<std::vector<ZipDirectoryEntry>> directory = read_zip_directory(source, task);
    if (!directory) return make_error(directory.error());
    std::vector<ArchiveEntry> entries;
    // The count comes from the file, so the reservation is held to what the loop can accept.
    entries.reserve(std::min(directory->size(), max_index_entries));
    for (const ZipDirectoryEntry& entry : *directory) {
        if (entry.encrypted()) return make_error(encrypted_zip_entry_text());
        std::string name = listed_name(zip_name_text(entry));
        if (name.empty()) continue;
        if (entries.size() == max_index_entries)
            return make_error(fill(tr(archive_texts::too_many_entries), {std::to_string(max_index_entries)}));
        ArchiveEntry listed;
        listed.path = std::move(name);
        listed.size = entry.size;
        // Read as UTC; an out-of-range field leaves the entry without a time and does not fail the
        // listing.
        listed.modified = file_time_of_dos({entry.dos_date, entry.dos_time});
        listed.mode = zip_unix_mode(entry);
        listed.is_dir = zip_entry_is_folder(entry);
        entries.push_back(std::move(listed));
    }
    return entries;
}

}  // namespace

Result<std::vector<ArchiveEntry>> read_archive_index(const LocalPath& path, const TaskContext& task) {
    const ArchiveFormat format = archive_format_of(path.str());
    if (format == ArchiveFormat::Other) return make_error(archive_texts::unsupported_for_browsing.str());
    if (format == ArchiveFormat::Zip) {
        Result<UniqueFd> fd = open_regular_file(path);
        if (!fd) return make_error(fd.error());
        struct stat st {};
        // The size is taken from the open descriptor, not the path, so it belongs to the very file
        // being read even if the path is replaced meanwhile.
        if (::fstat(fd->get(), &st) != 0) return make_error(fill(archive_reader_texts::io_error, {os_error_text(errno)}));
        return zip_index_of(ZipFdSource(fd->get(), static_cast<std::uint64_t>(st.st_size)), task);
    }
    Result<std::unique_ptr<ArchiveWalk>> walk = ArchiveWalk::open_file(path, format);
    if (!walk) return make_error(walk.error());
    return index_of(**walk, task);
}

Result<std::vector<ArchiveEntry>> read_archive_index_of(std::span<const char> bytes, ArchiveFormat format, const TaskContext& task) {
    if (format == ArchiveFormat::Zip) return zip_index_of(ZipMemorySource(bytes), task);
    Result<std::unique_ptr<ArchiveWalk>> walk = ArchiveWalk::open_memory(bytes, format);
    if (!walk) return make_error(walk.error());
    return index_of(**walk, task);
}

//-----------------------------------------------------------------------------
// [SECTION] One entry
//-----------------------------------------------------------------------------

Result<std::unique_ptr<ArchiveWalk>> open_archive_entry(const LocalPath& path, std::string_view name, std::size_t earlier) {
    // earlier is the number of matching entries to pass over: 0 stops at the first of that name, 1
    // at the second. The walk is returned standing on the entry, so the caller's first read()
    // yields its data.
    Result<std::unique_ptr<ArchiveWalk>> walk = ArchiveWalk::open_file(path, archive_format_of(path.str()));
    if (!walk) return walk;
    for (;;) {
        Result<std::optional<WalkEntry>> next = (*walk)->next();
        if (!next) return make_error(next.error());
        if (!*next) return make_error(archive_reader_texts::entry_not_found);
        const WalkEntry& entry = **next;
        // The match is on the listed form, so name must be as read_archive_index gives it: an
        // entry stored as "./a.txt" is found as "a.txt".
        if (entry.type == WalkEntryType::Folder || listed_name(entry.stored_name) != name) continue;
        if (earlier > 0) {
            --earlier;
            continue;
        }
        if (entry.encrypted) {
            if ((*walk)->format() == ArchiveFormat::Zip) return make_error(encrypted_zip_entry_text());
            return make_error(archive_reader_texts::password_required);
        }
        return walk;
    }
}

namespace {

// A stored or deflated ZIP entry through our own reader, found in the central directory without
// walking the local headers before it; none when the file is no ZIP this reader takes whole
// (the walk then gives the answer).
std::optional<Result<std::string>> read_zip_entry(const LocalPath& path, std::string_view name, std::uint64_t cap, const TaskContext& task) {
    // The two layers of the result differ: nullopt sends read_archive_entry to the walk, while an
    // error inside is the final answer. So a file that can't be opened gets its message from the
    // walk.
    Result<UniqueFd> fd = open_regular_file(path);
    if (!fd) return std::nullopt;
    struct stat st {};
    if (::fstat(fd->get(), &st) != 0) return std::nullopt;
    const ZipFdSource source(fd->get(), static_cast<std::uint64_t>(st.st_size));
    Result<std::vector<ZipDirectoryEntry>> directory = read_zip_directory(source, task);
    if (!directory) return std::nullopt;
    // The last entry of the name, as an extraction leaves it.
    for (auto it = directory->rbegin(); it != directory->rend(); ++it) {
        const ZipDirectoryEntry& entry = *it;
        if (zip_entry_is_folder(entry) || listed_name(zip_name_text(entry)) != name) continue;
        if (entry.encrypted()) return Result<std::string>(make_error(encrypted_zip_entry_text()));
        if (!ZipEntryData::readable(entry)) return std::nullopt;
        // The stated size is checked before a buffer of that size is allocated.
        if (entry.size > cap)
            return Result<std::string>(make_error(fill(tr(archive_texts::entry_too_large), {format_size(entry.size), format_size(cap)})));
        Result<std::unique_ptr<ZipEntryData>> data = ZipEntryData::open(source, entry);
        if (!data) return Result<std::string>(make_error(data.error()));
        std::string bytes(static_cast<std::size_t>(entry.size), '\0');
        std::size_t at = 0;
        for (;;) {
            char probe = 0;
            // A full buffer leaves no room, so a one-byte probe stands in for one more read that
            // reaches the end of the entry. For 5 bytes, the loop reads 5, then probes and gets 0.
            std::span<char> room = at < bytes.size() ? std::span<char>(bytes.data() + at, bytes.size() - at) : std::span<char>(&probe, 1);
            Result<std::size_t> got = (*data)->read(room);
            if (!got) return Result<std::string>(make_error(got.error()));
            if (*got == 0) break;
            at += *got;
        }
        bytes.resize(at);
        return Result<std::string>(std::move(bytes));
    }
    return Result<std::string>(make_error(archive_reader_texts::entry_not_found));
}

}  // namespace

Result<std::string> read_archive_entry(const LocalPath& path, std::string_view name, const TaskContext& task, std::uint64_t cap) {
    if (archive_format_of(path.str()) == ArchiveFormat::Zip) {
        if (std::optional<Result<std::string>> read = read_zip_entry(path, name, cap, task)) return std::move(*read);
    }
    Result<std::unique_ptr<ArchiveWalk>> walk = open_archive_entry(path, name);
    if (!walk) return make_error(walk.error());
    std::string bytes;
    std::string block(read_block, '\0');
    for (;;) {
        Result<std::size_t> got = (*walk)->read(block);
        if (!got) return make_error(got.error());
        if (*got == 0) break;
        // Tested before appending, so bytes never exceeds cap. With a cap of 10 and 8 bytes held,
        // a block of 3 is refused as 11.
        if (bytes.size() + *got > cap)
            return make_error(fill(tr(archive_texts::entry_too_large), {format_size(bytes.size() + *got), format_size(cap)}));
        bytes.append(block.data(), *got);
    }
    return bytes;
}

}  // namespace quennel
