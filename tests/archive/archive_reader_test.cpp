/*
 * Checks listing and reading of ZIP and 7z archives made on the spot in each test's own temporary
 * folder. The usual path is to build an archive with the fixture makers, patch its bytes with a
 * short Python script where a malformed one is needed, then call read_archive_index for the
 * entries or read_archive_entry for one entry's content. Failures are checked through the result's
 * error text. One test also drives ArchiveWalk in a forked child, so that a walk that ends its
 * process shows up as a wait status and the test run goes on.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "app/scoped_language.h"
#include "archive/archive_fixtures.h"
#include "archive/archive_reader.h"
#include "archive/archive_texts.h"
#include "support/local_paths.h"
#include "support/temp_dir.h"

namespace quennel::test {
namespace {

// Folds the folder flag into the text, so one vector comparison checks path, kind and order
// together: a folder "dir" reads "dir|dir".
std::vector<std::string> names_of(const std::vector<ArchiveEntry>& entries) {
    std::vector<std::string> names;
    for (const ArchiveEntry& e : entries) names.push_back(e.path + (e.is_dir ? "|dir" : ""));
    return names;
}

// Eight entries go in and seven come out, as "/" has nothing left. "a/../../x.txt" is listed
// unresolved, so a listed path may still climb above the archive's root.
TEST(ArchiveReader, ZipIndexKeepsOrderAndNormalisesStoredNames) {
    TempDir dir;
    const auto zip = dir / "odd.zip";
    make_zip(zip, {{"a/b/c.txt", "abc"},
                   {"dir\\", ""},
                   {"/abs/x.txt", "x"},
                   {"/", ""},
                   {"win\\sub\\y.txt", "y"},
                   {"a/../../x.txt", "escape"},
                   {"link", "target.txt", 0120777},
                   {"caf\xc3\xa9.txt", "utf-8", 0, 0}});
    Result<std::vector<ArchiveEntry>> index = read_archive_index(local(zip.string()), TaskContext::outside_services());
    ASSERT_TRUE(index.ok()) << index.error();
    // A name made only of separators is left out; "\" becomes "/", outer separators go.
    EXPECT_EQ(names_of(*index),
              (std::vector<std::string>{"a/b/c.txt", "dir|dir", "abs/x.txt", "win/sub/y.txt", "a/../../x.txt", "link", "caf\xc3\xa9.txt"}));
    // Entry 0 is a/b/c.txt, whose content "abc" is 3 bytes.
    EXPECT_EQ((*index)[0].size, 3u);
    ASSERT_TRUE((*index)[0].modified.has_value());
    // The first ten characters are the date, day first; the time of day is not compared.
    EXPECT_EQ(format_modified_time(*(*index)[0].modified).substr(0, 10), "01/06/2020");
}

TEST(ArchiveReader, ZipMethodsAreRead) {
    TempDir dir;
    const std::string text(50'000, 'q');
    struct Case {
        int method;
        const char* name;
    };
    // Each method gets its own archive, and the trace names the method when a check fails.
    for (const Case c : {Case{0, "stored"}, Case{8, "deflate"}, Case{12, "bzip2"}, Case{14, "lzma"}}) {
        SCOPED_TRACE(c.name);
        const auto zip = dir / (std::string(c.name) + ".zip");
        make_zip(zip, {{"t.txt", text, 0, c.method}});
        Result<std::string> read = read_archive_entry(local(zip.string()), "t.txt", TaskContext::outside_services());
        ASSERT_TRUE(read.ok()) << read.error();
        EXPECT_EQ(*read, text);
    }
    // Zstandard (method 93), written by hand: local header, data, central directory.
    const auto zst = dir / "zstd.zip";
    // The zstd program compresses the data and struct packs the three records around it. Both
    // headers carry the same checksum and sizes; the entry starts at offset 0, and the end record
    // gives len(body) as the place of the central directory.
    run_archive_tool(
        {"/usr/bin/python3", "-c",
         "import struct, zlib, subprocess, sys\n"
         "data = b'zstd payload ' * 1000\n"
         "comp = subprocess.run(['zstd', '-q', '-c'], input=data, capture_output=True, check=True).stdout\n"
         "name = b'z.txt'; crc = zlib.crc32(data)\n"
         "lh = struct.pack('<IHHHHHIIIHH', 0x04034b50, 63, 0, 93, 0, 0x21, crc, len(comp), len(data), len(name), 0) + name\n"
         "cd = struct.pack('<IHHHHHHIIIHHHHHII', 0x02014b50, 63, 63, 0, 93, 0, 0x21, crc, len(comp), len(data), len(name), 0, 0, 0, 0, 0, 0) + name\n"
         "body = lh + comp\n"
         "open(sys.argv[1], 'wb').write(body + cd + struct.pack('<IHHHHIIH', 0x06054b50, 0, 0, 1, 1, len(cd), len(body), 0))\n",
         zst.string()});
    Result<std::string> read = read_archive_entry(local(zst.string()), "z.txt", TaskContext::outside_services());
    ASSERT_TRUE(read.ok()) << read.error();
    // The payload "zstd payload " is 13 bytes, repeated 1000 times.
    EXPECT_EQ(read->size(), 13'000u);
}

// The names a walk reads ("|dir" after a folder's, an error as "error: …"), one a line, in a child
// whose errno reads ENOMEM at each step, as a failed allocation leaves it; and how the child ended.
struct ChildWalk {
    // When no child could be started, this holds "pipe failed" or "fork failed" instead.
    std::string names;
    // As waitpid gives it, to be read with WIFEXITED and WEXITSTATUS; the -1 of a failed start
    // does not count as a normal exit.
    int status = 0;
};

// The child gathers the whole list and sends it in one write after the walk. If the process ends
// midway, nothing arrives: names stays empty and only status tells what happened.
ChildWalk walk_in_child_after_enomem(const LocalPath& path) {
    int pipe_ends[2];
    if (::pipe(pipe_ends) != 0) return {"pipe failed", -1};
    const pid_t child = ::fork();
    if (child < 0) return {"fork failed", -1};
    if (child == 0) {
        ::close(pipe_ends[0]);
        std::string out;
        // A failed open skips the loop below, and its error line is still sent.
        Result<std::unique_ptr<ArchiveWalk>> walk = ArchiveWalk::open_file(path, ArchiveFormat::Zip);
        if (!walk) out += "error: " + walk.error() + "\n";
        while (walk) {
            // Set anew before each step, since the library calls and string work in between may
            // change errno.
            errno = ENOMEM;
            Result<std::optional<WalkEntry>> next = (*walk)->next();
            if (!next) out += "error: " + next.error() + "\n";
            // Stops after an error as well as at the end of the archive, which is a good result
            // holding no entry.
            if (!next || !*next) break;
            out += (**next).stored_name + ((**next).type == WalkEntryType::Folder ? "|dir" : "") + "\n";
        }
        // A short write counts as failure and exits with 2. Leaving through _exit keeps the child
        // from running the exit handlers and flushing the output buffers it inherited from the
        // test program.
        const bool sent = ::write(pipe_ends[1], out.data(), out.size()) == static_cast<ssize_t>(out.size());
        ::_exit(sent ? 0 : 2);
    }
    ::close(pipe_ends[1]);
    // The parent has closed its own write end by now; otherwise the read loop would never see end
    // of file. Reading to the end before waitpid matters too: a list larger than the pipe's buffer
    // would leave the child blocked in write while the parent waits for it.
    ChildWalk result;
    char block[4096];
    for (ssize_t got; (got = ::read(pipe_ends[0], block, sizeof block)) > 0;) result.names.append(block, static_cast<std::size_t>(got));
    ::close(pipe_ends[0]);
    ::waitpid(child, &result.status, 0);
    return result;
}

// libarchive ends the process when a name does not convert while errno reads ENOMEM, and a name
// whose last character is cut short (here code page 437's "ß", 0xE1, a UTF-8 lead byte) fails
// without setting errno: what an earlier failure left in errno decided.
TEST(ArchiveReader, ZipNameThatDoesNotConvertIsReadWhateverErrnoHolds) {
    TempDir dir;
    const auto zip = dir / "cp437.zip";
    // "@" stands in for one byte, so swapping it for 0xE1 keeps every length and offset valid. The
    // checksum covers only the content, which the replacement does not touch.
    make_zip(zip, {{"Fu@", "data", 0, 0}});
    // The name in code page 437, without the UTF-8 flag, in both headers.
    run_archive_tool({"/usr/bin/python3", "-c",
                      "import sys\n"
                      "b = open(sys.argv[1], 'rb').read()\n"
                      "open(sys.argv[1], 'wb').write(b.replace(b'Fu@', b'Fu\\xe1'))\n",
                      zip.string()});
    const ChildWalk walked = walk_in_child_after_enomem(local(zip.string()));
    // A process ended by a signal, as abort does, fails the WIFEXITED half.
    EXPECT_TRUE(WIFEXITED(walked.status) && WEXITSTATUS(walked.status) == 0) << "the walk's process ended with wait status " << walked.status;
    EXPECT_EQ(walked.names, "Fu\xc3\x9f\n");
    // The same name is then read through the index in this process, with errno left as it happens
    // to be.
    Result<std::vector<ArchiveEntry>> index = read_archive_index(local(zip.string()), TaskContext::outside_services());
    ASSERT_TRUE(index.ok()) << index.error();
    EXPECT_EQ(names_of(*index), (std::vector<std::string>{"Fu\xc3\x9f"}));
}

// One encrypted entry makes the whole listing fail, though the other two are plain. Reading by
// name is refused only for the encrypted entry: third.txt, stored after it, still reads.
TEST(ArchiveReader, EncryptedZipEntryRefusesBrowsingAndReading) {
    TempDir dir;
    const auto zip = dir / "enc.zip";
    make_zip_with_encrypted_middle(zip, dir / "work");
    Result<std::vector<ArchiveEntry>> index = read_archive_index(local(zip.string()), TaskContext::outside_services());
    ASSERT_FALSE(index.ok());
    EXPECT_EQ(index.error(), "unsupported Zip archive: Password required to decrypt file");
    EXPECT_EQ(read_archive_entry(local(zip.string()), "secret.txt", TaskContext::outside_services()).error(),
              "unsupported Zip archive: Password required to decrypt file");
    // The others read.
    EXPECT_EQ(*read_archive_entry(local(zip.string()), "third.txt", TaskContext::outside_services()), "third\n");
}

// Listing and reading have separate expectations because "-ppw" alone encrypts the contents and
// leaves the names readable, while "-mhe=on" encrypts the header too, so even the listing fails.
TEST(ArchiveReader, SevenZipSolidEmptyAndEncrypted) {
    TempDir dir;
    write_file(dir / "src/docs/a.txt", std::string(10'000, 'a'));
    write_file(dir / "src/docs/b.txt", "bee");
    write_file(dir / "src/empty.txt", "");
    // A folder without files is listed only if the archive stores an entry for the folder itself.
    std::filesystem::create_directories(dir / "src/hollow");
    struct Case {
        const char* name;
        std::vector<std::string> switches;
        bool index_ok;
        bool data_ok;
    };
    for (const Case& c : {Case{"solid", {"-ms=on", "-m0=lzma2"}, true, true}, Case{"ppmd", {"-m0=PPMd"}, true, true},
                          Case{"bcj", {"-mf=BCJ", "-m0=lzma"}, true, true}, Case{"delta", {"-mf=Delta:4", "-m0=lzma"}, true, true},
                          Case{"data-encrypted", {"-ppw"}, true, false}, Case{"header-encrypted", {"-ppw", "-mhe=on"}, false, false}}) {
        SCOPED_TRACE(c.name);
        const auto archive = dir / (std::string(c.name) + ".7z");
        make_7z(archive, dir / "src", c.switches);
        Result<std::vector<ArchiveEntry>> index = read_archive_index(local(archive.string()), TaskContext::outside_services());
        // An unexpected listing result ends the whole test here, so the remaining cases do not
        // run.
        ASSERT_EQ(index.ok(), c.index_ok) << (index.ok() ? "" : index.error());
        if (index.ok()) {
            std::vector<std::string> names = names_of(*index);
            // Sorted because the order 7zz stores is not under test. "/" sorts before "|", so
            // docs/a.txt and docs/b.txt come before docs|dir.
            std::sort(names.begin(), names.end());
            EXPECT_EQ(names, (std::vector<std::string>{"docs/a.txt", "docs/b.txt", "docs|dir", "empty.txt", "hollow|dir"}));
        }
        Result<std::string> read = read_archive_entry(local(archive.string()), "docs/a.txt", TaskContext::outside_services());
        EXPECT_EQ(read.ok(), c.data_ok) << (read.ok() ? "" : read.error());
        if (read.ok()) {
            EXPECT_EQ(*read, std::string(10'000, 'a'));
        }
        // An empty file must read as a success with empty text, not as an error. It is asked for
        // only where the data is readable, since the result is dereferenced unchecked.
        if (c.data_ok) {
            EXPECT_EQ(*read_archive_entry(local(archive.string()), "empty.txt", TaskContext::outside_services()), "");
        }
    }
    // An empty 7z.
    std::filesystem::create_directories(dir / "nothing");
    // No file name matches the pattern -x!*, so the shell passes it on unchanged and 7zz excludes
    // everything.
    run_archive_tool({"/bin/sh", "-c", "cd \"$1\" && 7zz a -bd empty.7z -x!* . >/dev/null", "sh", dir.str()});
    // If 7zz exits with 0 but writes no archive, the check is skipped.
    if (std::filesystem::exists(dir / "empty.7z")) {
        Result<std::vector<ArchiveEntry>> empty = read_archive_index(local((dir / "empty.7z").string()), TaskContext::outside_services());
        ASSERT_TRUE(empty.ok()) << empty.error();
        EXPECT_TRUE(empty->empty());
    }
}

// The texts are compared word for word, so the language is pinned for the whole test.
TEST(ArchiveReader, FailuresGiveClearTexts) {
    ScopedLanguage english(true);
    TempDir dir;
    write_file(dir / "junk.zip", "this is not a zip file at all");
    write_file(dir / "notes.tar", "x");
    // Deflated, 4096 equal bytes take far less than 1000, so the cap tested at the end has to
    // count unpacked bytes.
    make_zip(dir / "ok.zip", {{"big.bin", std::string(4096, 'z')}});
    EXPECT_FALSE(read_archive_index(local((dir / "junk.zip").string()), TaskContext::outside_services()).ok());
    EXPECT_FALSE(read_archive_index(local((dir / "missing.zip").string()), TaskContext::outside_services()).ok());
    // Listing and reading refuse the same file with different texts; the reading one below is
    // shorter.
    EXPECT_EQ(read_archive_index(local((dir / "notes.tar").string()), TaskContext::outside_services()).error(),
              "Unsupported archive format for browsing (zip or 7z only).");
    EXPECT_EQ(read_archive_entry(local((dir / "ok.zip").string()), "nope", TaskContext::outside_services()).error(),
              "specified file not found in archive");
    EXPECT_EQ(read_archive_entry(local((dir / "notes.tar").string()), "x", TaskContext::outside_services()).error(),
              "Unsupported archive format.");
    // A 7z whose header names far more bytes than the file holds (found by the fuzz target, whose
    // first byte picks the format): libarchive reserves that size before it reads, then fails.
    const std::string named_past_end = read_file(std::string(QUENNEL_SOURCE_DIR) + "/fuzz/corpus/archive_index/7z-header-larger-than-file");
    // Dropping the first byte puts the 7z data at offset 0. An empty corpus file would make substr
    // throw.
    write_file(dir / "past-end.7z", named_past_end.substr(1));
    const Result<std::vector<ArchiveEntry>> past_end =
        read_archive_index(local((dir / "past-end.7z").string()), TaskContext::outside_services());
    ASSERT_FALSE(past_end.ok());
    EXPECT_FALSE(past_end.error().empty());
    // Reading into memory is capped.
    const Result<std::string> capped = read_archive_entry(local((dir / "ok.zip").string()), "big.bin", TaskContext::outside_services(), 1000);
    ASSERT_FALSE(capped.ok());
    // The 4096 bytes exceed the cap of 1000, and the read fails instead of returning a cut-off
    // content.
    EXPECT_NE(capped.error().find("too large"), std::string::npos) << capped.error();
}

TEST(ArchiveReader, StatedSizeSmallerThanDataStopsTheRead) {
    ScopedLanguage english(true);  // the disagreement is told in the interface's language
    // A stored entry whose headers claim 4 bytes for 4096 bytes of data.
    TempDir dir;
    const auto zip = dir / "liar.zip";
    // Method 0 stores the data unpacked, so the compressed size stays 4096 when only the
    // uncompressed size is patched.
    make_zip(zip, {{"liar.bin", std::string(4096, 'L'), 0, 0}});
    // The only entry's local header starts at offset 0, so its size field is at 22. The content is
    // all "L", so the first match of the central directory's signature is the real one.
    run_archive_tool({"/usr/bin/python3", "-c",
                      "import sys, struct\n"
                      "b = bytearray(open(sys.argv[1], 'rb').read())\n"
                      "struct.pack_into('<I', b, 22, 4)\n"  // local header: uncompressed size
                      "cd = b.find(b'PK\\x01\\x02')\n"
                      "struct.pack_into('<I', b, cd + 24, 4)\n"  // central directory: uncompressed size
                      "open(sys.argv[1], 'wb').write(b)\n",
                      zip.string()});
    // Neither the 4 claimed bytes nor all 4096 may come back as a success.
    Result<std::string> read = read_archive_entry(local(zip.string()), "liar.bin", TaskContext::outside_services());
    ASSERT_FALSE(read.ok());
    EXPECT_NE(read.error().find("size"), std::string::npos) << read.error();
}

}  // namespace
}  // namespace quennel::test
