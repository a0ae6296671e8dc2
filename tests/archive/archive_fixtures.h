// Archives made for the tests by the real tools: Python's zipfile for ZIP files whose names and
// modes are chosen byte for byte, zip for encrypted entries, 7zz for 7z files.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace quennel::test {

// Runs the program to its end; the test fails when it does not exit with 0. Its standard output.
std::string run_archive_tool(const std::vector<std::string>& argv);

struct ZipFixtureEntry {
    std::string name;  // stored as given (UTF-8 flag set by Python for non-ASCII names)
    std::string content;
    unsigned mode = 0;            // Unix mode for the upper external attributes; 0: none
    int method = 8;               // 0 stored, 8 deflated, 12 bzip2, 14 lzma; 6 (imploded): stored data marked so
    unsigned dos_attributes = 0;  // the low external attributes of an entry made on MS-DOS; 0: none
};

// A ZIP file with exactly these entries, in this order, each dated 2020-06-01 12:30:00.
void make_zip(const std::filesystem::path& zip, const std::vector<ZipFixtureEntry>& entries);

// A ZIP of three files whose middle one is encrypted (password "pw").
void make_zip_with_encrypted_middle(const std::filesystem::path& zip, const std::filesystem::path& work);

// A 7z of the folder's contents (7zz a); extra switches such as "-ms=on", "-ppw", "-mhe=on".
void make_7z(const std::filesystem::path& archive, const std::filesystem::path& folder, const std::vector<std::string>& switches = {});

}  // namespace quennel::test
