/*
 * Checks how a ZIP's central directory is read from memory, both when it is sound and when single
 * fields are damaged. SetUp builds one small archive on disk, loads it into a string and works out
 * where its end record and its directory begin. Tests that need another layout patch a copy of
 * that string at those offsets with put16 and put32. read_bytes then parses the directory, and
 * stored_data follows an entry through its local header to its bytes. Error texts are compared
 * whole, so a reworded message fails here too.
 */
#include "archive/zip_directory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>

#include "archive/archive_fixtures.h"
#include "archive/archive_names.h"
#include "archive/archive_reader.h"
#include "support/local_paths.h"
#include "support/temp_dir.h"

namespace quennel::test {
namespace {

std::string slurp(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

std::uint32_t get32(const std::string& b, std::size_t at) {
    std::uint32_t v = 0;
    // ZIP fields are little-endian, so the loop starts at the highest byte: 78 56 34 12 builds up
    // 0x12, 0x1234, 0x123456, 0x12345678. The cast to unsigned char keeps a byte such as 0xF0 from
    // being sign-extended over the bytes already gathered.
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b[at + static_cast<std::size_t>(i)]);
    return v;
}
void put16(std::string& b, std::size_t at, std::uint32_t v) {
    b[at] = static_cast<char>(v & 0xFF);
    b[at + 1] = static_cast<char>((v >> 8) & 0xFF);
}
// Overwrites four bytes in place, low half first: 0x7FFFFFFF is stored as FF FF FF 7F. The string
// does not grow, so at + 3 must lie inside it.
void put32(std::string& b, std::size_t at, std::uint32_t v) {
    put16(b, at, v & 0xFFFF);
    put16(b, at + 2, v >> 16);
}

Result<std::vector<ZipDirectoryEntry>> read_bytes(const std::string& bytes) {
    // The span only points into the caller's string, and the source is a temporary that lives
    // until the call returns.
    return read_zip_directory(ZipMemorySource(std::span<const char>(bytes.data(), bytes.size())), TaskContext::outside_services());
}

// The data of an entry as stored (the fixtures' entries below are stored, not compressed).
std::string stored_data(const std::string& bytes, const ZipDirectoryEntry& entry) {
    const ZipMemorySource source(std::span<const char>(bytes.data(), bytes.size()));
    Result<std::uint64_t> at = zip_data_offset(source, entry);
    // A failure comes back as text with this prefix, so one EXPECT_EQ can check either the data or
    // the error.
    if (!at) return "error: " + at.error();
    return bytes.substr(static_cast<std::size_t>(*at), static_cast<std::size_t>(entry.compressed_size));
}

class ZipDirectory : public ::testing::Test {
protected:
    void SetUp() override {
        // The tests pick entries by position, so this order matters: a file without a mode, a file
        // with mode 0100640 in a folder, then the folder itself.
        make_zip(dir_ / "two.zip", {{"first.txt", "one", 0, 0}, {"sub/second.txt", "second", 0100640, 0}, {"sub/", "", 040755, 0}});
        bytes_ = slurp(dir_ / "two.zip");
        // An end record has 22 fixed bytes and then its comment, so without one it starts 22 bytes
        // before the end of the file. Its field at offset 16 is the start of the directory.
        end_ = bytes_.size() - 22;  // no comment
        central_ = get32(bytes_, end_ + 16);
    }
    TempDir dir_;
    std::string bytes_;
    std::size_t end_ = 0;
    std::size_t central_ = 0;
};

TEST_F(ZipDirectory, ReadsEveryCentralHeaderInOrder) {
    Result<std::vector<ZipDirectoryEntry>> entries = read_bytes(bytes_);
    ASSERT_TRUE(entries.ok()) << entries.error();
    ASSERT_EQ(entries->size(), 3u);
    EXPECT_EQ((*entries)[0].name, "first.txt");
    EXPECT_EQ((*entries)[1].name, "sub/second.txt");
    EXPECT_EQ((*entries)[2].name, "sub/");
    EXPECT_EQ((*entries)[1].size, 6u);
    EXPECT_EQ((*entries)[1].method, 0);
    // For entries made on Unix the upper 16 bits hold the file mode, here the one given in SetUp.
    EXPECT_EQ((*entries)[1].external_attributes >> 16, 0100640u);
    EXPECT_EQ(stored_data(bytes_, (*entries)[0]), "one");
    EXPECT_EQ(stored_data(bytes_, (*entries)[1]), "second");
    // 2020-06-01 12:30:00, read as UTC.
    const std::optional<FileTime> when = file_time_of_dos({(*entries)[0].dos_date, (*entries)[0].dos_time});
    ASSERT_TRUE(when.has_value());
    EXPECT_EQ(*when, file_time_from_unix(1591014600, 0));
}

TEST_F(ZipDirectory, FindsTheArchiveBehindLeadingDataAndBeforeAComment) {
    struct Case {
        const char* what;
        std::string prefix;
        std::string comment;
    };
    // The false signature in the second case is followed by 30 bytes, enough for a whole end
    // record. Read as one, its comment length would be "cc", 0x6363 or 25443, far more than the
    // bytes left.
    for (const Case& c : {Case{"a script before the archive", std::string(300, '#'), ""},
                          Case{"a comment holding an end signature", "", std::string("PK\x05\x06", 4) + std::string(30, 'c')},
                          Case{"both", "#!/bin/sh\n", "note"}}) {
        SCOPED_TRACE(c.what);
        std::string bytes = c.prefix + bytes_;
        // The end record has moved by the length of the prefix, and the comment length sits at its
        // offset 20: for "both", 4 is written at 10 + end_ + 20. The offsets stored in the archive
        // stay as they were, so the reader has to find out the shift itself.
        put16(bytes, c.prefix.size() + end_ + 20, static_cast<std::uint32_t>(c.comment.size()));
        bytes += c.comment;
        Result<std::vector<ZipDirectoryEntry>> entries = read_bytes(bytes);
        ASSERT_TRUE(entries.ok()) << entries.error();
        ASSERT_EQ(entries->size(), 3u);
        EXPECT_EQ(stored_data(bytes, (*entries)[1]), "second");
    }
}

TEST_F(ZipDirectory, Zip64RecordsGiveTheSizesAndOffsets) {
    const auto zip = dir_ / "z64.zip";
    // force_zip64 gives even these few bytes a local header in the ZIP64 form, with an extra field
    // before the data. The second entry is the one checked because its place also depends on the
    // length of the first.
    run_archive_tool({"/usr/bin/python3", "-c",
                      "import zipfile, sys\n"
                      "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_STORED) as z:\n"
                      "    for n, d in (('a.txt', b'alpha'), ('b.txt', b'bravo!')):\n"
                      "        with z.open(n, 'w', force_zip64=True) as f: f.write(d)\n",
                      zip.string()});
    const std::string bytes = slurp(zip);
    Result<std::vector<ZipDirectoryEntry>> entries = read_bytes(bytes);
    ASSERT_TRUE(entries.ok()) << entries.error();
    ASSERT_EQ(entries->size(), 2u);
    EXPECT_EQ((*entries)[1].size, 6u);
    EXPECT_EQ(stored_data(bytes, (*entries)[1]), "bravo!");
}

TEST_F(ZipDirectory, DamagedDirectoriesAreRefused) {
    struct Case {
        const char* what;
        std::function<void(std::string&)> damage;
        const char* error;
    };
    // Local copies, since a lambda cannot capture a member by its name alone.
    const std::size_t end = end_;
    const std::size_t central = central_;
    // Offsets from the end record: 4 is the disk number, 12 the directory's size, 16 its start.
    // From a central header: 20 is the compressed size, 24 the full size, 28 the name length, 42
    // the local header's offset. 0xFFFFFFFF in a size means that the ZIP64 extra field holds the
    // value, so the case of data running too far uses 0xFFFFFF00, which is still a plain size.
    const std::vector<Case> cases = {
        {"no end record", [end](std::string& b) { b[end] = 'X'; }, "invalid Zip archive: Can't find end of central directory"},
        {"shorter than an end record", [](std::string& b) { b.resize(10); }, "invalid Zip archive: Truncated ZIP file"},
        {"the directory cut short", [end](std::string& b) { put32(b, end + 12, get32(b, end + 12) - 10); },
         "invalid Zip archive: Damaged central directory"},
        {"more entries than the directory holds",
         [end](std::string& b) {
             // The counts for this disk and for the whole archive are changed alike, so that they
             // still agree. 60000 headers of at least 46 bytes would need 2,760,000 bytes.
             put16(b, end + 8, 60000);
             put16(b, end + 10, 60000);
         },
         "invalid Zip archive: More entries than the central directory can hold"},
        {"a directory larger than the file", [end](std::string& b) { put32(b, end + 12, 0x7FFFFFFF); },
         "invalid Zip archive: Central directory outside the file"},
        {"a directory offset past its end", [end](std::string& b) { put32(b, end + 16, get32(b, end + 16) + 4); },
         "invalid Zip archive: Central directory outside the file"},
        {"a local header inside the directory", [central](std::string& b) { put32(b, central + 42, static_cast<std::uint32_t>(central)); },
         "invalid Zip archive: Entry outside the file"},
        {"data running into the directory", [central](std::string& b) { put32(b, central + 20, 0xFFFFFF00); },
         "invalid Zip archive: Entry outside the file"},
        {"an all-ones size without ZIP64 field", [central](std::string& b) { put32(b, central + 24, 0xFFFFFFFF); },
         "invalid Zip archive: Missing ZIP64 extra field"},
        {"a name running past the directory", [central](std::string& b) { put16(b, central + 28, 0xFFFF); },
         "invalid Zip archive: Damaged central directory"},
        {"a second volume", [end](std::string& b) { put16(b, end + 4, 1); }, "unsupported Zip archive: Multi-volume ZIP archives"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case damages a fresh copy, so that no error stems from an earlier case.
        std::string bytes = bytes_;
        c.damage(bytes);
        Result<std::vector<ZipDirectoryEntry>> entries = read_bytes(bytes);
        ASSERT_FALSE(entries.ok());
        EXPECT_EQ(entries.error(), c.error);
    }
}

TEST_F(ZipDirectory, DataOffsetChecksTheLocalHeader) {
    // The entries come from the intact bytes; only the local header is damaged afterwards, so the
    // errors below come from zip_data_offset.
    Result<std::vector<ZipDirectoryEntry>> entries = read_bytes(bytes_);
    ASSERT_TRUE(entries.ok()) << entries.error();
    std::string bytes = bytes_;
    const std::size_t local = static_cast<std::size_t>((*entries)[1].local_header_offset);
    bytes[local] = 'X';
    EXPECT_EQ(stored_data(bytes, (*entries)[1]), "error: invalid Zip archive: Bad local file header");
    // Undoes the first damage, as the bad signature would otherwise be reported again.
    bytes = bytes_;
    put16(bytes, local + 28, 0xFFFF);  // an extra field longer than the file
    EXPECT_EQ(stored_data(bytes, (*entries)[1]), "error: invalid Zip archive: Truncated ZIP file data");
}

TEST_F(ZipDirectory, NamesAreUtf8OrCodePage437) {
    // Both spellings must give the same text: C3 A9 is valid UTF-8 and is kept, while a lone 82 is
    // not and is converted from the code page.
    ZipDirectoryEntry entry;
    entry.name = "caf\xc3\xa9";
    EXPECT_EQ(zip_name_text(entry), "caf\xc3\xa9");
    entry.name = "caf\x82";  // é in code page 437
    EXPECT_EQ(zip_name_text(entry), "caf\xc3\xa9");
}

TEST_F(ZipDirectory, IndexOfATabTakesItsTimesAsUtcAndLeavesNoPartialIndex) {
    Result<std::vector<ArchiveEntry>> index = read_archive_index(local((dir_ / "two.zip").string()), TaskContext::outside_services());
    ASSERT_TRUE(index.ok()) << index.error();
    ASSERT_EQ(index->size(), 3u);
    EXPECT_TRUE((*index)[2].is_dir);
    // The index drops the trailing slash of "sub/" and keeps the fact in is_dir.
    EXPECT_EQ((*index)[2].path, "sub");
    ASSERT_TRUE((*index)[0].modified.has_value());
    EXPECT_EQ(*(*index)[0].modified, file_time_from_unix(1591014600, 0));
    // A damaged second header fails the whole opening.
    std::string bytes = bytes_;
    // 46 is the fixed length of a central header and 9 that of "first.txt". The sum holds only
    // while the first header has no extra field and no comment.
    const std::size_t second = central_ + 46 + 9;  // after the first header and its name
    bytes[second] = 'X';
    Result<std::vector<ArchiveEntry>> damaged =
        read_archive_index_of(std::span<const char>(bytes.data(), bytes.size()), ArchiveFormat::Zip, TaskContext::outside_services());
    ASSERT_FALSE(damaged.ok());
    EXPECT_EQ(damaged.error(), "invalid Zip archive: Damaged central directory");
}

}  // namespace
}  // namespace quennel::test
