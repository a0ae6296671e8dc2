// Find, replace and go to line: plain and regular-expression matches (overlaps, empty matches, case
// folding measured on the text itself), the limits that stop a costly pattern, the steps with
// wrap-around, literal replacements and line numbers.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "app/scoped_language.h"
#include "editor/editor_find.h"
#include "support/local_paths.h"

namespace quennel::test {
namespace {

using Matches = TextMatches;

EditorState state_with(std::string text) {
    EditorSession session;
    LoadedDocument loaded{EditorLoadResult{EditorLoadResult::Loaded{build_text_document(text, TextEncoding::Utf8), {}}},
                          local_document_file(local("/tmp/find.txt")),
                          local("/tmp/find.txt"),
                          "find.txt",
                          "/tmp",
                          std::nullopt,
                          std::nullopt};
    return *make_editor_state(session, std::move(loaded));
}

TEST(EditorFind, MatchesOfPlainTextsAndRegularExpressions) {
    const struct {
        const char* name;
        std::string text;
        std::string needle;
        bool case_sensitive;
        bool regex;
        Matches matches;
    } cases[] = {
        {"empty find text", "abc", "", true, false, {}},
        {"occurrences never overlap", "aaaa", "aa", true, false, {{0, 2}, {2, 4}}},
        {"case sensitive", "Foo foo FOO", "foo", true, false, {{4, 7}}},
        {"any mix of cases", "Foo foo FOO fOo", "fOO", false, false, {{0, 3}, {4, 7}, {8, 11}, {12, 15}}},
        {"plain text is not a pattern", "a.c abc", "a.c", true, false, {{0, 3}}},
        {"accents fold with case", "\xC3\x89t\xC3\xA9", "\xC3\xA9T\xC3\x89", false, false, {{0, 5}}},
        // The Kelvin sign folds to k but is three bytes long: the range is the sign's own.
        {"folding that changes a character's length", "x\xE2\x84\xAAy k", "k", false, false, {{1, 4}, {6, 7}}},
        {"regular expression", "cat cot cut", "c[ao]t", true, true, {{0, 3}, {4, 7}}},
        {"regular expression without case", "CAT", "cat", false, true, {{0, 3}}},
        {"empty matches count, not right after a match", "baaac", "a*", true, true, {{0, 0}, {1, 4}, {5, 5}}},
        {"an empty pattern match at every position", "ab", "x?", true, true, {{0, 0}, {1, 1}, {2, 2}}},
        {"empty matches step over whole characters", "\xC3\xA9", "", true, true, {}},
        {"lookahead of nothing", "\xC3\xA9\xC3\xA9", "(?=)", true, true, {{0, 0}, {2, 2}, {4, 4}}},
        {"an unclosed bracket finds nothing", "[abc", "[a", true, true, {}},
        {"the start of every line", "one\ntwo\n", "^\\w", true, true, {{0, 1}, {4, 5}}},
        {"the end of every line", "one\ntwo", "\\w$", true, true, {{2, 3}, {6, 7}}},
        {"anchors of lines, as grep -P", "#one\ntwo\n#three\nfour\n#five", "^#", true, true, {{0, 1}, {9, 10}, {21, 22}}},
        {"the whole text's ends stay \\A and \\z", "one\ntwo", "\\A\\w|\\w\\z", true, true, {{0, 1}, {6, 7}}},
        {"line anchors", "one\ntwo\n", "(?m)^t\\w+$", true, true, {{4, 7}}},
        {"start-of-pattern options stay first", "a\r\nb", "(*CR)(?m)^b", true, true, {}},
    };
    for (const auto& c : cases) {
        const FindOutcome found = find_text_matches(c.text, c.needle, c.case_sensitive, c.regex, FindLimits{}, TaskContext::outside_services());
        EXPECT_EQ(found.matches, c.matches) << c.name;
        EXPECT_FALSE(found.too_complex) << c.name;
    }
    EXPECT_TRUE(find_text_matches("x", "(", true, true, FindLimits{}, TaskContext::outside_services()).invalid_pattern);
}

TEST(EditorFind, ACatastrophicPatternOnALongLineStopsWithinItsLimits) {
    const std::string line = std::string(20000, 'a') + "!";
    for (const char* pattern : {"(a+)+$", "(a|aa)*$", "(\\w+\\s?)*$"}) {
        const auto start = std::chrono::steady_clock::now();
        const FindOutcome found = find_text_matches(line, pattern, true, true, FindLimits{}, TaskContext::outside_services());
        const auto elapsed = std::chrono::steady_clock::now() - start;
        EXPECT_TRUE(found.too_complex) << pattern;
        EXPECT_TRUE(found.matches.empty()) << pattern;
        EXPECT_LT(elapsed, std::chrono::seconds(2)) << pattern;
    }
    // A pattern whose every attempt scans the rest of the text is quadratic: the search's time
    // budget stops it, on one thread and on a text searched in parts by several (whose join must
    // not wait for the parts that no thread took).
    FindLimits tight;
    tight.time_budget = std::chrono::milliseconds(50);
    for (const std::size_t size : {std::size_t{2'000'000}, std::size_t{12'000'000}}) {
        const std::string long_text(size, 'a');
        const auto start = std::chrono::steady_clock::now();
        const FindOutcome found = find_text_matches(long_text, "a{1,3}(?=a*b)|x", true, true, tight, TaskContext::outside_services());
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1)) << size;
        EXPECT_TRUE(found.too_complex) << size;
        EXPECT_TRUE(found.matches.empty()) << size;
    }
    // Past the number of matches kept, the search stops there and says so.
    FindLimits few;
    few.max_matches = 3;
    const FindOutcome many = find_text_matches("aaaaaa", "a", true, false, few, TaskContext::outside_services());
    EXPECT_EQ(many.matches.size(), 3u);
    EXPECT_TRUE(many.truncated);
}

