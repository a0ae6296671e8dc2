// The central directory of a ZIP file, read without looking at any entry's data: the end record
// (and the ZIP64 end record its locator points to), then every central header in order. Every
// offset, size and count is checked against the bytes really there, so a hostile file gives an error
// text, never a read past its end or an allocation its size does not justify.
#pragma once

#include <cstdint>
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
Result<std::vector<ZipDirectoryEntry>> read_zip_directory(const ZipSource& source, const TaskContext& task = {});

// The stored name as UTF-8: its bytes when they are valid UTF-8, otherwise read as code page 437.
std::string zip_name_text(const ZipDirectoryEntry& entry);

// Where an entry's data starts, read from its local header (whose name and extra lengths may differ
// from the central header's); checked to leave the compressed size inside the file.
Result<std::uint64_t> zip_data_offset(const ZipSource& source, const ZipDirectoryEntry& entry);

}  // namespace quennel
