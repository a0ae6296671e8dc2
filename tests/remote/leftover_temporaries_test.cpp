#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "remote/leftover_temporaries.h"
#include "support/temp_dir.h"

namespace quennel::test {
namespace {

TEST(LeftoverTemporaries, RecordsReadBackAndHostileLinesAreDropped) {
    const std::vector<LeftoverTemporary> records{
        {Protocol::Ftp, "127.0.0.1", 2121, "tester", "/.big.bin.quennel-part-2b7d65a3c2f6c005"},
        {Protocol::WebDav, "h\tost\n", 443, "a b", "/d i r/.x y.quennel-part-0000000000000001"},
    };
    const std::string text = format_leftover_temporaries(records);
    EXPECT_EQ(parse_leftover_temporaries(text), records);

    const auto hex = [](std::string_view s) {
        std::string out;
        for (const char c : s) {
            static constexpr char digits[] = "0123456789abcdef";
            out += digits[static_cast<unsigned char>(c) >> 4];
            out += digits[static_cast<unsigned char>(c) & 15];
        }
        return out;
    };
    const auto line = [&](std::string_view protocol, std::string_view port, std::string_view path) {
        return hex(protocol) + ' ' + hex("h") + ' ' + hex(port) + ' ' + hex("u") + ' ' + hex(path) + '\n';
    };
    struct Case {
        const char* name;
        std::string line;
    };
    const std::vector<Case> hostile{
        {"not a temporary", line("ftp", "21", "/home/user/report.txt")},
        {"a relative path", line("ftp", "21", ".a.quennel-part-1")},
        {"a folder part in the name", line("ftp", "21", "/x/../.a.quennel-part-1")},
        {"an unknown protocol", line("gopher", "21", "/.a.quennel-part-1")},
        {"a port out of range", line("ftp", "70000", "/.a.quennel-part-1")},
        {"odd hex", "abc " + line("ftp", "21", "/.a.quennel-part-1")},
        {"four fields", hex("ftp") + ' ' + hex("h") + ' ' + hex("21") + ' ' + hex("/.a.quennel-part-1") + '\n'},
    };
    for (const Case& c : hostile) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parse_leftover_temporaries(c.line + text), records);
    }
}

}  // namespace
}  // namespace quennel::test