// Texts of several MiB are searched in parts at once: every match that runs over a part's end, and
// every empty match beside one, must come out as one search from the start finds them.
TEST(EditorFind, ALargeTextSearchedInPartsGivesTheMatchesOfOneSearch) {
    constexpr std::size_t mib = 1u << 20;
    const auto repeated = [](std::string_view unit, std::size_t bytes) {
        std::string text;
        text.reserve(bytes + unit.size());
        while (text.size() < bytes) text += unit;
        return text;
    };
    // Every unit's matches at its offset.
    const auto per_unit = [](std::size_t units, std::size_t unit_size, const Matches& in_unit) {
        Matches out;
        for (std::size_t u = 0; u < units; ++u) {
            for (const TextMatch& m : in_unit) out.push_back({u * unit_size + m.start, u * unit_size + m.end});
        }
        return out;
    };
    const std::string as(3 * mib + 1, 'a');
    const std::string runs = repeated(std::string(1000, 'a') + "b", 3 * mib);  // 1001-byte units
    const std::string xs = repeated("abxxxxxxxxxxxxxc", 5 * mib / 2);          // 16-byte units
    const std::string mixed = repeated("aA", 3 * mib);
    const std::string accents = repeated("\xC3\xA9t\xC3\xA9 ", 3 * mib);  // 6-byte units
    // 3-byte units: the parts' ends fall in every place of a unit, and \K moves a match's start past
    // the end of the part its attempt started in (onto the end itself for an empty match).
    const std::string abcs = repeated("abc", 3 * mib);
    Matches whole_xs = per_unit(xs.size() / 16, 16, {{0, 0}, {1, 1}, {2, 15}});
    whole_xs.push_back({xs.size(), xs.size()});  // the empty match at the very end

    FindLimits roomy;
    roomy.max_matches = 4'000'000;
    roomy.time_budget = std::chrono::seconds(20);
    FindLimits few = roomy;
    few.max_matches = 2500;  // past the first part's matches
    const struct {
        const char* name;
        const std::string& text;
        std::string needle;
        bool case_sensitive;
        bool regex;
        FindLimits limits;
        Matches matches;
        bool truncated;
    } cases[] = {
        {"pairs of a run that crosses every part", as, "aa", true, false, roomy, per_unit(as.size() / 2, 2, {{0, 2}}), false},
        {"triples of it", as, "aaa", true, false, roomy, per_unit(as.size() / 3, 3, {{0, 3}}), false},
        {"the same through the pattern engine", as, "aa", true, true, roomy, per_unit(as.size() / 2, 2, {{0, 2}}), false},
        {"one match the length of the text", as, "a+", true, true, roomy, {{0, as.size()}}, false},
        {"runs across the parts' ends", runs, "a+", true, true, roomy, per_unit(runs.size() / 1001, 1001, {{0, 1000}}), false},
        {"empty matches beside the others", xs, "x*", true, true, roomy, whole_xs, false},
        {"pairs without case", mixed, "Aa", false, false, roomy, per_unit(mixed.size() / 2, 2, {{0, 2}}), false},
        {"characters of two bytes", accents, "\xC3\xA9 \xC3\xA9", true, false, roomy,
         [&] {
             Matches m = per_unit(accents.size() / 6, 6, {{3, 8}});
             m.pop_back();  // the last unit has none after it
             return m;
         }(),
         false},
        {"a start moved past a part's end", abcs, "a\\Kbc", true, true, roomy, per_unit(abcs.size() / 3, 3, {{1, 3}}), false},
        {"an empty match moved past a part's end", abcs, "ab\\K", true, true, roomy, per_unit(abcs.size() / 3, 3, {{2, 2}}), false},
        {"the first matches only, past the first part", runs, "a+", true, true, few, per_unit(2500, 1001, {{0, 1000}}), true},
        {"literal, the first matches only", as, "a", true, false, few, per_unit(2500, 1, {{0, 1}}), true},
    };
    for (const auto& c : cases) {
        const FindOutcome found = find_text_matches(c.text, c.needle, c.case_sensitive, c.regex, c.limits, TaskContext::outside_services());
        EXPECT_FALSE(found.too_complex) << c.name;
        EXPECT_EQ(found.truncated, c.truncated) << c.name;
        ASSERT_EQ(found.matches.size(), c.matches.size()) << c.name;
        const auto differ = std::mismatch(found.matches.begin(), found.matches.end(), c.matches.begin());
        EXPECT_TRUE(differ.first == found.matches.end()) << c.name << ": first difference at match " << (differ.first - found.matches.begin());
    }
}

