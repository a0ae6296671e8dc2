// Batch rename: the new names and their conflicts from the rules, and the pieces they are made of.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "app/scoped_language.h"
#include "support/local_paths.h"
#include "support/temp_dir.h"
#include "tools/batch_rename.h"
#include "tools/search_regex.h"

namespace quennel::test {
namespace {

namespace fs = std::filesystem;

// Checks the batch rename tool from its small text functions up to whole rule sets on real
// folders. The first two tests call the splitting, replacing, letter case and numbering functions
// directly. The others build a BatchRenameState from item paths, write rules into its fields and
// let compute_batch_rename refill the preview, whose rows carry the new name and the reason of a
// conflict. A new state already has a preview, but a changed rule shows only after the next
// compute. The last tests cover names on disk that change between computes, and the list of
// renames taken from the preview.
TEST(BatchRenameParts, StemsAndExtensions) {
    struct Case {
        const char* name;
        bool folder;
        const char* stem;
        // No value means that the name has no extension; an empty one means that it ends in a dot.
        // "notes." gives the stem "notes" and an empty extension, so the dot is not lost.
        std::optional<std::string> extension;
    };
    // Only the last dot splits a file name, and a dot at its start does not. A folder's name is
    // all stem, so "Tax.2024" has no extension "2024".
    const Case cases[] = {
        {"archive.tar.gz", false, "archive.tar", "gz"}, {".gitignore", false, ".gitignore", std::nullopt},
        {"Makefile", false, "Makefile", std::nullopt},  {"notes.", false, "notes", ""},
        {"Tax.2024", true, "Tax.2024", std::nullopt},   {"a.TXT", false, "a", "TXT"},
    };
    for (const Case& c : cases) {
        const NameParts parts = split_name(c.name, c.folder);
        EXPECT_EQ(parts.stem, c.stem) << c.name;
        EXPECT_EQ(parts.extension, c.extension) << c.name;
    }
}

TEST(BatchRenameParts, ReplacementsCaseChangesAndNumbers) {
    // Regular expressions, with "$" references.
    struct RegexCase {
        const char* pattern;
        const char* replacement;
        const char* text;
        const char* result;
        bool caseless = false;
    };
    // An unbraced reference takes in as many name characters as follow, so "$1a" asks for a group
    // "1a". An unclosed "${" stays as text. Patterns that can match nothing also match at the end:
    // "x*" on "abc" matches at 0, 1, 2 and 3. "a*" on "baaac" matches empty before b, then "aaa",
    // then at the end; an empty match right after "aaa" does not count, or the result would be
    // "-b--c-".
    const RegexCase regex_cases[] = {
        {"(\\d+)", "[$1]", "img12", "img[12]"},
        {"(?<year>\\d{4})-(\\d+)", "${2}_$year", "2024-07", "07_2024"},
        {"(\\d)", "$1a", "x1", "x"},         // the group named "1a" does not exist
        {"(a)|(b)", "<$2>", "ab", "<><b>"},  // a group that did not take part gives nothing
        {"a", "$$", "banana", "b$n$n$"},
        {"a", "${", "ab", "${b"},
        {"x*", "-", "abc", "-a-b-c-"},
        {"a*", "-", "baaac", "-b-c-"},
        {"A", "b", "aAa", "bbb", true},
        {"\xC3\xA9", "e", "caf\xC3\xA9\xC3\xA9", "cafee"},
    };
    for (const RegexCase& c : regex_cases) {
        const std::optional<Regex> regex = Regex::compile(c.pattern, RegexOptions{c.caseless, false});
        // Must stop the test here, because the optional is dereferenced two lines on.
        ASSERT_TRUE(regex) << c.pattern;
        RegexScratch scratch;
        EXPECT_EQ(regex_replace_all(*regex, scratch, c.text, c.replacement), c.result) << c.pattern << " on " << c.text;
    }
    // Plain text.
    EXPECT_EQ(plain_replace_all("AaA", "a", "b", false), "bbb");
    // The last argument asks for exact case: the two capitals stay, where the call above replaced
    // all three letters.
    EXPECT_EQ(plain_replace_all("AaA", "a", "b", true), "AbA");
    // Matches do not overlap: the search goes on after the replaced text, so four letters hold two
    // pairs, not three.
    EXPECT_EQ(plain_replace_all("aaaa", "aa", "b", true), "bb");
    // The literal is cut in two because a hex escape takes in every hex digit after it: "\x9F"
    // followed directly by "e" would be read as one escape.
    EXPECT_EQ(plain_replace_all("Stra\xC3\x9F"
                                "e",
                                "STRA\xC3\x9F", "x", false),
              "xe");
    // The two bytes of İ become three when lower-cased, so a position in the lower-cased text is
    // not one in the original. The match has to cover exactly the one original character, leaving
    // "stanbul" whole.
    EXPECT_EQ(plain_replace_all("\xC4\xB0stanbul", "i\xCC\x87", "I", false), "Istanbul");  // İ lower-cases to two characters
    // Letter case.
    EXPECT_EQ(change_case("hello world-foo_bar 2nd", CaseMode::Title), "Hello World-Foo_Bar 2nd");
    EXPECT_EQ(change_case("stra\xC3\x9F"
                          "e",
                          CaseMode::Upper),
              "STRASSE");
    // The last letter becomes CF 82, not the CF 83 used inside a word, so lower-casing depends on
    // the neighbouring letters and cannot go character by character.
    EXPECT_EQ(change_case("\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3", CaseMode::Lower), "\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x82");  // final sigma
    EXPECT_EQ(change_case("MiXeD", CaseMode::Unchanged), "MiXeD");
    // The first character gets its full upper case, here two letters, so the result is "SSa" and
    // not "Ssa".
    EXPECT_EQ(change_case("\xC3\x9F"
                          "a",
                          CaseMode::Title),
              "SSa");
    // Numbers.
    EXPECT_EQ(batch_number(1, 1, 0, 2), "01");
    // The arguments are start, step, index and digits: 9 + 2 * -2 = 5, padded to three digits.
    EXPECT_EQ(batch_number(9, -2, 2, 3), "005");
    // The minus sign counts towards the width, so three places hold "-05". The width is a minimum:
    // 123 below keeps its three digits when two are asked for.
    EXPECT_EQ(batch_number(-5, 0, 0, 3), "-05");
    EXPECT_EQ(batch_number(123, 0, 0, 2), "123");
    // INT64_MAX + 1 * 1 must come out as the smallest value. Signed overflow is undefined in C++,
    // so the sum cannot be a plain signed addition.
    EXPECT_EQ(batch_number(INT64_MAX, 1, 1, 1), "-9223372036854775808");  // wraps
}

class BatchRenamePreview : public ::testing::Test {
protected:
    BatchRenamePreview() {
        // The files really exist because conflicts are looked up on disk: "a.txt" renamed to
        // "b.txt" is a conflict only since "b.txt" is here. GoogleTest builds a new fixture for
        // each test, so files added by one test are written to that test's own dir_.
        for (const char* name : {"a.txt", "b.txt", "img12.png", "a(b.txt", "straße.txt", "readme.txt", "AaA.txt", "archive.tar.gz"}) {
            write_file(dir_ / name, "x");
        }
        // A folder, so that the rules meet a name whose dot starts no extension.
        fs::create_directory(dir_ / "Tax.2024");
    }
    std::string at(const std::string& name) const { return (dir_ / name).string(); }
    // The order of the names is the order of the preview's rows, and so of the numbers given to
    // them.
    BatchRenameState state_for(std::initializer_list<const char*> names) const {
        std::vector<PathString> items;
        for (const char* name : names) items.push_back(at(name));
        return new_batch_rename_state(std::move(items), Side::Left);
    }
    // Puts the conflict mark into the name, so that one list comparison checks both. An empty new
    // name in conflict reads " !".
    static std::vector<std::string> names(const BatchRenameState& state) {
        std::vector<std::string> out;
        for (const RenamePreview& row : state.preview) out.push_back(row.new_name + (row.conflict ? " !" : ""));
        return out;
    }
    TempDir dir_;
};

TEST_F(BatchRenamePreview, TheRulesTable) {
    using Names = std::vector<std::string>;
    struct Case {
        const char* what;
        std::initializer_list<const char*> items;
        // Sets only the fields that differ from a new state's defaults, which the rows below also
        // pin down: numbers start at 01, go up by one and follow the stem.
        std::function<void(BatchRenameState&)> rules;
        Names expected;
    };
    // The rules work on the stem and the extension is put back after them. With a to A, prefix
    // "p_" and suffix "_s", "archive.tar.gz" goes from the stem "archive.tar" to "Archive.tAr",
    // then to "p_Archive.tAr_s.gz". That is also why "^(a|b)$" matches in "a.txt". When two items
    // end up with one name both rows are marked, even the one whose name did not change. The NUL
    // case gives its length, 8, because a C string would end at the NUL.
    const Case cases[] = {
        {"defaults change nothing", {"a.txt", "Tax.2024", "archive.tar.gz"}, [](BatchRenameState&) {}, {"a.txt", "Tax.2024", "archive.tar.gz"}},
        {"numbering after", {"a.txt", "b.txt"}, [](BatchRenameState& s) { s.numbering = true; }, {"a01.txt", "b02.txt"}},
        {"numbering before, counting down",
         {"a.txt", "b.txt", "img12.png"},
         [](BatchRenameState& s) {
             s.numbering = true;
             // Item i gets 9 - 2 * i: 9, 7 and 5, written with three digits.
             s.start = 9;
             s.step = -2;
             s.digits = 3;
             s.position = NumberPosition::Before;
         },
         {"009a.txt", "007b.txt", "005img12.png"}},
        {"title case", {"a.txt"}, [](BatchRenameState& s) { s.case_mode = CaseMode::Title; }, {"A.txt"}},
        {"upper keeps the extension", {"straße.txt"}, [](BatchRenameState& s) { s.case_mode = CaseMode::Upper; }, {"STRASSE.txt"}},
        {"plain without case", {"AaA.txt"}, [](BatchRenameState& s) { s.find = "a", s.replace = "b"; }, {"bbb.txt"}},
        {"groups", {"img12.png"}, [](BatchRenameState& s) { s.find = "(\\d+)", s.replace = "[$1]", s.use_regex = true; }, {"img[12].png"}},
        {"a pattern that does not compile is plain text",
         {"a(b.txt"},
         [](BatchRenameState& s) { s.find = "(", s.replace = "-", s.use_regex = true; },
         {"a-b.txt"}},
        {"prefix, suffix, the stem only",
         {"archive.tar.gz", "Tax.2024"},
         [](BatchRenameState& s) { s.prefix = "p_", s.suffix = "_s", s.find = "a", s.replace = "A", s.case_sensitive = true; },
         {"p_Archive.tAr_s.gz", "p_TAx.2024_s"}},
        {"a plain ? is no wildcard",
         {"a.txt", "b.txt"},
         [](BatchRenameState& s) { s.find = "?", s.replace = "x", s.use_regex = false; },
         {"a.txt", "b.txt"}},
        {"the same new name twice",
         {"a.txt", "b.txt"},
         [](BatchRenameState& s) { s.find = ".", s.replace = "x", s.use_regex = true; },
         {"x.txt !", "x.txt !"}},
        {"another item's unchanged name",
         {"a.txt", "b.txt"},
         [](BatchRenameState& s) { s.find = "b", s.replace = "a", s.case_sensitive = true; },
         {"a.txt !", "a.txt !"}},
        {"a group in braces",
         {"a.txt", "b.txt"},
         [](BatchRenameState& s) { s.find = "^(a|b)$", s.replace = "${1}x", s.use_regex = true; },
         {"ax.txt", "bx.txt"}},
        {"an existing file", {"a.txt"}, [](BatchRenameState& s) { s.find = "a", s.replace = "b"; }, {"b.txt !"}},
        {"no name at all", {"Tax.2024"}, [](BatchRenameState& s) { s.find = ".+", s.replace = "", s.use_regex = true; }, {" !"}},
        {"a path", {"a.txt"}, [](BatchRenameState& s) { s.prefix = "../"; }, {"../a.txt !"}},
        {"a dot", {"Tax.2024"}, [](BatchRenameState& s) { s.find = "Tax.2024", s.replace = "."; }, {". !"}},
        {"dot dot", {"Tax.2024"}, [](BatchRenameState& s) { s.find = "Tax.2024", s.replace = ".."; }, {".. !"}},
        {"a slash", {"a.txt"}, [](BatchRenameState& s) { s.replace = "x/y", s.find = "a"; }, {"x/y.txt !"}},
        {"a NUL", {"a.txt"}, [](BatchRenameState& s) { s.suffix = std::string("\0", 1); }, {std::string("a\0.txt !", 8)}},
    };
    for (const Case& c : cases) {
        BatchRenameState state = state_for(c.items);
        // Only writes fields: the preview keeps the rows of the default rules until the compute
        // below.
        c.rules(state);
        compute_batch_rename(state);
        EXPECT_EQ(names(state), c.expected) << c.what;
    }
}

TEST_F(BatchRenamePreview, EachConflictSaysItsOwnReason) {
    // The last check compares an English sentence, so the language is fixed for the whole test.
    ScopedLanguage english(true);
    struct Case {
        const char* what;
        std::initializer_list<const char*> items;
        std::function<void(BatchRenameState&)> rules;
        RenameConflict reason;
    };
    // The limit is on the whole name, so the stem may have 251 bytes and one more "n" is too many.
    // The lambdas below hold a reference to this string, so it has to be declared before the table
    // and outlive it.
    const std::string longest(255 - 4, 'n');  // with ".txt", 255 bytes
    const Case cases[] = {
        {"255 bytes", {"a.txt"}, [&](BatchRenameState& s) { s.find = "a", s.replace = longest; }, RenameConflict::None},
        {"256 bytes", {"a.txt"}, [&](BatchRenameState& s) { s.find = "a", s.replace = longest + "n"; }, RenameConflict::TooLong},
        {"256 bytes of two-byte characters",
         {"a.txt"},
         [](BatchRenameState& s) {
             s.find = "a";
             // 126 characters of two bytes are 252 bytes, and ".txt" makes 256. That is only 130
             // characters, so a limit counted in characters would let the name pass.
             for (int i = 0; i < 126; ++i) s.replace += "\xC3\xA9";
         },
         RenameConflict::TooLong},
        {"the same new name twice",
         {"a.txt", "b.txt"},
         [](BatchRenameState& s) { s.find = ".", s.replace = "x", s.use_regex = true; },
         RenameConflict::Duplicate},
        {"an existing file", {"a.txt"}, [](BatchRenameState& s) { s.find = "a", s.replace = "b"; }, RenameConflict::Exists},
        {"empty", {"Tax.2024"}, [](BatchRenameState& s) { s.find = ".+", s.replace = "", s.use_regex = true; }, RenameConflict::Empty},
        {"empty twice",
         {"Tax.2024", "a.txt"},
         [](BatchRenameState& s) { s.find = "^.*$", s.replace = "", s.use_regex = true; },
         RenameConflict::Empty},
        {"dot dot", {"Tax.2024"}, [](BatchRenameState& s) { s.find = "Tax.2024", s.replace = ".."; }, RenameConflict::Dots},
        {"a dot", {"Tax.2024"}, [](BatchRenameState& s) { s.find = "Tax.2024", s.replace = "."; }, RenameConflict::Dots},
        {"a slash", {"a.txt"}, [](BatchRenameState& s) { s.replace = "x/y", s.find = "a"; }, RenameConflict::Slash},
        {"a NUL", {"a.txt"}, [](BatchRenameState& s) { s.suffix = std::string("\0", 1); }, RenameConflict::Nul},
    };
    std::set<std::string> texts;
    for (const Case& c : cases) {
        BatchRenameState state = state_for(c.items);
        c.rules(state);
        compute_batch_rename(state);
        // Only the first row is checked, so the item a case is about comes first in its list.
        EXPECT_EQ(state.preview[0].reason, c.reason) << c.what;
        EXPECT_EQ(state.preview[0].conflict, c.reason != RenameConflict::None) << c.what;
        EXPECT_EQ(has_conflict(state.preview), c.reason != RenameConflict::None) << c.what;
        // The set drops equal texts. Ten cases have a conflict, but TooLong, Empty and Dots come
        // twice, which leaves seven reasons; a smaller set would mean that two reasons share a
        // text.
        if (c.reason != RenameConflict::None) texts.insert(std::string(rename_conflict_text(c.reason)));
    }
    EXPECT_EQ(texts.size(), 7u);  // one text per reason
    EXPECT_EQ(rename_conflict_text(RenameConflict::TooLong), "The new name is longer than 255 bytes");
}

// A batch of many items reads its folder once, a folder much larger than the batch is asked name by
// name: both find the same taken names, links (broken ones included) among them.
TEST(BatchRenameTakenNames, LargeBatchesAndLargeFoldersFindTheSameNames) {
    // With the names added below, the folder holds 105 entries in the first round and 5,105 in the
    // second, for the same batch of 100.
    for (const std::size_t extra : {std::size_t{0}, std::size_t{5000}}) {
        TempDir dir;
        std::vector<PathString> items;
        for (int i = 0; i < 100; ++i) {
            char name[16];
            std::snprintf(name, sizeof name, "f%03d.txt", i);
            write_file(dir.path() / name, "x");
            items.push_back((dir.path() / name).string());
        }
        for (std::size_t i = 0; i < extra; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "other%zu", i);
            write_file(dir.path() / name, "");
        }
        write_file(dir.path() / "g005.txt", "taken");
        fs::create_directory(dir.path() / "sub");
        fs::create_directory_symlink(dir.path() / "sub", dir.path() / "g010.txt");
        // The link's target does not exist, so a check that follows links would call the name
        // free. The name is taken all the same.
        fs::create_symlink(dir.path() / "nowhere", dir.path() / "g020.txt");
        // A folder takes a name just as a file does, whatever its extension looks like.
        fs::create_directory(dir.path() / "g030.txt");
        BatchRenameState state = new_batch_rename_state(std::move(items), Side::Left);
        state.find = "f";
        state.replace = "g";
        compute_batch_rename(state);
        // Items were added in number order, so a row's index is its file's number: row 5 is
        // "f005.txt", which becomes the taken "g005.txt".
        std::vector<std::size_t> taken;
        for (std::size_t i = 0; i < state.preview.size(); ++i) {
            if (state.preview[i].reason == RenameConflict::Exists) taken.push_back(i);
        }
        EXPECT_EQ(taken, (std::vector<std::size_t>{5, 10, 20, 30})) << extra << " other names";
    }
}

// The folder's names read by one compute serve the next only while the folder is unchanged: a name
// made, or freed, between two changes of a rule is seen by the second, and each compute's rows are
// the ones a fresh dialog would show.
TEST(BatchRenameTakenNames, ANameMadeOrFreedBetweenTwoComputesIsSeen) {
    TempDir dir;
    std::vector<PathString> items;
    for (int i = 0; i < 100; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "f%03d.txt", i);
        write_file(dir.path() / name, "x");
        items.push_back((dir.path() / name).string());
    }
    // Names are kept from one compute to the next once the folder is a little older than that.
    const auto settle = [] { std::this_thread::sleep_for(std::chrono::milliseconds(150)); };
    // The files were written just now. Without the wait the first compute would keep no names, and
    // the test would not reach the case it is for.
    settle();
    // The items are copied, not moved, because fresh() builds more states from them.
    BatchRenameState state = new_batch_rename_state(items, Side::Left);
    const auto taken = [&] {
        std::vector<std::size_t> found;
        for (std::size_t i = 0; i < state.preview.size(); ++i) {
            if (state.preview[i].reason == RenameConflict::Exists) found.push_back(i);
        }
        return found;
    };
    // Computes the same rules in a new state, which has no names from an earlier compute. It
    // copies only find and replace, so a test step that sets another rule must add it here.
    const auto fresh = [&] {
        BatchRenameState other = new_batch_rename_state(items, Side::Left);
        other.find = state.find;
        other.replace = state.replace;
        compute_batch_rename(other);
        return other.preview;
    };
    state.find = "f";
    state.replace = "g";
    compute_batch_rename(state);
    EXPECT_TRUE(taken().empty());
    // Made after the first compute has read the folder: "f007.txt" would now become a taken name.
    write_file(dir.path() / "g007.txt", "taken");
    // Goes to "h" and back, so that the rule really changes between the computes, as it does when
    // a user types.
    state.replace = "h";
    compute_batch_rename(state);
    state.replace = "g";
    compute_batch_rename(state);
    EXPECT_EQ(taken(), (std::vector<std::size_t>{7}));
    EXPECT_EQ(state.preview, fresh());
    settle();
    // Computes once with the folder at rest, so that "g007.txt" can be among the kept names when
    // it is removed.
    compute_batch_rename(state);
    fs::remove(dir.path() / "g007.txt");
    compute_batch_rename(state);
    EXPECT_TRUE(taken().empty());
    EXPECT_EQ(state.preview, fresh());
}

