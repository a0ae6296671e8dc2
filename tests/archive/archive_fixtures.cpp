#include "archive/archive_fixtures.h"

#include <gtest/gtest.h>

#include "platform/process.h"
#include "support/temp_dir.h"

namespace quennel::test {

std::string run_archive_tool(const std::vector<std::string>& argv) {
    Result<CommandOutput> output = run_command(argv, CommandOptions{.time_limit = std::chrono::seconds(60)});
    if (!output) {
        ADD_FAILURE() << argv[0] << ": " << output.error();
        return {};
    }
    EXPECT_EQ(exit_code_of(output->wait_status), 0) << argv[0] << ": " << output->err;
    return output->out;
}

namespace {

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

void make_zip(const std::filesystem::path& zip, const std::vector<ZipFixtureEntry>& entries) {
    // Names and contents travel as hex so that any byte reaches the archive.
    std::string script =
        "import sys, zipfile\n"
        "z = zipfile.ZipFile(sys.argv[1], 'w')\n"
        "args = sys.argv[2:]\n"
        "for i in range(0, len(args), 4):\n"
        "    name = bytes.fromhex(args[i]).decode('utf-8')\n"
        "    info = zipfile.ZipInfo(name, (2020, 6, 1, 12, 30, 0))\n"
        "    info.compress_type = int(args[i + 3])\n"
        "    mode = int(args[i + 2])\n"
        "    if mode: info.external_attr = mode << 16; info.create_system = 3\n"
        "    z.writestr(info, bytes.fromhex(args[i + 1]))\n"
        "z.close()\n";
    std::vector<std::string> argv{"/usr/bin/python3", "-c", script, zip.string()};
    for (const ZipFixtureEntry& entry : entries) {
        argv.push_back(hex(entry.name));
        argv.push_back(hex(entry.content));
        argv.push_back(std::to_string(entry.mode));
        argv.push_back(std::to_string(entry.method));
    }
    run_archive_tool(argv);
}

void make_zip_with_encrypted_middle(const std::filesystem::path& zip, const std::filesystem::path& work) {
    std::filesystem::create_directories(work);
    write_file(work / "first.txt", "first\n");
    write_file(work / "secret.txt", "secret\n");
    write_file(work / "third.txt", "third\n");
    const std::string zip_text = std::filesystem::absolute(zip).string();
    run_archive_tool({"/bin/sh", "-c", "cd \"$1\" && zip -q \"$2\" first.txt && zip -q -P pw \"$2\" secret.txt && zip -q \"$2\" third.txt", "sh",
              work.string(), zip_text});
}

void make_7z(const std::filesystem::path& archive, const std::filesystem::path& folder, const std::vector<std::string>& switches) {
    std::vector<std::string> argv{"/bin/sh", "-c", "cd \"$1\" && shift && 7zz a -bd -y \"$@\" >/dev/null", "sh", folder.string()};
    for (const std::string& s : switches) argv.push_back(s);
    argv.push_back(std::filesystem::absolute(archive).string());
    argv.push_back(".");
    run_archive_tool(argv);
}

}  // namespace quennel::test