// The parts at a large text's end are searched first: a limit reached there stops the search only
// when the matches before it do not fill the matches kept.
TEST(EditorFind, ALimitReachedAtTheEndOfALargeTextComesAfterTheMatchesBeforeIt) {
    std::string text;
    while (text.size() < (3u << 20)) text += "ab";
    const std::size_t units = text.size() / 2;
    text += std::string(20000, 'a') + "!";  // where "(a+)+$" reaches the match limit
    FindLimits few;
    few.max_matches = 2500;
    few.time_budget = std::chrono::seconds(20);
    const FindOutcome kept = find_text_matches(text, "(a+)+$|b", true, true, few, TaskContext::outside_services());
    EXPECT_FALSE(kept.too_complex);
    EXPECT_TRUE(kept.truncated);
    ASSERT_EQ(kept.matches.size(), 2500u);
    EXPECT_EQ(kept.matches.front(), (TextMatch{1, 2}));
    EXPECT_EQ(kept.matches.back(), (TextMatch{4999, 5000}));
    FindLimits all = few;
    all.max_matches = units + 1;
    const FindOutcome stopped = find_text_matches(text, "(a+)+$|b", true, true, all, TaskContext::outside_services());
    EXPECT_TRUE(stopped.too_complex);
    EXPECT_TRUE(stopped.matches.empty());
}

// A pattern whose backtracking needs more than the first small stack still finds its match.
TEST(EditorFind, APatternThatNeedsADeepStackStillMatches) {
    const std::string line = std::string(100000, 'a') + "c";
    const FindOutcome found = find_text_matches(line, "(?:a|b)*c", true, true, FindLimits{}, TaskContext::outside_services());
    EXPECT_FALSE(found.too_complex);
    EXPECT_EQ(found.matches, (Matches{{0, line.size()}}));
}

TEST(EditorFind, StepsWrapAroundAndTheCountFollows) {
    ScopedLanguage english(true);
    EditorState state = state_with("aaaa");
    EXPECT_EQ(find_count_text(state), "");
    state.find_text = "aa";
    find_editor_matches(state, TaskContext::outside_services());
    EXPECT_EQ(find_count_text(state), "1 of 2");
    goto_next_editor_match(state, true);
    EXPECT_EQ(find_count_text(state), "2 of 2");
    EXPECT_EQ(state.edit.anchor, 2u);
    EXPECT_EQ(state.edit.cursor, 4u);  // the match selected, the cursor at its end
    goto_next_editor_match(state, true);
    EXPECT_EQ(find_count_text(state), "1 of 2");
    // Backward from the first match goes to the last.
    goto_next_editor_match(state, false);
    EXPECT_EQ(state.current_match, 1u);
    state.find_text = "zz";
    find_editor_matches(state, TaskContext::outside_services());
    EXPECT_EQ(find_count_text(state), "0 results");
    goto_next_editor_match(state, true);  // nothing to step to
    EXPECT_EQ(state.current_match, 0u);
    state.use_regex = true;
    state.find_text = "(a+)+$";
    state.buffer = std::string(30000, 'a') + "b";
    reset_text_edit(state.edit, state.buffer);
    find_editor_matches(state, TaskContext::outside_services());
    EXPECT_EQ(find_count_text(state), "Pattern too complex: search stopped");
    ScopedLanguage french(false);
    state.find_text = "b";
    find_editor_matches(state, TaskContext::outside_services());
    EXPECT_EQ(find_count_text(state), "1 sur 1");
}

