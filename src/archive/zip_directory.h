// The central directory of a ZIP file, read without looking at any entry's data: the end record
// (and the ZIP64 end record its locator points to), then every central header in order. Every
// offset, size and count is checked against the bytes really there, so a hostile file gives an error
// text, never a read past its end or an allocation its size does not justify. The data of stored
// and deflated entries is read here too (extraction); the other methods go through libarchive.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "core/result.h"
#include "core/task_service.h"

namespace quennel {

struct ZipDirectoryEntry {
    std::string name;  // the stored bytes, unchanged
    std::uint64_t compressed_size = 0;
    std::uint64_t size = 0;
    std::uint64_t local_header_offset = 0;  // from the start of the file (data before the archive counted)
    std::uint32_t crc32 = 0;
    std::uint32_t external_attributes = 0;
    std::uint16_t method = 0;
    std::uint16_t flags = 0;
    std::uint16_t dos_time = 0;
    std::uint16_t dos_date = 0;
    std::uint16_t made_by = 0;  // the "version made by" word; its high byte is the host system

    bool encrypted() const { return (flags & 0x0001) != 0 || (flags & 0x0040) != 0; }
    bool utf8_name() const { return (flags & 0x0800) != 0; }
};

// Where the bytes come from: pread on a descriptor, or memory.
class ZipSource {
public:
    virtual ~ZipSource() = default;
    virtual std::uint64_t size() const = 0;
    // Exactly out.size() bytes at the offset, or the error text.
    virtual Status read_at(std::uint64_t offset, std::span<char> out) const = 0;
};

class ZipFdSource final : public ZipSource {
public:
    ZipFdSource(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
    std::uint64_t size() const override { return size_; }
    Status read_at(std::uint64_t offset, std::span<char> out) const override;

private:
    int fd_;
    std::uint64_t size_;
};

class ZipMemorySource final : public ZipSource {
public:
    explicit ZipMemorySource(std::span<const char> bytes) : bytes_(bytes) {}
    std::uint64_t size() const override { return bytes_.size(); }
    Status read_at(std::uint64_t offset, std::span<char> out) const override;

private:
    std::span<const char> bytes_;
};

// Every central header of the file, in directory order. Errors are the ZIP reader's texts
// ("invalid Zip archive: ...", "unsupported Zip archive: ..."); a canceled task gives an empty one.
Result<std::vector<ZipDirectoryEntry>> read_zip_directory(const ZipSource& source, const TaskContext& task);

// The Unix mode of the upper external attributes of an entry made on Unix; 0 otherwise.
inline std::uint32_t zip_unix_mode(const ZipDirectoryEntry& entry) { return (entry.made_by >> 8) == 3 ? entry.external_attributes >> 16 : 0; }

// A folder: its stored name ends with "/" or "\", or its external attributes say so (a Unix
// folder mode, or where no Unix type is stated, the MS-DOS folder attribute of an entry made on
// MS-DOS, OS/2, Windows or Unix), whatever its name's last character.
bool zip_entry_is_folder(const ZipDirectoryEntry& entry);

// Entries whose local header and data share bytes with another entry's (the overlapping-entries
// bomb, where many central headers name one local entry): a flag per entry, in directory order.
std::vector<bool> overlapping_zip_entries(const std::vector<ZipDirectoryEntry>& directory);

// The stored name as UTF-8: its bytes when they are valid UTF-8, otherwise read as code page 437.
std::string zip_name_text(const ZipDirectoryEntry& entry);

// Where an entry's data starts, read from its local header (whose name and extra lengths may differ
// from the central header's); checked to leave the compressed size inside the file.
Result<std::uint64_t> zip_data_offset(const ZipSource& source, const ZipDirectoryEntry& entry);

}  // namespace quennel

namespace quennel {

// The data of one stored or deflated entry (zlib's raw inflate), read from the source in blocks:
// never more than the entry's stated size, its CRC-32 checked at the end.
class ZipEntryData {
public:
    // Whether this reader takes the entry's method (stored or deflated).
    static bool readable(const ZipDirectoryEntry& entry) { return entry.method == 0 || entry.method == 8; }
    // The entry must be readable() and not encrypted.
    static Result<std::unique_ptr<ZipEntryData>> open(const ZipSource& source, const ZipDirectoryEntry& entry);
    ~ZipEntryData();
    ZipEntryData(const ZipEntryData&) = delete;
    ZipEntryData& operator=(const ZipEntryData&) = delete;

    // The next bytes (0 at the end). Data longer or shorter than the stated size gives
    // archive_texts::size_disagrees and size_disagreed().
    Result<std::size_t> read(std::span<char> out);
    bool size_disagreed() const { return size_disagreed_; }

private:
    ZipEntryData(const ZipSource& source, const ZipDirectoryEntry& entry, std::uint64_t data_at);
    Error disagreement();
    Result<std::size_t> finish();

    const ZipSource& source_;
    std::uint64_t size_;
    std::uint32_t expected_crc_;
    bool deflated_;
    std::uint64_t next_in_;          // where the next compressed block is read
    std::uint64_t compressed_left_;  // bytes not read yet
    std::uint64_t produced_ = 0;
    std::uint32_t crc_ = 0;
    bool ended_ = false;
    bool size_disagreed_ = false;
    std::unique_ptr<char[]> input_;
    struct Inflater;
    std::unique_ptr<Inflater> inflater_;
};

}  // namespace quennel
