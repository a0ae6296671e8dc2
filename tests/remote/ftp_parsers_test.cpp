/*
 * Checks the text parsers beneath the FTP backend without a network: directory listings, control
 * replies, command lines, passive addresses and the answers to FEAT, MLST, MDTM and SIZE. Input is
 * given as literal strings and the result compared field by field, mostly from tables of cases.
 * Times without a year depend on a "now" that the tests pass in, so results do not change with the
 * day they run. Replies go through FtpReplyReader, which is fed bytes and then asked for complete
 * replies until it has none.
 */
#include <gtest/gtest.h>

#include "core/format.h"
#include "remote/ftp_listing.h"
#include "remote/ftp_reply.h"

namespace quennel::test {
namespace {

// 2024-06-15 12:00:00 UTC.
constexpr std::int64_t june_2024 = 1718452800;

// Builds expected times independently of the parsers. utc(2024, 1, 2, 12, 34) is 19724 days *
// 86400 + 45240 = 1704198840.
std::int64_t utc(std::int64_t y, unsigned mo, unsigned d, unsigned h = 0, unsigned mi = 0) {
    return days_from_civil(y, mo, d) * 86400 + h * 3600 + mi * 60;
}

// Covers the Unix ls form and the DOS form. A line with an unusable date still yields its entry,
// only without a time; a line with an unusable size, no name or an unsupported type yields
// nothing.
TEST(RemoteFtpList, LinesOfBothForms) {
    struct Case {
        const char* line;
        // When false, the fields after it are placeholders and are not compared.
        bool parsed;
        const char* name;
        std::uint64_t size;
        FtpEntryType type;
        std::int64_t time;  // -1: none
    };
    // With now at 15 June 12:00, "Jun 16 08:00" is 20 hours ahead and stays in 2024, while "Dec 31
    // 23:59" falls back to 2023. The huge size is 2^64, one more than fits, and is held at
    // UINT64_MAX. In the DOS form 99 means 1999 and 21 means 2021, 12:00 AM is hour 0, 12:34PM is
    // hour 12, and commas in a size are skipped. Names keep inner and trailing spaces.
    const Case cases[] = {
        {"-rw-r--r--   1 ann  staff   1234 Jan 02 12:34 notes.txt", true, "notes.txt", 1234, FtpEntryType::File, utc(2024, 1, 2, 12, 34)},
        {"drwxr-xr-x 2 ann staff 4096 Mar  5  2019 Old Photos", true, "Old Photos", 4096, FtpEntryType::Folder, utc(2019, 3, 5)},
        {"lrwxrwxrwx 1 ann staff 7 Jun 14 09:00 latest -> releases/v2", true, "latest", 7, FtpEntryType::Link, utc(2024, 6, 14, 9)},
        // A date without a year more than a day ahead belongs to the year before.
        {"-rw-r--r-- 1 a b 1 Dec 31 23:59 late", true, "late", 1, FtpEntryType::File, utc(2023, 12, 31, 23, 59)},
        {"-rw-r--r-- 1 a b 1 Jun 16 08:00 tomorrow", true, "tomorrow", 1, FtpEntryType::File, utc(2024, 6, 16, 8)},
        {"-rwsr-sr-T+ 1 a b 9 jun 01 2020 acl", true, "acl", 9, FtpEntryType::File, utc(2020, 6, 1)},
        {"-rw-r--r-- 1 a b 18446744073709551616 Jan 01 2020 huge", true, "huge", UINT64_MAX, FtpEntryType::File, utc(2020, 1, 1)},
        {"-rw-r--r-- 1 a b 5 Foo 01 2020 odd month", true, "odd month", 5, FtpEntryType::File, -1},
        // A day the month does not have: the line without a time, never another day.
        {"-rw-r--r-- 1 a b 5 Feb 30 2020 no such day", true, "no such day", 5, FtpEntryType::File, -1},
        {"-rw-r--r-- 1 a b 5 Feb 29 2020 leap day", true, "leap day", 5, FtpEntryType::File, utc(2020, 2, 29)},
        {"04-31-21  10:00AM 5 april.txt", true, "april.txt", 5, FtpEntryType::File, -1},
        {"-rw-r--r-- 1 a b 5 Jan 01 12:00 name with  two  spaces ", true, "name with  two  spaces ", 5, FtpEntryType::File, utc(2024, 1, 1, 12)},
        {"01-02-24  12:34PM       <DIR>          Projects", true, "Projects", 0, FtpEntryType::Folder, utc(2024, 1, 2, 12, 34)},
        {"11-30-99  01:05AM              1,234,567 report.doc", true, "report.doc", 1234567, FtpEntryType::File, utc(1999, 11, 30, 1, 5)},
        {"06-01-21 12:00 AM 17 midnight.txt", true, "midnight.txt", 17, FtpEntryType::File, utc(2021, 6, 1, 0)},
        {"total 42", false, "", 0, FtpEntryType::File, -1},
        {"crw-rw---- 1 root tty 4, 1 Jan 01 12:00 tty1", false, "", 0, FtpEntryType::File, -1},
        {"-rw-r--r-- 1 a b x Jan 01 12:00 bad size", false, "", 0, FtpEntryType::File, -1},
        {"-rw-r--r-- 1 a b 5 Jan 01 12:00", false, "", 0, FtpEntryType::File, -1},
        {"01-02-24  12:34XM  <DIR> no", false, "", 0, FtpEntryType::File, -1},
        {"", false, "", 0, FtpEntryType::File, -1},
    };
    for (const Case& c : cases) {
        const std::optional<FtpListLine> got = parse_ftp_list_line(c.line, june_2024);
        ASSERT_EQ(got.has_value(), c.parsed) << c.line;
        // The assertion above has already matched this against c.parsed, so an empty result here
        // is an expected one.
        if (!got) continue;
        EXPECT_EQ(got->name, c.name) << c.line;
        EXPECT_EQ(got->size, c.size) << c.line;
        EXPECT_EQ(got->type, c.type) << c.line;
        // -1 can stand for "no time" because the real times in the table are all after 1970.
        if (c.time < 0) {
            EXPECT_FALSE(got->modified) << c.line;
        } else {
            ASSERT_TRUE(got->modified) << c.line;
            EXPECT_EQ(unix_seconds_of(*got->modified), c.time) << c.line;
        }
    }
}

// Choosing the year and checking the day have to work together: 29 February does not exist in
// 2025, so the parser must settle on 2024 instead of dropping the time or moving to 1 March.
TEST(RemoteFtpList, ADateWithoutAYearIsADayThatExists) {
    // 1 January 2025: 29 February without a year can only be last year's.
    constexpr std::int64_t january_2025 = 1735689600;
    const auto leap = parse_ftp_list_line("-rw-r--r-- 1 a b 5 Feb 29 10:00 leap", january_2025);
    ASSERT_TRUE(leap && leap->modified);
    EXPECT_EQ(unix_seconds_of(*leap->modified), utc(2024, 2, 29, 10));
    // No year has this day, so the entry stays and only its time is missing.
    const auto none = parse_ftp_list_line("-rw-r--r-- 1 a b 5 Feb 30 10:00 none", january_2025);
    ASSERT_TRUE(none);
    EXPECT_FALSE(none->modified);
}

TEST(RemoteFtpList, AWholeListingKeepsServerOrderAndLeavesOutDotsTotalsAndBlanks) {
    // Nine lines, of which five are entries. Line ends are mixed on purpose: CRLF, a bare LF, and
    // none at all after the last line.
    const std::string data =
        "total 12\r\n"
        "drwxr-xr-x 2 a b 4096 Jan 01 12:00 .\r\n"
        "drwxr-xr-x 2 a b 4096 Jan 01 12:00 ..\r\n"
        "\r\n"
        "-rw-r--r-- 1 a b 3 Jan 01 12:00 zeta\n"
        "lrwxrwxrwx 1 a b 3 Jan 01 12:00 to-dir -> /srv\r\n"
        "drwxr-xr-x 2 a b 4096 Jan 01 12:00 alpha\r\n"
        "-rw-r--r-- 1 a b 3 Jan 01 12:00 caf\xc3\xa9 \xff latin\r\n"
        "-rw-r--r-- 1 a b 3 Jan 01 12:00 last-no-newline";
    const std::vector<RemoteEntry> entries = parse_ftp_listing(data, june_2024);
    ASSERT_EQ(entries.size(), 5u);
    // "zeta" comes before "alpha", as in the input: the parser does not sort.
    EXPECT_EQ(entries[0].name, "zeta");
    EXPECT_EQ(entries[1].name, "to-dir");
    EXPECT_FALSE(entries[1].is_dir);  // a link is never a folder
    EXPECT_TRUE(entries[1].is_link);
    EXPECT_FALSE(entries[0].is_link);
    EXPECT_EQ(entries[2].name, "alpha");
    EXPECT_TRUE(entries[2].is_dir);
    EXPECT_EQ(entries[3].name, "caf\xc3\xa9 \xff latin");  // the server's bytes, sent back as they came
    EXPECT_EQ(entries[4].name, "last-no-newline");
}

TEST(RemoteFtpList, UnsafeNamesReachTheCallerToBeRefused) {
    // Names that would leave the folder are parsed as they are; the backend drops and reports them.
    const std::string data =
        "-rw-r--r-- 1 a b 3 Jan 01 12:00 ../x\r\n"
        "-rw-r--r-- 1 a b 3 Jan 01 12:00 a/b\r\n"
        "-rw-r--r-- 1 a b 3 Jan 01 12:00  \r\n"
        "-rw-r--r-- 1 a b 3 Jan 01 12:00 a\rb\r\n";
    // Runs the two stages in sequence. A CR inside a line is part of the name, since only the line
    // end is cut off. The line that has nothing but spaces after its time gives an empty name,
    // whereas one that stops right after the time is not parsed at all.
    const SafeListing safe = keep_safe_entries(parse_ftp_listing(data, june_2024));
    EXPECT_TRUE(safe.entries.empty());
    EXPECT_EQ(safe.dropped, (std::vector<std::string>{"../x", "a/b", "", "a\rb"}));
}

// Takes replies until the reader has no complete one left. An empty answer can mean "more bytes
// needed" or "stream invalid", so callers who care must ask invalid() afterwards.
std::vector<FtpReply> read_all(FtpReplyReader& reader) {
    std::vector<FtpReply> out;
    while (std::optional<FtpReply> r = reader.next()) out.push_back(std::move(*r));
    return out;
}

TEST(RemoteFtpReply, SingleAndMultiLineRepliesHoweverTheBytesAreSplit) {
    // Four replies. A multi-line reply ends only at a line that starts with its code and a space,
    // so "230-230 ..." and the indented " 230 ..." are content. One line ends in a bare LF, and
    // the last reply has a code without text.
    const std::string stream =
        "220 Welcome\r\n"
        "230-Line one\r\n"
        "230-230 is not the end\r\n"
        " 230 nor is this\r\n"
        "230 Done\r\n"
        "227 Entering Passive Mode (127,0,0,1,4,1)\n"
        "550\r\n";
    // Pieces of one byte split each CRLF and each code; the last size feeds the whole stream at
    // once.
    for (std::size_t piece : {std::size_t{1}, std::size_t{2}, std::size_t{7}, stream.size()}) {
        FtpReplyReader reader;
        std::vector<FtpReply> replies;
        for (std::size_t pos = 0; pos < stream.size(); pos += piece) {
            // substr shortens the last piece by itself when fewer bytes remain.
            reader.feed(std::string_view(stream).substr(pos, piece));
            for (FtpReply& r : read_all(reader)) replies.push_back(std::move(r));
        }
        ASSERT_EQ(replies.size(), 4u) << piece;
        EXPECT_EQ(replies[0].code, 220);
        EXPECT_EQ(replies[0].text, "Welcome");
        EXPECT_EQ(replies[1].code, 230);
        EXPECT_EQ(replies[1].text, "Line one\n230-230 is not the end\n 230 nor is this\n230 Done");
        EXPECT_EQ(replies[2].code, 227);
        EXPECT_EQ(replies[3].code, 550);
        EXPECT_EQ(replies[3].text, "");
        EXPECT_FALSE(reader.invalid());
        // Nothing may be left over, or it would be put in front of the next reply.
        EXPECT_EQ(reader.pending_bytes(), 0u);
    }
    // The prefix that the backend tests look for when a server refuses a command.
    EXPECT_EQ(ftp_invalid_response_text(FtpReply{451, "Local error"}), "Invalid response: [451] Local error");
}

TEST(RemoteFtpReply, BrokenSyntaxAndEndlessRepliesMakeTheStreamInvalid) {
    // A reply needs exactly three digits, the first from 1 to 5, followed by a space, a hyphen or
    // the line end. Each of these breaks that rule, and the reader must report it rather than wait
    // for more.
    for (const char* bad : {"hello\r\n", "22 short\r\n", "2200 four digits\r\n", "020 zero\r\n", "620 six\r\n", "abc def\r\n"}) {
        FtpReplyReader reader;
        reader.feed(bad);
        EXPECT_FALSE(reader.next()) << bad;
        EXPECT_TRUE(reader.invalid()) << bad;
    }
    FtpReplyReader endless;
    endless.feed("220-start\r\n");
    std::string more;
    for (int i = 0; i < 2000; ++i) more += "220-and more and more and more and more and more and more and more and more\r\n";
    // Stops as soon as the reader gives up. The count of 20 ends the test even if it never does.
    for (int i = 0; i < 20 && !endless.invalid(); ++i) {
        endless.feed(more);
        EXPECT_FALSE(endless.next());
    }
    EXPECT_TRUE(endless.invalid());
    FtpReplyReader no_line_end;
    // The limit also holds for a single line that has not ended: this one is max_reply_bytes + 14
    // bytes long with its "220 ".
    no_line_end.feed("220 " + std::string(FtpReplyReader::max_reply_bytes + 10, 'x'));
    EXPECT_FALSE(no_line_end.next());
    EXPECT_TRUE(no_line_end.invalid());
}

TEST(RemoteFtpReply, CommandLinesNeverCarryALineBreak) {
    EXPECT_EQ(*ftp_command_line("LIST", "/a b/c"), "LIST /a b/c\r\n");
    // An empty argument still gets its space, while nullopt means a command without an argument
    // and gets none.
    EXPECT_EQ(*ftp_command_line("PASS", ""), "PASS \r\n");
    EXPECT_EQ(*ftp_command_line("PASV", std::nullopt), "PASV\r\n");
    // The length 3 is given for the last one because a view made from a plain C string would stop
    // at the NUL and hold only "x". A NUL is refused with the same message as a line break.
    for (std::string_view bad : {std::string_view("/a\nDELE /b"), std::string_view("/a\r"), std::string_view("x\0y", 3)}) {
        const Result<std::string> refused = ftp_command_line("RETR", bad);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error(), "Connection error: FTP command must not contain CR or LF");
    }
}

TEST(RemoteFtpReply, PassiveAddresses) {
    const Result<PassiveAddress> plain = parse_pasv_reply("Entering Passive Mode (10,1,2,3,195,80).");
    ASSERT_TRUE(plain);
    // The port is sent as two bytes, high one first: 195 * 256 + 80 = 50000. Below, 4 * 256 + 1 =
    // 1025.
    EXPECT_EQ(plain->port, 195 * 256 + 80);
    EXPECT_EQ(plain->host[0], 10);
    const Result<PassiveAddress> bare = parse_pasv_reply("=127,0,0,1,4,1");
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->port, 1025);
    // No numbers, five instead of six, a value above 255, port 0, an empty field, and a number far
    // too large for a byte.
    for (const char* bad : {"Entering Passive Mode", "(1,2,3,4,5)", "(1,2,3,4,5,256)", "(1,2,3,4,0,0)", "(1,2,3,4,,5)", "(99999,2,3,4,5,6)"}) {
        const Result<PassiveAddress> refused = parse_pasv_reply(bad);
        ASSERT_FALSE(refused) << bad;
        EXPECT_EQ(refused.error().rfind("Invalid address: ", 0), 0u) << bad;
    }
    // The character after the parenthesis is the delimiter, so "!" works as well as "|".
    EXPECT_EQ(*parse_epsv_reply("Entering Extended Passive Mode (|||6446|)"), 6446);
    EXPECT_EQ(*parse_epsv_reply("ok (!!!21!)"), 21);
    // Refused are port 0, a port above 65535, a missing delimiter at the front or the end, and a
    // digit as delimiter: "(1116441)" would otherwise read as port 644 between ones.
    for (const char* bad : {"(|||0|)", "(|||70000|)", "(||6446|)", "(1116441)", "(|||6446", "none"}) EXPECT_FALSE(parse_epsv_reply(bad)) << bad;
}