// A search cut at the matches it keeps goes on after its last match, from the middle of a part as
// from its end, until the matches of one search without a cut are all found.
TEST(EditorFind, ASearchGoesOnAfterItsLastMatchAsOneSearchFindsThem) {
    std::string lines;
    while (lines.size() < (5u << 20)) lines += "#ab\nc\n";
    std::string xs;
    while (xs.size() < (3u << 20)) xs += "xxxxxxxxxxxxxxxc";
    FindLimits roomy;
    roomy.max_matches = 4'000'000;
    roomy.time_budget = std::chrono::seconds(20);
    const struct {
        const char* name;
        const std::string& text;
        std::string needle;
        bool regex;
        std::size_t kept;
    } cases[] = {
        {"a literal", lines, "#", false, 1000},
        {"line starts", lines, "^.", true, 999},
        {"line ends, empty lines' too", lines, "$", true, 70001},
        {"empty matches beside the others", xs, "x*", true, 4097},
        {"a start moved by \\K", xs, "x\\Kx", true, 333},
    };
    for (const auto& c : cases) {
        const FindOutcome whole = find_text_matches(c.text, c.needle, true, c.regex, roomy, TaskContext::outside_services());
        ASSERT_FALSE(whole.truncated || whole.too_complex) << c.name;
        FindLimits few = roomy;
        few.max_matches = c.kept;
        FindOutcome part = find_text_matches(c.text, c.needle, true, c.regex, few, TaskContext::outside_services());
        Matches all(part.matches.begin(), part.matches.end());
        while (part.truncated && !part.matches.empty()) {
            part = find_text_matches_after(c.text, part.matches.back(), c.needle, true, c.regex, few, TaskContext::outside_services());
            all.insert(all.end(), part.matches.begin(), part.matches.end());
        }
        EXPECT_FALSE(part.too_complex) << c.name;
        ASSERT_EQ(all.size(), whole.matches.size()) << c.name;
        EXPECT_TRUE(all == whole.matches) << c.name;
    }
}

// "All" replaces every match, also past the matches a search keeps, and anchors are lines'.
TEST(EditorFind, ReplaceAllGoesToTheLastMatchAndAnchorsAtEveryLine) {
    ScopedLanguage english(true);
    std::string xs;
    xs.reserve(8'000'000);
    for (int i = 0; i < 4'000'000; ++i) xs += "x\n";
    EditorState state = state_with(xs);
    state.find_text = "x";
    find_editor_matches(state, TaskContext::outside_services());
    EXPECT_EQ(find_count_text(state), "1 of 1000000+");  // the count says it stopped there
    state.replace_text = "y";
    replace_all_editor_matches(state);
    EXPECT_EQ(std::count(state.buffer.begin(), state.buffer.end(), 'y'), 4'000'000);
    EXPECT_EQ(state.buffer.find('x'), std::string::npos);
    EXPECT_EQ(state.buffer.size(), xs.size());
    find_editor_matches(state, TaskContext::outside_services());
    EXPECT_EQ(find_count_text(state), "0 results");
    ASSERT_TRUE(undo_text_change(state.edit, state.buffer));
    EXPECT_TRUE(state.buffer == xs);

    EditorState lines = state_with("#one\ntwo\n#three\nfour\n#five");
    lines.use_regex = true;
    lines.find_text = "^#";
    find_editor_matches(lines, TaskContext::outside_services());
    EXPECT_EQ(find_count_text(lines), "1 of 3");
    lines.replace_text = "";
    replace_all_editor_matches(lines);
    EXPECT_EQ(lines.buffer, "one\ntwo\nthree\nfour\nfive");
    lines.find_text = "e$";
    find_editor_matches(lines, TaskContext::outside_services());
    EXPECT_EQ(find_count_text(lines), "1 of 3");
    lines.replace_text = "E";
    replace_all_editor_matches(lines);
    EXPECT_EQ(lines.buffer, "onE\ntwo\nthreE\nfour\nfivE");
}

