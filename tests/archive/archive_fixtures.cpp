/*
 * Builds test archives by running Python's zipfile, zip and 7zz as outside programs. Each maker
 * composes an argument list and passes it to run_archive_tool, which records a failed run as a
 * test failure; the makers return nothing, so a caller learns of trouble only from that record or
 * a later read.
 */
#include "archive/archive_fixtures.h"

#include <gtest/gtest.h>

#include "platform/process.h"
#include "support/temp_dir.h"

namespace quennel::test {

// Both checks are non-fatal: a command that cannot be run gives an empty string, while one that
// exits with another code still returns what it printed.
std::string run_archive_tool(const std::vector<std::string>& argv) {
    Result<CommandOutput> output = run_command(argv, CommandOptions{.time_limit = std::chrono::seconds(60)}, no_cancel);
    if (!output) {
        ADD_FAILURE() << argv[0] << ": " << output.error();
        return {};
    }
    EXPECT_EQ(exit_code_of(output->wait_status), 0) << argv[0] << ": " << output->err;
    return output->out;
}

namespace {

// The loop variable is unsigned so that bytes from 0x80 up do not index below the table: 0xc3
// gives 12 and 3, hence "c3".
std::string hex(const std::string& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (const unsigned char c : bytes) {
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    }
    return out;
}

}  // namespace

// zipfile cannot write method 6, so such an entry is written as stored and its header offset
// remembered. After closing, the script walks the central directory (46 fixed bytes plus name,
// extra and comment per record) and sets the method to 6 in both headers. When mode and
// dos_attributes are both nonzero, the later DOS assignment wins.
void make_zip(const std::filesystem::path& zip, const std::vector<ZipFixtureEntry>& entries) {
    // Names and contents travel as hex so that any byte reaches the archive.
    std::string script =
        "import struct, sys, zipfile\n"
        "z = zipfile.ZipFile(sys.argv[1], 'w')\n"
        "args = sys.argv[2:]\n"
        "imploded = set()\n"
        "for i in range(0, len(args), 5):\n"
        "    name = bytes.fromhex(args[i]).decode('utf-8')\n"
        "    info = zipfile.ZipInfo(name, (2020, 6, 1, 12, 30, 0))\n"
        "    method = int(args[i + 3])\n"
        "    info.compress_type = 0 if method == 6 else method\n"
        "    mode = int(args[i + 2])\n"
        "    if mode: info.external_attr = mode << 16; info.create_system = 3\n"
        "    dos = int(args[i + 4])\n"
        "    if dos: info.external_attr = dos; info.create_system = 0\n"
        "    z.writestr(info, bytes.fromhex(args[i + 1]))\n"
        "    if method == 6: imploded.add(info.header_offset)\n"
        "z.close()\n"
        "b = bytearray(open(sys.argv[1], 'rb').read())\n"
        "at = b.rfind(b'PK\\x05\\x06')\n"
        "count, size, start = struct.unpack_from('<HII', b, at + 10)\n"
        "for _ in range(count):\n"
        "    lengths = struct.unpack_from('<HHH', b, start + 28)\n"
        "    local = struct.unpack_from('<I', b, start + 42)[0]\n"
        "    if local in imploded: struct.pack_into('<H', b, start + 10, 6); struct.pack_into('<H', b, local + 8, 6)\n"
        "    start += 46 + sum(lengths)\n"
        "open(sys.argv[1], 'wb').write(b)\n";
    // After "-c" the zip path is sys.argv[1], so entries start at sys.argv[2].
    std::vector<std::string> argv{"/usr/bin/python3", "-c", script, zip.string()};
    // Five arguments per entry, in the order the script reads them; a new field also changes its
    // step of 5.
    for (const ZipFixtureEntry& entry : entries) {
        argv.push_back(hex(entry.name));
        argv.push_back(hex(entry.content));
        argv.push_back(std::to_string(entry.mode));
        argv.push_back(std::to_string(entry.method));
        argv.push_back(std::to_string(entry.dos_attributes));
    }
    run_archive_tool(argv);
}

// The password applies to a whole zip run, so three runs append one file each, which also fixes
// the order. The archive path is made absolute because the shell changes folder first.
void make_zip_with_encrypted_middle(const std::filesystem::path& zip, const std::filesystem::path& work) {
    std::filesystem::create_directories(work);
    write_file(work / "first.txt", "first\n");
    write_file(work / "secret.txt", "secret\n");
    write_file(work / "third.txt", "third\n");
    const std::string zip_text = std::filesystem::absolute(zip).string();
    run_archive_tool({"/bin/sh", "-c", "cd \"$1\" && zip -q \"$2\" first.txt && zip -q -P pw \"$2\" secret.txt && zip -q \"$2\" third.txt", "sh",
                      work.string(), zip_text});
}

// The second "sh" fills $0 and the folder is $1; after the shift, "$@" holds the switches, the
// archive and ".". Adding "." from inside the folder stores names relative to it, such as
// docs/a.txt.
void make_7z(const std::filesystem::path& archive, const std::filesystem::path& folder, const std::vector<std::string>& switches) {
    std::vector<std::string> argv{"/bin/sh", "-c", "cd \"$1\" && shift && 7zz a -bd -y \"$@\" >/dev/null", "sh", folder.string()};
    for (const std::string& s : switches) argv.push_back(s);
    argv.push_back(std::filesystem::absolute(archive).string());
    argv.push_back(".");
    run_archive_tool(argv);
}

}  // namespace quennel::test
