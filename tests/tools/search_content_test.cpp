// The content matcher and the block reader of the search, and the name masks: the fast paths
// against the one-line rules they stand for.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <random>

#include "support/temp_dir.h"
#include "tools/search_content.h"
#include "tools/search_regex.h"
#include "tools/search_worker.h"

namespace quennel::test {
namespace {

namespace fs = std::filesystem;

// What one scan gave: its verdict and the hits in the order the callback received them. The
// verdict and the hits are kept apart because a scan that ends in NotText may already have handed
// over hits from the bytes before the bad one.
struct Scan {
    ContentScanner::End end = ContentScanner::End::Finished;
    std::vector<ContentHit> hits;
    // Reduces the hits to their line numbers so they compare directly with reference_lines().
    // Nothing is sorted or made unique, so a line reported twice or out of order makes the
    // comparison fail.
    std::vector<std::uint32_t> lines() const {
        std::vector<std::uint32_t> out;
        for (const ContentHit& h : hits) out.push_back(h.line);
        return out;
    }
};

// The text is read from a memory file: the tables scan thousands of small texts, and a folder made
// and removed on disk for each costs far more than the scan.
Scan scan_text(const std::string& text, const ContentMatcher& matcher, std::size_t block_size = ContentScanner::default_block_size) {
    // MFD_CLOEXEC keeps the descriptor from passing to a program started by exec; the memory is
    // freed once the descriptor is closed at the end of the helper.
    const int fd = ::memfd_create("scan_text", MFD_CLOEXEC);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    // The write leaves the file offset at the end of the text; without going back to 0, reading
    // from the current position would find no bytes at all.
    EXPECT_EQ(::lseek(fd, 0, SEEK_SET), 0);
    ContentScanner scanner(matcher, block_size);
    Scan scan;
    scan.end = scanner.scan(fd,
                            [&](ContentHit&& hit) {
                                scan.hits.push_back(std::move(hit));
                                return true;
                            },
                            {});
    ::close(fd);
    return scan;
}

// The same text read already, given whole to the scanner.
Scan scan_bytes(const std::string& text, const ContentMatcher& matcher, std::size_t block_size = ContentScanner::default_block_size) {
    ContentScanner scanner(matcher, block_size);
    Scan scan;
    scan.end = scanner.scan_bytes(text,
                                  [&](ContentHit&& hit) {
                                      scan.hits.push_back(std::move(hit));
                                      return true;
                                  },
                                  {});
    return scan;
}

// The lines of a text by the rules (for the reference): split at "\n", a "\r" before it dropped.
std::vector<std::string> split_lines(const std::string& text) {
    // Works through the text by hand so the reference shares no code with the scanner. "a\r\nb"
    // gives "a" and "b"; "a\n\n" gives "a" and "", with no extra line after the final line feed;
    // the empty text gives no line.
    std::vector<std::string> lines;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        const bool last = end == std::string::npos;
        if (last) end = text.size();
        std::string line = text.substr(pos, end - pos);
        // The "\r" goes only when a "\n" follows it: on a last line without a line feed it stays
        // part of the text, so "a\r" at the end is a line of two characters.
        if (!last && !line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
        // For the last line end is text.size(), so pos ends up one past the size and the loop
        // stops; for the others it steps over the "\n".
        pos = end + 1;
    }
    return lines;
}

// The slow and simple answer that the fast paths must equal: each line is handed to line_matches()
// alone, without its line feed, so a pattern cannot look into a neighbouring line. Numbers count
// from 1, as the scanner's do. The scratch is shared by all the lines of one call.
std::vector<std::uint32_t> reference_lines(const std::string& text, const ContentMatcher& matcher) {
    RegexScratch scratch;
    std::vector<std::uint32_t> out;
    const std::vector<std::string> lines = split_lines(text);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (matcher.line_matches(lines[i], scratch)) out.push_back(static_cast<std::uint32_t>(i + 1));
    }
    return out;
}

TEST(SearchContent, LinesAreSplitAtLineFeeds) {
    const ContentMatcher any("", true, true);  // the empty pattern matches every line
    struct Case {
        std::string text;
        std::vector<std::uint32_t> lines;
        std::vector<std::string> excerpts;
    };
    // The cases fix what counts as a line: a final "\n" closes a line and opens none, an empty
    // line between two feeds is counted, and a lone "\r" as in "a\rb" splits nothing and stays in
    // the excerpt.
    const Case cases[] = {
        {"", {}, {}},
        {"a", {1}, {"a"}},
        {"a\n", {1}, {"a"}},
        {"a\n\n", {1, 2}, {"a", ""}},
        {"a\r\nb\r\n", {1, 2}, {"a", "b"}},
        {"a\rb\n", {1}, {"a\rb"}},
        {"  x  \n\t\xE2\x80\x83y\xC2\xA0\n", {1, 2}, {"x", "y"}},  // Unicode white space is trimmed too
    };
    for (const Case& c : cases) {
        const Scan scan = scan_text(c.text, any);
        EXPECT_EQ(scan.end, ContentScanner::End::Finished);
        EXPECT_EQ(scan.lines(), c.lines) << c.text;
        std::vector<std::string> excerpts;
        for (const ContentHit& h : scan.hits) excerpts.push_back(h.excerpt);
        EXPECT_EQ(excerpts, c.excerpts) << c.text;
    }
}

TEST(SearchContent, ExcerptsAreTrimmedAndCutToTwoHundredCharacters) {
    const std::string accented = "\xC3\xA9";  // é: two bytes, one character
    struct Case {
        std::string line;
        std::string excerpt;
    };
    std::string two_hundred_accents;
    for (int i = 0; i < 200; ++i) two_hundred_accents += accented;
    // Leading white space is dropped before the count starts, so 20 spaces and 300 x give 200 x.
    // Trailing space is judged on the whole line, not on the cut piece: with "   y" after 199 x
    // the first space is character 200 and stays, since more text follows it. Characters are
    // counted, not bytes: 200 accents take 400 bytes.
    const Case cases[] = {
        {std::string(20, ' ') + std::string(300, 'x'), std::string(200, 'x')},
        {std::string(199, 'x') + "   ", std::string(199, 'x')},
        {std::string(199, 'x') + "   y", std::string(199, 'x') + " "},
        {two_hundred_accents + accented, two_hundred_accents},
        {"   ", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(line_excerpt(c.line), c.excerpt);
    // Built piece by piece it is the same.
    ExcerptBuilder pieces;
    // The first piece is all leading space and must leave the count at zero. "ab" then takes 2 of
    // the 200 characters, so 198 of the 300 c fit.
    pieces.add(std::string(10, ' '));
    pieces.add("ab");
    pieces.add(std::string(300, 'c'));
    EXPECT_EQ(pieces.take(), "ab" + std::string(198, 'c'));
}

TEST(SearchContent, ADamagedUtf8TextIsSearchedAndOtherEncodingsAreToldApart) {
    const ContentMatcher plain("needle", false, false);
    const std::string accents = "d\xC3\xA9j\xC3\xA0 vu, na\xC3\xAFve, cr\xC3\xA8me\n";
    struct Case {
        std::string text;
        ContentScanner::End end;
        bool other_encoding;
    };
    // One bad byte among well-formed accents leaves the text searchable, wherever it stands; a
    // lone \xE9 with no valid accent around it, or a UTF-16 byte order mark, makes it another
    // encoding; NUL bytes without such a mark make it NotText and no encoding. The strings holding
    // a NUL carry their length, because a literal would otherwise end at the first one.
    const Case cases[] = {
        {accents + "a needle \xFF\n", ContentScanner::End::Finished, false},
        {"\xFF" + accents + std::string(5000, 'x') + " needle\n", ContentScanner::End::Finished, false},
        {"caf\xE9\nneedle\n", ContentScanner::End::NotText, true},
        {std::string("\xFF\xFEn\0e\0", 6), ContentScanner::End::NotText, true},
        {std::string("\xFE\xFF\0n\0e", 6), ContentScanner::End::NotText, true},
        {std::string("\x89PNG\0\x80needle\n", 13), ContentScanner::End::NotText, false},
    };
    for (const Case& c : cases) {
        // The verdict must not depend on what the first block happens to hold. In the first case
        // the accents fill 26 bytes and the bad byte is at offset 35, beyond the first 16 or 23
        // bytes; in the second it is the very first byte, before any accent.
        for (const std::size_t block : {ContentScanner::default_block_size, std::size_t{16}, std::size_t{23}}) {
            // The scanner is built here instead of through scan_text() because other_encoding() is
            // asked of it after the scan.
            ContentScanner scanner(plain, block);
            std::vector<ContentHit> hits;
            const int fd = ::memfd_create("damaged", MFD_CLOEXEC);
            ASSERT_EQ(::write(fd, c.text.data(), c.text.size()), static_cast<ssize_t>(c.text.size()));
            ::lseek(fd, 0, SEEK_SET);
            const ContentScanner::End end = scanner.scan(fd,
                                                         [&](ContentHit&& hit) {
                                                             hits.push_back(std::move(hit));
                                                             return true;
                                                         },
                                                         {});
            ::close(fd);
            EXPECT_EQ(end, c.end) << block << " in " << c.text;
            EXPECT_EQ(scanner.other_encoding(), c.other_encoding) << block << " in " << c.text;
            if (c.end == ContentScanner::End::Finished) {
                EXPECT_EQ(hits.size(), 1u) << block << " in " << c.text;
            }
        }
    }
}

TEST(SearchContent, FilesThatAreNotUtf8GiveNoHit) {
    const ContentMatcher plain("x", false, true);
    // Four ways of not being UTF-8: a byte that never occurs in it, a two-byte character cut off
    // by the end of the text, an encoded surrogate, and an overlong form. Each text starts with
    // the searched "x", so a match alone must not turn the verdict into Finished.
    for (const std::string& bad : {std::string("x\n\xFF\n"), std::string("x\xC3"), std::string("x\n\xED\xA0\x80"), std::string("x\xC0\xAF")}) {
        EXPECT_EQ(scan_text(bad, plain).end, ContentScanner::End::NotText);
    }
    bool ascii = false;
    EXPECT_EQ(valid_utf8_prefix("abc\xE2\x82\xAC", ascii), 6u);
    EXPECT_FALSE(ascii);
    // The unfinished three-byte character is left out whole: the prefix ends after "ab", at 2, and
    // not at 4. With the complete character in the call above it ends at 3 + 3 = 6.
    EXPECT_EQ(valid_utf8_prefix("ab\xE2\x82", ascii), 2u);
    EXPECT_EQ(count_byte("a\nb\n\n", 5, '\n'), 3u);
    // A run far longer than 255, at which a count held in a single byte would wrap.
    const std::string many(100000, '\n');
    EXPECT_EQ(count_byte(many.data(), many.size(), '\n'), many.size());
}

// Every way of matching finds exactly the lines that matching each line alone finds.
TEST(SearchContent, FastPathsAgreeWithMatchingEachLine) {
    const std::vector<std::string> texts = {
        "foo bar\nbar foo\n\nfoo\r\nFOO\nfoo  \n  foo\n",
        "a\nb\na b\n\nab\r\nba\n",
        "x = 1;\ny = 22;\r\n// 333\n\n\n",
        "Reading book\nthe Meeting\nping\nKing Kong\nREADING\n",
        "caf\xC3\xA9 CAF\xC3\x89\n\xCE\xA3\xCE\x99\xCE\xA3\xCE\xA5\xCE\xA6\xCE\x9F\xCE\xA3\nstra\xC3\x9F"
        "e\nline\r\n",
        "no final line feed\nfoo",
        "\n\n\n",
    };
    const std::vector<std::pair<std::string, bool>> patterns = {
        // (pattern, regular expression)
        {"foo", false},
        {"FOO", false},
        {"a b", false},
        {" ", false},
        {"caf\xC3\xA9", false},
        {"\xCF\x83\xCE\xB9", false},
        {"e\r", false},
        {"^foo$", true},
        {"foo\\s+bar", true},
        {"o\\s*$", true},
        {"\\d+;", true},
        {"^$", true},
        {"\\bfoo\\b", true},
        {"[^a]*b", true},
        {"a\\nb", true},
        {"(?=foo)", true},
        {"foo(?!\\n)", true},
        {"(?<=\\n)b", true},
        {"\\Ab", true},
        {"b\\z", true},
        {"\\b[A-Z][a-z]+ing\\b", true},
        {"(?i)reading", true},
        {"a\\Kb", true},
        {"(?>a\\s*)$", true},
        {"a*+b", true},
        {"x*", true},
        {".", true},
        {"\\R", true},
        {"\\s\\S", true},
        {"(?m)^b", true},
        {"(?s)a.b", true},
        {"[[:space:]]foo", true},
    };
    for (const std::string& text : texts) {
        for (const auto& [pattern, regex] : patterns) {
            for (const bool case_sensitive : {true, false}) {
                const ContentMatcher matcher(pattern, regex, case_sensitive);
                // Both sides use the same matcher, so this proves agreement between block and line
                // matching, not what a pattern means; the cases with written line numbers cover
                // that.
                EXPECT_EQ(scan_text(text, matcher).lines(), reference_lines(text, matcher))
                    << "pattern " << pattern << " case " << case_sensitive << " text " << text;
            }
        }
    }
}

TEST(SearchContent, FastPathsAgreeOnRandomTexts) {
    // A fixed seed makes every run draw the same texts, so a failure can be repeated.
    std::mt19937 random(20250101);
    // "\n" is listed twice to be drawn in 2 of 7 cases: short and empty lines, where the rules for
    // line ends matter most, come up often.
    const std::string alphabet = "ab \n\r\n.";
    const std::vector<std::string> patterns = {"a", "ab", "b a", "^a", "a$", "a\\s+b", "[^b]+$", "(a|b)\\1", "\\ba\\b", "^\\s*$", "a.?b"};
    for (int round = 0; round < 300; ++round) {
        std::string text;
        const int length = static_cast<int>(random() % 60);
        for (int i = 0; i < length; ++i) text.push_back(alphabet[random() % alphabet.size()]);
        for (std::size_t p = 0; p < patterns.size(); ++p) {
            // The index separates the kinds: patterns 0 to 2 are plain text, those from 3 on are
            // regular expressions. A plain pattern added further down would be compiled as an
            // expression.
            const ContentMatcher matcher(patterns[p], p > 2, random() % 2 == 0);
            ASSERT_EQ(scan_text(text, matcher).lines(), reference_lines(text, matcher)) << patterns[p] << " in " << text;
        }
    }
}

// Small blocks cut lines between blocks and make most lines longer than a block: the hits are
// those of a read of the whole text, for patterns that look at the line's start, at what follows
// the cut (lookahead, "$", a greedy run) and across it.
// Also for a text given whole instead of read from its file.
TEST(SearchContent, SmallBlocksGiveTheHitsOfAWholeRead) {
    std::mt19937 random(36);
    // The accent is one piece, so a drawn text is always valid UTF-8 and only a block's cut can
    // split it; "\r\n" is one piece too, which lets a cut fall between its two bytes.
    const std::vector<std::string> pieces_of_text = {"a", "b", " ", "\n", "\r\n", ".", "\xC3\xA9", "aaaa"};
    // a.{20}b needs 22 characters, more than the 16-byte block, so its match cannot lie within
    // one. The accent's literal is closed before the "a" because a hex escape takes in all hex
    // digits that follow.
    const std::vector<std::pair<std::string, bool>> patterns = {{"ab", false},
                                                                {"b a", false},
                                                                {"^ab", true},
                                                                {"a(?!b)", true},
                                                                {"a+$", true},
                                                                {"(?<=b)a", true},
                                                                {"\\ba\\b", true},
                                                                {"^\\s*$", true},
                                                                {"a.{20}b", true},
                                                                {"\xC3\xA9"
                                                                 "a",
                                                                 false}};
    for (int round = 0; round < 200; ++round) {
        std::string text;
        const int length = static_cast<int>(random() % 150);
        for (int i = 0; i < length; ++i) text += pieces_of_text[random() % pieces_of_text.size()];
        for (const auto& [pattern, regex] : patterns) {
            const ContentMatcher matcher(pattern, regex, random() % 2 == 0);
            const Scan whole = scan_text(text, matcher);
            // The list's type is deduced, so its members must share one type: the ul suffix makes
            // the numbers match default_block_size.
            for (const std::size_t block : {16ul, 23ul, 64ul, ContentScanner::default_block_size}) {
                for (const bool given : {false, true}) {
                    const Scan pieces = given ? scan_bytes(text, matcher, block) : scan_text(text, matcher, block);
                    ASSERT_EQ(pieces.end, whole.end) << pattern << " / " << block << (given ? " given" : "");
                    // This has to be an ASSERT: equal line lists mean equally many hits, which
                    // keeps pieces.hits[i] in range in the loop below.
                    ASSERT_EQ(pieces.lines(), whole.lines()) << pattern << " / " << block << " in " << text;
                    for (std::size_t i = 0; i < whole.hits.size(); ++i) EXPECT_EQ(pieces.hits[i].excerpt, whole.hits[i].excerpt);
                }
            }
        }
    }
}

// Texts where a pattern's line comes before bytes that are not UTF-8 or a NUL: whatever the cuts,
// the verdict is that of the whole read (the hits found before it are dropped by the search).
TEST(SearchContent, SmallBlocksAgreeOnTextsThatEndUpNotText) {
    const std::string ete = "\xC3\x89T\xC3\x89";
    // The first text holds a NUL at offset 8, hence the explicit length of 40. The third ends
    // inside a character, which shows only once no more bytes come. In the last, 15 x put the
    // accent at offsets 15 and 16, so a 16-byte block cuts it in two.
    const std::vector<std::string> texts = {
        std::string("un \xC3\xA9t\xC3\x89\0un \xC3\xA9t\xC3\xA9 chaud\nHI\xA9 chaud\nHIVER\n", 40),
        "un \xC3\xA9t\xC3\xA9 chaud\nHI\xA9 chaud\n",
        "un \xC3\xA9t\xC3\xA9\nune fin\xC3",
        std::string(15, 'x') + "\xC3\xA9t\xC3\xA9\n\xFF\n",
    };
    for (const std::string& text : texts) {
        for (const bool case_sensitive : {false, true}) {
            const ContentMatcher matcher(ete, false, case_sensitive);
            const Scan whole = scan_text(text, matcher);
            // Growing the block one byte at a time moves the cut across each position of these
            // short texts, until the whole text fits into one block.
            for (std::size_t block = 16; block < 80; ++block) {
                for (const Scan& pieces : {scan_text(text, matcher, block), scan_bytes(text, matcher, block)}) {
                    EXPECT_EQ(pieces.end, whole.end) << block << " in " << text;
                    // For NotText the lines are left out of the comparison: how many hits were
                    // handed over before the bad byte was met may vary with the cuts.
                    if (whole.end == ContentScanner::End::Finished) {
                        EXPECT_EQ(pieces.lines(), whole.lines()) << block << " in " << text;
                    }
                }
            }
        }
    }
}

// A line longer than a block is matched piece by piece: plain text across the cut is found, the
// excerpt is its start, the lines after it keep their numbers.
TEST(SearchContent, LinesLongerThanABlock) {
    const std::size_t block = ContentScanner::default_block_size;
    std::string text = "first\n";
    // Both replacements below put in as many bytes as they take out (6, and 2 + 2 + 1 = 5), so the
    // line keeps its length of three blocks and 100 bytes.
    std::string long_line(block * 3 + 100, 'x');
    long_line.replace(block - 3, 6, "needle");                 // across the end of the first block
    long_line.replace(2 * block + 5, 5, "\xC3\xA9\xC3\xA9Z");  // characters that a cut could split
    text += long_line + "\r\n";
    text += "needle after\n";
    for (const bool case_sensitive : {true, false}) {
        const Scan scan = scan_text(text, ContentMatcher("needle", false, case_sensitive));
        EXPECT_EQ(scan.end, ContentScanner::End::Finished);
        ASSERT_EQ(scan.lines(), (std::vector<std::uint32_t>{2, 3}));
        EXPECT_EQ(scan.hits[0].excerpt, std::string(200, 'x'));
    }
    EXPECT_EQ(scan_text(text, ContentMatcher("x{5}\\s*$", true, true)).lines(), (std::vector<std::uint32_t>{2}));
    EXPECT_EQ(scan_text(text, ContentMatcher("^x", true, true)).lines(), (std::vector<std::uint32_t>{2}));
    // The single "Z" stands more than two blocks into the line, so this hit is lost if matching
    // stops after the first pieces or loses bytes at a cut.
    EXPECT_EQ(scan_text(text, ContentMatcher("Zx", false, true)).lines(), (std::vector<std::uint32_t>{2}));
    // Not UTF-8 far into a long line: no hit at all.
    EXPECT_EQ(scan_text(long_line + "\xFF\n", ContentMatcher("needle", false, true)).end, ContentScanner::End::NotText);
}

TEST(SearchContent, PatternsThatBacktrackWithoutEndGiveUpOnTheirLine) {
    const std::string line = std::string(40, 'a') + "!";
    const std::string text = line + "\n" + line + "\nfound aa\n";
    const auto started = std::chrono::steady_clock::now();
    const Scan scan = scan_text(text, ContentMatcher("(a+)+$|found", true, true));
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    EXPECT_EQ(scan.lines(), (std::vector<std::uint32_t>{3}));
    // A pattern that does not compile is not searched as plain text instead: even a line holding
    // "(" gives no hit.
    EXPECT_FALSE(ContentMatcher("(", true, true).mode() == ContentMatcher::Mode::Regex);
    EXPECT_TRUE(scan_text("(\n", ContentMatcher("(", true, true)).hits.empty());
}

TEST(SearchRegex, ManyLinesAtOnceOnlyForPatternsThatCannotSeeBeyondTheirLine) {
    // Several of these look like an unsafe form: "(?<name>" begins like a lookbehind, "[(]" holds
    // a bare parenthesis, "\\\\d" is an escaped backslash before a letter, and the "?" after
    // "{2,3}" is lazy, not possessive.
    for (const char* safe : {"foo", "^a$", "\\bword\\b", "a\\s+b", "(?:a|b)+", "(?<name>x)\\k<name>", "(?P<n>x)", "[(]x", "\\\\d", "x{2,3}?"}) {
        EXPECT_TRUE(regex_safe_over_many_lines(safe)) << safe;
    }
    // The answer may err towards false: "[(?=]" is a mere character class, yet it counts as unsafe
    // because "(?" appears in it. The opposite error would let a match depend on neighbouring
    // lines.
    for (const char* unsafe : {"(?=a)", "(?!a)", "(?<=a)", "(?<!a)", "\\Aa",  "a\\z",   "a\\Z",      "\\Ga", "a\\Kb", "(?>a)",
                               "a*+",   "a++",   "a?+",    "a{2}+",  "(?i)a", "(*CR)a", "(?(1)a|b)", "(?R)", "\\Ra",  "[(?=]"}) {
        EXPECT_FALSE(regex_safe_over_many_lines(unsafe)) << unsafe;
    }
}

//-----------------------------------------------------------------------------
// Name masks
//-----------------------------------------------------------------------------

// The mask's rule written as it reads: "*" tries every remainder, first success wins.
bool reference_match(std::u32string_view mask, std::u32string_view name) {
    if (mask.empty()) return name.empty();
    if (mask[0] == U'*') {
        // skip runs up to and including name.size(), so "*" can take nothing or the whole rest.
        // "a*" against "a" needs this: after the "a", "*" meets an empty name and succeeds with
        // skip 0.
        for (std::size_t skip = 0; skip <= name.size(); ++skip) {
            if (reference_match(mask.substr(1), name.substr(skip))) return true;
        }
        return false;
    }
    // Must come before the next test, which reads name[0]. "?" needs a character as well, so it
    // fails here on an empty name.
    if (name.empty()) return false;
    if (mask[0] != U'?' && mask[0] != name[0]) return false;
    return reference_match(mask.substr(1), name.substr(1));
}

TEST(SearchMask, TheRuleOfTheMask) {
    struct Case {
        const char* mask;
        const char* name;
        bool match;
    };
    // The mask must cover the whole name, letters match whatever their case, accented ones
    // included, and "?" takes one character, not one byte. Only "*" and "?" are special: ";" does
    // not separate masks, and "[ab]" stands for those four characters.
    const Case cases[] = {
        {"*.RS", "main.rs", true},
        {"*.RS", "Lib.Rs", true},
        {"a?c", "abc", true},
        {"a?c", "ac", false},
        {"a?c", "abbc", false},
        {"*", "anything", true},
        {"*.rs", "main.rsx", false},
        {"", "", true},
        {"", "a", false},
        {"*", "", true},
        {"?", "", false},
        {"*a*b", "xaxb", true},
        {"*a*b", "xbxa", false},
        {"a*", "a", true},
        {"*;*", "a;b", true},
        {"*.rs;*.txt", "a.rs", false},
        {"\xC3\x89T\xC3\x89*", "\xC3\xA9t\xC3\xA9.txt", true},
        {"?", "\xC3\xA9", true},
        {"[ab]", "a", false},
        {"[ab]", "[AB]", true},
    };
    for (const Case& c : cases) EXPECT_EQ(NameMask(c.mask).matches(c.name), c.match) << c.mask << " " << c.name;
}

TEST(SearchMask, AgreesWithTheRuleAndTakesLinearTime) {
    std::mt19937 random(7);
    const std::u32string letters = U"ab?*";
    for (int round = 0; round < 5000; ++round) {
        std::u32string mask, name;
        // The length is drawn once, in the loop's start: 0 to 6 characters for the mask, 0 to 8
        // for the name, short enough for the recursive reference. Names draw from the first two
        // letters only, so "?" and "*" occur in masks alone.
        for (int i = static_cast<int>(random() % 7); i > 0; --i) mask.push_back(letters[random() % 4]);
        for (int i = static_cast<int>(random() % 9); i > 0; --i) name.push_back(letters[random() % 2]);
        ASSERT_EQ(wildcard_match(mask, name), reference_match(mask, name));
    }
    // A mask on which trying every remainder takes exponential time.
    const std::u32string name(20000, U'a');
    const auto started = std::chrono::steady_clock::now();
    // The failing mask is the costly one: with no "b" in the name, a plain backtracker would place
    // ten "a" among 20000 in all possible ways before giving up. reference_match() is therefore
    // not called here; the results are written out.
    EXPECT_FALSE(wildcard_match(U"*a*a*a*a*a*a*a*a*a*a*b", name));
    EXPECT_TRUE(wildcard_match(U"*a*a*a*a*a*a*a*a*a*a*", name));
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
}

}  // namespace
}  // namespace quennel::test