TEST(EditorFind, ReplacementsAreLiteralAndTheMatchesAreRecomputed) {
    ScopedLanguage english(true);
    EditorState state = state_with("x1 x2 x3 x4 x5");
    state.find_text = "x";
    find_editor_matches(state, TaskContext::outside_services());
    goto_next_editor_match(state, true);
    goto_next_editor_match(state, true);
    ASSERT_EQ(state.current_match, 2u);
    state.replace_text = "y";
    replace_current_editor_match(state);
    EXPECT_EQ(state.buffer, "x1 x2 y3 x4 x5");
    EXPECT_TRUE(state.dirty);
    // The text changed: its matches are to be found again.
    EXPECT_FALSE(editor_matches_current(state));
    find_editor_matches(state, TaskContext::outside_services());
    EXPECT_EQ(find_count_text(state), "1 of 4");

    // In a regular expression, "$1" is inserted as typed.
    state.use_regex = true;
    state.find_text = "x(\\d)";
    find_editor_matches(state, TaskContext::outside_services());
    state.replace_text = "$1";
    replace_all_editor_matches(state);
    EXPECT_EQ(state.buffer, "$1 $1 y3 $1 $1");
    find_editor_matches(state, TaskContext::outside_services());
    EXPECT_EQ(find_count_text(state), "0 results");
    // One change: one undo brings the whole text back.
    ASSERT_TRUE(undo_text_change(state.edit, state.buffer));
    EXPECT_EQ(state.buffer, "x1 x2 y3 x4 x5");

    // Empty matches are replaced too.
    EditorState empty = state_with("ab");
    empty.use_regex = true;
    empty.find_text = "x*";
    find_editor_matches(empty, TaskContext::outside_services());
    empty.replace_text = "-";
    replace_all_editor_matches(empty);
    EXPECT_EQ(empty.buffer, "-a-b-");

    // A read-only document is never changed.
    EditorState locked = state_with("aaa");
    locked.read_only = true;
    locked.find_text = "a";
    find_editor_matches(locked, TaskContext::outside_services());
    replace_all_editor_matches(locked);
    replace_current_editor_match(locked);
    EXPECT_EQ(locked.buffer, "aaa");
    EXPECT_FALSE(locked.dirty);
}

TEST(EditorFind, StaleMatchesAreRecomputedBeforeTheyAreUsed) {
    EditorState state = state_with("one two one");
    state.find_text = "one";
    find_editor_matches(state, TaskContext::outside_services());
    ASSERT_EQ(state.matches.size(), 2u);
    // The text changes behind the matches (a reload): a step uses the text as it is now.
    replace_whole_text(state.edit, state.buffer, "one");
    goto_next_editor_match(state, true);
    EXPECT_EQ(state.matches.size(), 1u);
    EXPECT_EQ(state.edit.cursor, 3u);
    state.replace_text = "1";
    replace_current_editor_match(state);
    EXPECT_EQ(state.buffer, "1");
}

TEST(EditorFind, LineNumbersAsTypedAndTheJumpToALine) {
    const struct {
        const char* text;
        std::optional<std::uint64_t> line;
    } cases[] = {{"12", 12},
                 {"  12 ", 12},
                 {"+12", 12},
                 {"0", std::nullopt},
                 {"-3", std::nullopt},
                 {"abc", std::nullopt},
                 {"1 2", std::nullopt},
                 {"", std::nullopt},
                 {"++1", std::nullopt},
                 {"18446744073709551615", UINT64_MAX},
                 {"18446744073709551616", std::nullopt}};
    for (const auto& c : cases) EXPECT_EQ(parse_line_number(c.text), c.line) << c.text;

    EditorState state = state_with("first\nsecond\nthird\n");
    state.goto_open = true;
    state.goto_text = "2";
    EXPECT_TRUE(goto_editor_line(state));
    EXPECT_EQ(state.edit.cursor, 6u);
    EXPECT_EQ(state.edit.anchor, 6u);
    EXPECT_FALSE(state.goto_open);
    // The empty last line of a text ending with a line end: the very end.
    state.goto_open = true;
    state.goto_text = "4";
    EXPECT_TRUE(goto_editor_line(state));
    EXPECT_EQ(state.edit.cursor, state.buffer.size());
    // Beyond the last line, zero or letters: nothing, and the bar stays open.
    for (const char* text : {"5", "0", "x"}) {
        state.goto_open = true;
        state.goto_text = text;
        EXPECT_FALSE(goto_editor_line(state)) << text;
        EXPECT_TRUE(state.goto_open) << text;
        EXPECT_EQ(state.edit.cursor, state.buffer.size()) << text;
    }
}

}  // namespace
}  // namespace quennel::test