TEST_F(BatchRenamePreview, WhatApplyHandsOver) {
    BatchRenameState state = state_for({"a.txt", "readme.txt", "Tax.2024"});
    // No compute has been called yet: the new state brings its own preview.
    EXPECT_FALSE(has_conflict(state.preview));
    EXPECT_TRUE(filter_names_to_change(state.preview).empty());  // nothing changes
    state.case_mode = CaseMode::Upper;
    compute_batch_rename(state);
    // A change of letter case alone is a change; the preview keeps its order.
    const auto renames = filter_names_to_change(state.preview);
    // Has to stop the test on a wrong count, since the rows are read by index below.
    ASSERT_EQ(renames.size(), 3u);
    EXPECT_EQ(renames[0], (std::pair<PathString, std::string>{at("a.txt"), "A.txt"}));
    EXPECT_EQ(renames[2], (std::pair<PathString, std::string>{at("Tax.2024"), "TAX.2024"}));
    // A name that is not UTF-8 is always handed over (its text differs from its bytes).
    write_file(dir_ / "caf\xE9", "x");
    const BatchRenameState latin = state_for({"caf\xE9"});
    // The byte E9 announces a longer UTF-8 sequence that never comes, so the text shows U+FFFD,
    // the bytes EF BF BD, in its place. No rule is set here, yet the row counts as a change.
    EXPECT_EQ(latin.preview[0].new_name, "caf\xEF\xBF\xBD");
    EXPECT_EQ(filter_names_to_change(latin.preview).size(), 1u);
}

}  // namespace
}  // namespace quennel::test
