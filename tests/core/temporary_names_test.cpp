/*
 * Hidden temporary file names are built here by the naming functions and read back by the parser,
 * to show that the two agree on one format. A made name holds the original name, a marker telling
 * the kind, and a tag whose last field is unique to that name; numbered step names have a fixed
 * prefix and a number instead. The first test covers names that must be accepted, including older
 * forms, and the limits on length. The second lists names that come close to the format and must
 * be refused, so that a user's own file is not taken for a temporary.
 */
#include "core/temporary_names.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace quennel::test {
namespace {

// One row's expected parse result. The defaults stand for what a name does not carry: a transfer
// name has no process id, so its row leaves pid at 0, the start time unset and the scope empty.
struct Expected {
    Expected(TemporaryKind k, std::string n, long p = 0, std::optional<std::uint64_t> start = std::nullopt, std::string s = {})
        : kind(k), name(std::move(n)), pid(p), start_time(start), scope(std::move(s)) {}
    TemporaryKind kind;
    std::string name;
    long pid;
    std::optional<std::uint64_t> start_time;
    std::string scope;
};

// Compares each parsed part except the unique one, which differs from call to call and so is only
// required to be present. A name that fails to parse ends this helper alone, because ASSERT_TRUE
// returns from the function it stands in; the caller's loop goes on with the next row.
void expect_parts(const std::string& made, const Expected& e) {
    SCOPED_TRACE(made);
    const std::optional<TemporaryNameParts> parts = parse_temporary_name(made);
    ASSERT_TRUE(parts);
    EXPECT_EQ(parts->kind, e.kind);
    EXPECT_EQ(parts->name, e.name);
    EXPECT_EQ(parts->pid, e.pid);
    EXPECT_EQ(parts->start_time, e.start_time);
    EXPECT_EQ(parts->scope, e.scope);
    EXPECT_FALSE(parts->unique.empty());
}

TEST(TemporaryNames, MadeNamesAndThoseOfEarlierVersionsParseBack) {
    const long pid = ::getpid();
    const std::string scope = "0123456789abcdef";
    // The long tag is process id, start time and scope joined by hyphens, so it must parse back as
    // 4242, 987654 and the 16 hex digits.
    const std::string tag = "4242-987654-" + scope;
    struct Case {
        std::string name;
        Expected expected;
    };
    // The prefix function leaves the unique part to its caller, here "17". The path row drops the
    // six characters of "shots/" because the parser takes a bare entry name. In the rows with two
    // markers the last one decides the kind, and the earlier one stays in the name.
    const std::vector<Case> cases{
        {transfer_temporary_name("big.bin"), {TemporaryKind::Transfer, "big.bin"}},
        {transfer_temporary_name("a b-c.d"), {TemporaryKind::Transfer, "a b-c.d"}},
        {temporary_name(TemporaryKind::Replacement, "notes.txt", std::to_string(pid)), {TemporaryKind::Replacement, "notes.txt", pid}},
        {temporary_name(TemporaryKind::Backup, "notes.txt", std::to_string(pid)), {TemporaryKind::Backup, "notes.txt", pid}},
        {temporary_name(TemporaryKind::Replacement, "config.json", tag), {TemporaryKind::Replacement, "config.json", 4242, 987654, scope}},
        {temporary_name_prefix(TemporaryKind::Replacement, "big", tag, 20) + "17", {TemporaryKind::Replacement, "big", 4242, 987654, scope}},
        {temporary_path_beside("shots/frame.png").substr(6), {TemporaryKind::Replacement, "frame.png", pid}},
        // A file whose own name looks like a temporary keeps it in the name part.
        {temporary_name(TemporaryKind::Replacement, "x.quennel-part-0123456789abcdef", "7"),
         {TemporaryKind::Replacement, "x.quennel-part-0123456789abcdef", 7}},
        {transfer_temporary_name("y.quennel-tmp-1-2"), {TemporaryKind::Transfer, "y.quennel-tmp-1-2"}},
        // Earlier forms: a copy named by its pid and number, a transfer's shorter random part.
        {".big.quennel-tmp-1-2", {TemporaryKind::Replacement, "big", 1}},
        {".big.bin.quennel-part-1a2b3c", {TemporaryKind::Transfer, "big.bin"}},
        {numbered_temporary_name(TemporaryKind::RenameStep, 12), {TemporaryKind::RenameStep, ""}},
        {numbered_temporary_name(TemporaryKind::UndoStep, 0), {TemporaryKind::UndoStep, ""}},
    };
    for (const Case& c : cases) expect_parts(c.name, c.expected);

    EXPECT_EQ(numbered_temporary_name(TemporaryKind::RenameStep, 3), ".quennel_tmp_3");
    EXPECT_EQ(numbered_temporary_name(TemporaryKind::UndoStep, 3), ".quennel_undo_tmp_3");
    // Searching backwards from position 0 can match only at the start, so this is a prefix check
    // that leaves the unique ending open.
    EXPECT_EQ(temporary_path_beside("shots/frame.png").rfind("shots/.frame.png.quennel-tmp-" + std::to_string(pid) + "-", 0), 0u);
    EXPECT_NE(random_hex_digits(16), random_hex_digits(16));
    // The argument counts digits, not bytes: seven digits are three and a half bytes.
    EXPECT_EQ(random_hex_digits(7).size(), 7u);

    // Within a folder entry, cut between characters.
    std::string long_name;
    while (long_name.size() < 300) long_name += "\xC3\xA9";
    // The name is 150 two-byte characters, 300 bytes, so it has to be shortened to fit the
    // 255-byte limit with its marker and tag. The cut name can't equal the original, so only the
    // kind is compared.
    for (const TemporaryKind kind : {TemporaryKind::Replacement, TemporaryKind::Backup}) {
        const std::string made = temporary_name(kind, long_name, tag);
        EXPECT_LE(made.size(), 255u);
        // A lead byte 0xC3 directly before the marker's dot would mean that the cut fell inside a
        // character.
        EXPECT_EQ(made.find("\xC3."), std::string::npos);
        ASSERT_TRUE(parse_temporary_name(made));
        EXPECT_EQ(parse_temporary_name(made)->kind, kind);
    }
}

TEST(TemporaryNames, NamesNoWriterMadeAreNotTaken) {
    // Accepted tags have two fields (process id, unique) or four (process id, start time, scope,
    // unique), which is why three or five fields fail. The scope must be exactly 16 lowercase hex
    // digits; one row has 15.
    for (const std::string name : {
             "report.txt",
             "report.quennel-tmp.txt",
             ".report.quennel-tmp.txt",
             "report.quennel-tmp-1-2",          // not hidden
             ".quennel-tmp-1-2",                // no name before the marker
             ".quennel-part-0123456789abcdef",  // the earliest extraction form, never recorded
             ".a.quennel-tmp-x-2",              // no process id
             ".a.quennel-tmp-0-2",              // process 0
             ".a.quennel-tmp-1234567890-2",     // no pid is that long
             ".a.quennel-tmp-1-",               // nothing unique
             ".a.quennel-tmp-1-2-3",            // three fields
             ".a.quennel-tmp-1-2-0123456789abcdef-4-5",
             ".a.quennel-tmp-1-2-0123456789ABCDEF-4",  // a scope no run has
             ".a.quennel-tmp-1-2-0123456789abcde-4",
             ".a.quennel-tmp-1-x-0123456789abcdef-4",
             ".a.quennel-tmp-1-2.txt",
             ".a.quennel-tmp-1-ABCDEF",
             ".a.quennel-backup-1",
             ".a.quennel-part-",
             ".a.quennel-part-xyz",
             ".a.quennel-part-0123456789abcdef.txt",
             ".a.quennel-part-0123456789abcdef0123456789",
             "a.quennel-part-0123456789abcdef",
             ".a.quennel-part-1-2",
             ".quennel-part-123-4.zip",
             ".quennel_tmp_",
             ".quennel_tmp_x",
             ".quennel_tmp_1.txt",
             "quennel_tmp_1",
             ".quennel_undo_tmp_",
             ".quennel_undo_tmp_-1",
         }) {
        EXPECT_FALSE(parse_temporary_name(name)) << name;
    }
}

}  // namespace
}  // namespace quennel::test