TEST(RemoteFtpOneItem, FeatMlstSizeAndMdtmReplies) {
    // Feature names count only on lines that begin with a space, in upper or lower case. The
    // heading and the closing lines are ignored, even when they contain the same words.
    const FtpFeatures all = parse_ftp_features("Features:\n MDTM\n mlst type*;size*;modify*;\n SIZE\n UTF8\nEnd");
    EXPECT_TRUE(all.mlst && all.size && all.mdtm);
    const FtpFeatures none = parse_ftp_features("MLST SIZE MDTM named in the heading only\nEND\nMLST");
    EXPECT_FALSE(none.mlst || none.size || none.mdtm);

    struct Case {
        const char* text;
        bool parsed;
        FtpEntryType type;
        std::uint64_t size;
        std::int64_t modified;  // -1: none
    };
    // Fact names and values are read without regard to case, and a fraction of a second is
    // dropped. A size or time that cannot be read leaves 0 or no time but keeps the entry. The
    // type is the one fact that must be there; without it, without the leading space or without
    // the closing ";" nothing is returned.
    const Case cases[] = {
        {"Listing /a\n type=file;size=5;modify=20240102030405; /a\nEnd", true, FtpEntryType::File, 5, 1704164645},
        {"x\n Type=DIR;Modify=20240102030405.123; /d\nEnd", true, FtpEntryType::Folder, 0, 1704164645},
        {"x\n type=cdir;unique=801U1; /", true, FtpEntryType::Folder, 0, -1},
        {"x\n type=OS.unix=slink:/t;size=3; /l\nEnd", true, FtpEntryType::Link, 3, -1},
        {"x\n type=file;size=12x;modify=2024; /a b; c", true, FtpEntryType::File, 0, -1},  // facts that do not read
        {"x\n type=file;modify=20241302030405; /a", true, FtpEntryType::File, 0, -1},      // month 13
        {"x\n type=file;modify=20240431000000; /a", true, FtpEntryType::File, 0, -1},      // 31 April
        {"x\n size=5;modify=20240102030405; /a\nEnd", false, FtpEntryType::File, 0, -1},   // no type
        {"x\ntype=file; /a", false, FtpEntryType::File, 0, -1},                            // no leading space
        {"x\n type=file /a", false, FtpEntryType::File, 0, -1},                            // no ";" after a fact
        {"Listing only", false, FtpEntryType::File, 0, -1},
    };
    for (const Case& c : cases) {
        const std::optional<FtpFacts> facts = parse_mlst_reply(c.text);
        ASSERT_EQ(facts.has_value(), c.parsed) << c.text;
        if (!facts) continue;
        EXPECT_EQ(facts->type, c.type) << c.text;
        EXPECT_EQ(facts->size, c.size) << c.text;
        // Turns a missing time into -1 so that one comparison covers both kinds of row.
        EXPECT_EQ(facts->modified ? unix_seconds_of(*facts->modified) : -1, c.modified) << c.text;
    }

    // Blanks around the digits are accepted.
    EXPECT_EQ(unix_seconds_of(*parse_mdtm_reply(" 20240102030405 ")), 1704164645);
    EXPECT_EQ(unix_seconds_of(*parse_mdtm_reply("20240229120000")), utc(2024, 2, 29, 12));
    // A leap second is the first second of the next minute.
    EXPECT_EQ(unix_seconds_of(*parse_mdtm_reply("20231231235960")), utc(2024, 1, 1));
    // A date that does not exist is refused, not moved into the next month.
    for (const char* bad : {"2024010203040", "20240102030460x", "2024-01-02", "", "20240231000000", "20230229000000", "20240631000000",
                            "20240100000000", "20240102240000", "20240102236000", "20240102235961"}) {
        // Among these are 13 digits instead of 14, a trailing letter, 31 February, 29 February in
        // a year that is not a leap year, day 0, hour 24, minute 60 and second 61.
        EXPECT_FALSE(parse_mdtm_reply(bad)) << bad;
    }
    EXPECT_EQ(parse_size_reply("7"), 7u);
    // The whole reply must be digits. A number too large for 64 bits is refused here, whereas a
    // listing line holds such a size at the maximum.
    for (const char* bad : {"7 bytes", "", "-1", "123456789012345678901"}) EXPECT_FALSE(parse_size_reply(bad)) << bad;
}

}  // namespace
}  // namespace quennel::test
