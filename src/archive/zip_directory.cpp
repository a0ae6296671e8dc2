// Index of this file:
// [SECTION] Sources
// [SECTION] The end records
// [SECTION] Central headers
// [SECTION] Entry data
#include "archive/zip_directory.h"

#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

#include "archive/archive_names.h"
#include "archive/archive_texts.h"
#include "core/format.h"
#include "core/text.h"
#include "core/unicode_text.h"
#include "platform/local_files.h"

namespace quennel {

//-----------------------------------------------------------------------------
// [SECTION] Sources
//-----------------------------------------------------------------------------

namespace {

Error io_error(int code) { return make_error(fill(archive_reader_texts::io_error, {os_error_text(code)})); }
Error invalid(const char* why) { return make_error(fill(archive_reader_texts::invalid_zip, {why})); }

// offset + length lies within [0, limit].
bool fits(std::uint64_t offset, std::uint64_t length, std::uint64_t limit) { return offset <= limit && length <= limit - offset; }

// Bytes are combined one by one, lowest first, so neither the alignment of p nor the machine's
// byte order matters. They go through unsigned char because a plain char of 0x80 or more may be
// negative. The bytes 16 00 (hex) give 22.
std::uint16_t u16(const char* p) {
    const auto* b = reinterpret_cast<const unsigned char*>(p);
    return static_cast<std::uint16_t>(b[0] | (b[1] << 8));
}
std::uint32_t u32(const char* p) {
    const auto* b = reinterpret_cast<const unsigned char*>(p);
    return static_cast<std::uint32_t>(b[0]) | (static_cast<std::uint32_t>(b[1]) << 8) | (static_cast<std::uint32_t>(b[2]) << 16) |
           (static_cast<std::uint32_t>(b[3]) << 24);
}
std::uint64_t u64(const char* p) { return static_cast<std::uint64_t>(u32(p)) | (static_cast<std::uint64_t>(u32(p + 4)) << 32); }

// Signatures as u32 reads them: the bytes 50 4b 05 06 in the file come out as 0x06054b50.
constexpr std::uint32_t end_signature = 0x06054b50;
constexpr std::uint32_t zip64_end_signature = 0x06064b50;
constexpr std::uint32_t zip64_locator_signature = 0x07064b50;
constexpr std::uint32_t central_signature = 0x02014b50;
constexpr std::uint32_t local_signature = 0x04034b50;
// Fixed parts only, in bytes. An end record's comment and a header's name and extra field come on
// top, with their lengths stored in the fixed part.
constexpr std::size_t end_size = 22;
constexpr std::size_t zip64_end_size = 56;
constexpr std::size_t zip64_locator_size = 20;
constexpr std::size_t central_size = 46;
constexpr std::size_t local_size = 30;

}  // namespace

Status ZipFdSource::read_at(std::uint64_t offset, std::span<char> out) const {
    if (!fits(offset, out.size(), size_)) return invalid("Truncated ZIP file");
    std::size_t done = 0;
    // pread may give fewer bytes than asked for, so the loop goes on from `done` until the span is
    // full: a caller gets all its bytes or an error. A call interrupted by a signal is simply
    // repeated.
    while (done < out.size()) {
        const ssize_t got = ::pread(fd_, out.data() + done, out.size() - done, static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return io_error(errno);
        // The range lay within size_, so reaching the end here means the file is now shorter than
        // size_ says.
        if (got == 0) return invalid("Truncated ZIP file");
        done += static_cast<std::size_t>(got);
    }
    return {};
}

Status ZipMemorySource::read_at(std::uint64_t offset, std::span<char> out) const {
    if (!fits(offset, out.size(), bytes_.size())) return invalid("Truncated ZIP file");
    // memcpy requires valid pointers even for zero bytes, and an empty span may hold a null one.
    if (!out.empty()) std::memcpy(out.data(), bytes_.data() + offset, out.size());
    return {};
}

//-----------------------------------------------------------------------------
// [SECTION] The end records
//-----------------------------------------------------------------------------

namespace {

// What the end records say about the central directory. Once read_end_records has returned it,
// size is at most end and entries at most size / central_size, so end - size cannot wrap and room
// for the entries can be reserved.
struct Directory {
    std::uint64_t entries = 0;
    std::uint64_t size = 0;
    std::uint64_t offset = 0;  // as stored
    std::uint64_t end = 0;     // where the directory must end: the first end record
};

// The end record nearest the file's end whose comment reaches exactly to the end; failing that,
// the last one whose comment fits (trailing bytes after the comment).
std::optional<std::size_t> find_end_record(const std::string& tail) {
    if (tail.size() < end_size) return std::nullopt;
    std::optional<std::size_t> loose;
    // Begins at the last place where a whole record fits (78 in a tail of 100 bytes) and goes back
    // to 0. Signature bytes may also occur by chance inside a comment; requiring the comment
    // length to reach exactly to the end keeps most such places from winning over the real record.
    for (std::size_t at = tail.size() - end_size + 1; at-- > 0;) {
        if (u32(tail.data() + at) != end_signature) continue;
        const std::size_t comment = u16(tail.data() + at + 20);
        if (at + end_size + comment == tail.size()) return at;
        if (!loose && at + end_size + comment < tail.size()) loose = at;
    }
    return loose;
}

Result<Directory> read_end_records(const ZipSource& source) {
    const std::uint64_t file_size = source.size();
    if (file_size < end_size) return invalid("Truncated ZIP file");
    // The longest comment is 0xFFFF bytes, and the locator stands before the end record, so the
    // tail has to hold 22 + 65535 + 20 = 65577 bytes, or the whole file when that is shorter.
    const std::uint64_t tail_size = std::min<std::uint64_t>(file_size, end_size + 0xFFFF + zip64_locator_size);
    std::string tail(static_cast<std::size_t>(tail_size), '\0');
    if (Status read = source.read_at(file_size - tail_size, tail); !read) return make_error(read.error());
    const std::optional<std::size_t> found = find_end_record(tail);
    if (!found) return invalid("Can't find end of central directory");
    const char* record = tail.data() + *found;
    // From an index in the tail to a position in the file: with 100000 bytes the tail starts at
    // 34423, so a record found at 65555 lies at 99978.
    const std::uint64_t record_at = file_size - tail_size + *found;
    Directory dir;
    const std::uint16_t disk = u16(record + 4);
    const std::uint16_t directory_disk = u16(record + 6);
    const std::uint16_t disk_entries = u16(record + 8);
    dir.entries = u16(record + 10);
    dir.size = u32(record + 12);
    dir.offset = u32(record + 16);
    dir.end = record_at;
    // Provisional: in a ZIP64 archive these 16-bit fields may be all ones, so the verdict is
    // replaced below and acted on only after that.
    bool multi_volume = disk != directory_disk || disk_entries != dir.entries;
    // A ZIP64 end record, through the locator just before the end record.
    if (*found >= zip64_locator_size && u32(record - zip64_locator_size) == zip64_locator_signature) {
        const char* locator = record - zip64_locator_size;
        const std::uint64_t locator_at = record_at - zip64_locator_size;
        // Where the locator says, or, with data before the archive, right before the locator.
        std::uint64_t at = u64(locator + 8);
        char z64[zip64_end_size];
        bool read = false;
        // The second place is tried only when the first is out of range or lacks the signature; a
        // failed read ends the search at once.
        for (int attempt = 0; attempt < 2 && !read; ++attempt) {
            if (attempt == 1) {
                if (locator_at < zip64_end_size) break;
                at = locator_at - zip64_end_size;
            }
            // The locator's value can be any 64-bit number. The record must end no later than the
            // locator starts, which fits tests without a sum that could wrap.
            if (!fits(at, zip64_end_size, locator_at)) continue;
            if (Status got = source.read_at(at, std::span<char>(z64, zip64_end_size)); !got) return make_error(got.error());
            read = u32(z64) == zip64_end_signature;
        }
        if (!read) return invalid("Damaged ZIP64 end of central directory");
        // The ZIP64 record's own numbers replace the end record's (which may be all ones).
        multi_volume = u32(locator + 16) > 1 || u32(z64 + 16) != u32(z64 + 20) || u64(z64 + 24) != u64(z64 + 32);
        dir.entries = u64(z64 + 32);
        dir.size = u64(z64 + 40);
        dir.offset = u64(z64 + 48);
        // The ZIP64 record stands before the locator and the end record, so the directory has to
        // end where it starts.
        dir.end = at;
    }
    if (multi_volume) return make_error(fill(archive_reader_texts::unsupported_zip, {"Multi-volume ZIP archives"}));
    if (dir.size > dir.end) return invalid("Central directory outside the file");
    // Each central header takes at least its fixed part.
    if (dir.entries > dir.size / central_size) return invalid("More entries than the central directory can hold");
    return dir;
}

//-----------------------------------------------------------------------------
// [SECTION] Central headers
//-----------------------------------------------------------------------------

// The ZIP64 extended information of a central header: the fields whose 32-bit value is all ones,
// in their order.
Status read_zip64_extra(std::string_view extra, ZipDirectoryEntry& entry, bool need_size, bool need_compressed, bool need_offset) {
    // Each extra record is a two-byte id, a two-byte length and the data; other ids are stepped
    // over. A length running past the end stops the walk, and the check after the loop turns that
    // into an error if a value was still needed.
    while (extra.size() >= 4) {
        const std::uint16_t id = u16(extra.data());
        const std::size_t length = u16(extra.data() + 2);
        if (length > extra.size() - 4) break;
        if (id == 0x0001) {
            std::string_view field = extra.substr(4, length);
            // The field is read as holding just the needed values, so a value's place depends on
            // which others are needed. With size and offset needed but not the compressed size,
            // bytes 0 to 7 are the size and 8 to 15 the offset.
            for (auto [need, value] :
                 {std::pair{need_size, &entry.size}, {need_compressed, &entry.compressed_size}, {need_offset, &entry.local_header_offset}}) {
                if (!need) continue;
                if (field.size() < 8) return invalid("Damaged ZIP64 extra field");
                *value = u64(field.data());
                field.remove_prefix(8);
            }
            return {};
        }
        extra.remove_prefix(4 + length);
    }
    if (need_size || need_compressed || need_offset) return invalid("Missing ZIP64 extra field");
    return {};
}

}  // namespace

// Returns the entries in directory order, with their local header offsets already turned into
// positions in the source. One bad header fails the whole read. The bounds checked here are what
// overlapping_zip_entries relies on for its sums.
Result<std::vector<ZipDirectoryEntry>> read_zip_directory(const ZipSource& source, const TaskContext& task) {
    Result<Directory> dir = read_end_records(source);
    if (!dir) return make_error(dir.error());
    // The directory ends where the end records start; a file with data before the archive has
    // every stored offset short by that data's length.
    std::uint64_t start = dir->end - dir->size;
    std::uint64_t base = 0;
    if (dir->offset > start) return invalid("Central directory outside the file");
    // Two cases look alike here. With the end at 1000, a size of 200 and a stored offset of 700,
    // the start computed from the end is 800. A central signature at 700 means the stored offset
    // is right and a gap follows the directory, so start becomes 700. Otherwise 100 bytes precede
    // the archive, and base shifts the entries by that much.
    if (dir->offset < start) {
        char signature[4];
        bool at_stored = false;
        if (fits(dir->offset, 4, source.size())) {
            if (Status got = source.read_at(dir->offset, signature); !got) return make_error(got.error());
            at_stored = u32(signature) == central_signature;
        }
        if (at_stored) {
            start = dir->offset;
        } else {
            base = start - dir->offset;
        }
    }
    // The size was checked against the position of the end records, so this never allocates more
    // than the source's own length.
    std::string bytes(static_cast<std::size_t>(dir->size), '\0');
    if (Status got = source.read_at(start, bytes); !got) return make_error(got.error());
    std::vector<ZipDirectoryEntry> entries;
    entries.reserve(static_cast<std::size_t>(dir->entries));
    std::size_t at = 0;
    for (std::uint64_t i = 0; i < dir->entries; ++i) {
        // Looked at once in 4096 headers, first at index 4095, so that the check costs next to
        // nothing.
        if ((i & 0xFFF) == 0xFFF && task.canceled()) return make_error(std::string());
        // The subtraction cannot wrap: each record is checked against the remaining bytes before
        // `at` moves past it.
        if (bytes.size() - at < central_size || u32(bytes.data() + at) != central_signature) return invalid("Damaged central directory");
        const char* h = bytes.data() + at;
        const std::size_t name_length = u16(h + 28);
        const std::size_t extra_length = u16(h + 30);
        const std::size_t comment_length = u16(h + 32);
        const std::size_t record = central_size + name_length + extra_length + comment_length;
        if (record > bytes.size() - at) return invalid("Damaged central directory");
        ZipDirectoryEntry entry;
        entry.made_by = u16(h + 4);
        entry.flags = u16(h + 8);
        entry.method = u16(h + 10);
        entry.dos_time = u16(h + 12);
        entry.dos_date = u16(h + 14);
        entry.crc32 = u32(h + 16);
        entry.compressed_size = u32(h + 20);
        entry.size = u32(h + 24);
        entry.external_attributes = u32(h + 38);
        entry.local_header_offset = u32(h + 42);
        entry.name.assign(h + central_size, name_length);
        if (entry.size == 0xFFFFFFFF || entry.compressed_size == 0xFFFFFFFF || entry.local_header_offset == 0xFFFFFFFF) {
            const std::string_view extra(h + central_size + name_length, extra_length);
            // The three needs are worked out and passed by value before read_zip64_extra
            // overwrites the same fields of the entry.
            if (Status read = read_zip64_extra(extra, entry, entry.size == 0xFFFFFFFF, entry.compressed_size == 0xFFFFFFFF,
                                               entry.local_header_offset == 0xFFFFFFFF);
                !read) {
                return make_error(read.error());
            }
        }
        // The entry's local header and data lie before the directory.
        if (!fits(entry.local_header_offset, base, start)) return invalid("Entry outside the file");
        entry.local_header_offset += base;
        // A lower bound: the local header's own name and extra lengths are not known until it is
        // read, so zip_data_offset adds them when the data is located.
        if (!fits(entry.local_header_offset, local_size, start) || !fits(entry.local_header_offset + local_size, entry.compressed_size, start)) {
            return invalid("Entry outside the file");
        }
        entries.push_back(std::move(entry));
        at += record;
    }
    return entries;
}

// Flags are by directory index, not by offset. With a minimum length of 30 bytes, two entries
// sharing one offset are both flagged, while an entry starting exactly where another ends is not.
// Entries at 0 with 100 compressed bytes (end 130) and at 120 overlap; one at 130 does not.
std::vector<bool> overlapping_zip_entries(const std::vector<ZipDirectoryEntry>& directory) {
    std::vector<bool> overlapping(directory.size(), false);
    if (directory.size() < 2) return overlapping;
    std::vector<std::size_t> order(directory.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(),
              [&](std::size_t a, std::size_t b) { return directory[a].local_header_offset < directory[b].local_header_offset; });
    // Each entry takes at least its fixed local header and its compressed data (read_zip_directory
    // keeps that within the file, so no sum overflows). Sorted by start, an entry overlaps an
    // earlier one exactly when it starts before the furthest end so far.
    std::size_t furthest = order[0];
    std::uint64_t furthest_end = directory[furthest].local_header_offset + local_size + directory[furthest].compressed_size;
    for (std::size_t k = 1; k < order.size(); ++k) {
        const ZipDirectoryEntry& entry = directory[order[k]];
        const std::uint64_t end = entry.local_header_offset + local_size + entry.compressed_size;
        if (entry.local_header_offset < furthest_end) {
            overlapping[order[k]] = true;
            // Marking the furthest entry alone is enough. An earlier entry that also reaches past
            // this start was already marked, either on starting before the furthest end of its
            // time or when a later entry took over as furthest by starting inside it.
            overlapping[furthest] = true;
        }
        if (end > furthest_end) {
            furthest = order[k];
            furthest_end = end;
        }
    }
    return overlapping;
}

// The evidence is taken in order: the stored name, then the Unix file type if one is present, and
// only then the MS-DOS folder bit. A Unix type that is not a folder is final, even with the MS-DOS
// bit set.
bool zip_entry_is_folder(const ZipDirectoryEntry& entry) {
    if (stored_name_is_folder(entry.name)) return true;
    constexpr std::uint32_t type_bits = 0170000;
    constexpr std::uint32_t folder_type = 0040000;
    if (const std::uint32_t type = zip_unix_mode(entry) & type_bits; type != 0) return type == folder_type;
    // Hosts whose low attribute byte holds the MS-DOS attributes: FAT, Unix, HPFS, NTFS, VFAT.
    switch (entry.made_by >> 8) {
        case 0:
        case 3:
        case 6:
        case 10:
        case 14: return (entry.external_attributes & 0x10) != 0;
        default: return false;
    }
}

// The bytes alone decide and the entry's flags are not consulted: valid UTF-8 is kept as it is,
// anything else is read as code page 437.
std::string zip_name_text(const ZipDirectoryEntry& entry) {
    if (is_valid_utf8(entry.name)) return entry.name;
    return cp437_to_utf8(entry.name);
}

// The name and extra lengths come from the local header, since its extra field may differ in
// length from the central one. A header at 100 with a name of 8 and an extra field of 28 bytes
// puts the data at 100 + 30 + 8 + 28 = 166. The range is then checked again with these lengths
// included.
Result<std::uint64_t> zip_data_offset(const ZipSource& source, const ZipDirectoryEntry& entry) {
    char header[local_size];
    if (Status got = source.read_at(entry.local_header_offset, header); !got) return make_error(got.error());
    if (u32(header) != local_signature) return invalid("Bad local file header");
    const std::uint64_t data = entry.local_header_offset + local_size + u16(header + 26) + u16(header + 28);
    if (!fits(data, entry.compressed_size, source.size())) return invalid("Truncated ZIP file data");
    return data;
}

//-----------------------------------------------------------------------------
// [SECTION] Entry data
//-----------------------------------------------------------------------------

namespace {
constexpr std::size_t input_block = 64 * 1024;
}  // namespace

// `ready` is set only after inflateInit2 has succeeded, so inflateEnd runs just for a stream that
// was set up.
struct ZipEntryData::Inflater {
    z_stream stream{};
    bool ready = false;
    ~Inflater() {
        if (ready) inflateEnd(&stream);
    }
};

// Every method but 8 is treated as stored, so open has to turn away the unreadable ones before
// constructing.
ZipEntryData::ZipEntryData(const ZipSource& source, const ZipDirectoryEntry& entry, std::uint64_t data_at)
    : source_(source),
      size_(entry.size),
      expected_crc_(entry.crc32),
      deflated_(entry.method == 8),
      next_in_(data_at),
      compressed_left_(entry.compressed_size) {}

ZipEntryData::~ZipEntryData() = default;

Result<std::unique_ptr<ZipEntryData>> ZipEntryData::open(const ZipSource& source, const ZipDirectoryEntry& entry) {
    if (!readable(entry)) return make_error(fill(archive_reader_texts::unsupported_zip, {archive_reader_texts::method_not_supported}));
    Result<std::uint64_t> at = zip_data_offset(source, entry);
    if (!at) return make_error(at.error());
    std::unique_ptr<ZipEntryData> data(new ZipEntryData(source, entry, *at));
    if (data->deflated_) {
        data->inflater_ = std::make_unique<Inflater>();
        // Negative window bits select raw deflate: ZIP data carries no zlib header or checksum,
        // and the CRC is checked by finish instead.
        if (inflateInit2(&data->inflater_->stream, -MAX_WBITS) != Z_OK) return make_error(os_error_text(ENOMEM));
        data->inflater_->ready = true;
        data->input_ = std::make_unique_for_overwrite<char[]>(input_block);
    }
    return data;
}

Error ZipEntryData::disagreement() {
    size_disagreed_ = true;
    return make_error(fill(tr(archive_texts::size_disagrees), {format_size(size_)}));
}

// The length is compared before the CRC, so data of the wrong length is reported as a size
// disagreement rather than as a CRC mismatch. Success gives 0, which read passes on as the end of
// the data.
Result<std::size_t> ZipEntryData::finish() {
    ended_ = true;
    if (produced_ != size_) return disagreement();
    if (crc_ != expected_crc_) return invalid("CRC mismatch");
    return std::size_t{0};
}

// Gives the number of bytes put into `out`, or 0 at the end. For stored data the size and CRC are
// judged only by the call after the last bytes, so a caller must read until 0 before relying on
// the content. An empty span also gives 0, without meaning the end.
Result<std::size_t> ZipEntryData::read(std::span<char> out) {
    if (ended_ || out.empty()) return std::size_t{0};
    if (!deflated_) {
        // Stored: the stated size is the compressed one too.
        if (produced_ + compressed_left_ != size_) return disagreement();
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), compressed_left_));
        if (n == 0) return finish();
        if (Status got = source_.read_at(next_in_, out.first(n)); !got) return make_error(got.error());
        next_in_ += n;
        compressed_left_ -= n;
        produced_ += n;
        crc_ = static_cast<std::uint32_t>(crc32_z(crc_, reinterpret_cast<const Bytef*>(out.data()), n));
        return n;
    }
    z_stream& z = inflater_->stream;
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    // zlib counts in uInt, so a larger buffer is capped at 1 GiB per call; the caller simply gets
    // fewer bytes.
    z.avail_out = static_cast<uInt>(std::min<std::size_t>(out.size(), 1u << 30));
    for (;;) {
        // Refilled only when zlib has used up the block: next_in still points into input_ between
        // calls, and overwriting it earlier would lose input.
        if (z.avail_in == 0 && compressed_left_ > 0) {
            const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(input_block, compressed_left_));
            if (Status got = source_.read_at(next_in_, std::span<char>(input_.get(), n)); !got) return make_error(got.error());
            next_in_ += n;
            compressed_left_ -= n;
            z.next_in = reinterpret_cast<Bytef*>(input_.get());
            z.avail_in = static_cast<uInt>(n);
        }
        const uInt before = z.avail_out;
        const int status = inflate(&z, Z_NO_FLUSH);
        const std::size_t made = before - z.avail_out;
        if (made > 0) {
            produced_ += made;
            // Tested after each step, so a stream that expands beyond its stated size is stopped
            // within one output buffer, and the excess is not returned to the caller.
            if (produced_ > size_) return disagreement();
            // inflate has moved next_out past the new bytes, so they begin `made` bytes before it.
            crc_ = static_cast<std::uint32_t>(crc32_z(crc_, reinterpret_cast<const Bytef*>(z.next_out) - made, made));
        }
        if (status == Z_STREAM_END) {
            if (made > 0) {
                // The last bytes and the end came together, so the verdict is reached now: good
                // data is returned and the next call gives 0 through ended_, while bad data makes
                // finish return the error in place of these bytes.
                ended_ = produced_ == size_ && crc_ == expected_crc_;
                if (!ended_) return finish();
                return made;
            }
            return finish();
        }
        if (status == Z_NEED_DICT || status == Z_DATA_ERROR) return invalid("Damaged compressed data");
        if (status == Z_MEM_ERROR) return make_error(os_error_text(ENOMEM));
        // Output comes before the checks below, so bytes from a stream that is cut short are still
        // delivered and the error follows on the next call.
        if (made > 0) return made;
        if (z.avail_in == 0 && compressed_left_ == 0) return invalid("Truncated ZIP file data");
        // There was room for output and input was left, yet zlib made no progress; going round
        // again would never end. With the input used up, the loop instead fetches the next block.
        if (status == Z_BUF_ERROR && z.avail_in > 0) return invalid("Damaged compressed data");
    }
}

}  // namespace quennel
