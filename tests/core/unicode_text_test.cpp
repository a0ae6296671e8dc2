/*
 * Text helpers that must respect UTF-8 are run over tables of exact bytes: making text fit one
 * line, cutting it at a byte offset, trimming its ends and lowering its case. Invalid bytes appear
 * in several tables, because the helpers have to give a defined result for them too.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "core/unicode_text.h"

namespace quennel {
namespace {

TEST(SingleLineText, ControlCharactersBecomePicturesAndInvalidBytesTheReplacement) {
    // A control code below 0x20 maps to U+2400 plus its value, so newline 0x0A becomes U+240A,
    // bytes E2 90 8A. Delete has its own picture, U+2421, and the C1 control U+0085 becomes
    // U+2426. The "b" is a separate literal because the hex escape before it would otherwise
    // swallow it.
    const std::pair<std::string, std::string> cases[] = {
        {"plain", "plain"},
        {"a\nb",
         "a\xE2\x90\x8A"
         "b"},
        {std::string("\0x", 2), "\xE2\x90\x80x"},
        {"\x1f\x7f", "\xE2\x90\x9F\xE2\x90\xA1"},
        {"c1:\xC2\x85", "c1:\xE2\x90\xA6"},
        {"caf\xe9\n", "caf\xEF\xBF\xBD\xE2\x90\x8A"},
        {"\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},  // not a C1 control
    };
    for (const auto& [text, shown] : cases) {
        EXPECT_EQ(single_line_text(text), shown) << text;
        // The check must say yes exactly when conversion would change the text.
        EXPECT_EQ(needs_single_line_text(text), text != shown) << text;
    }
}

TEST(Utf8Cut, ACutNeverSplitsACharacter) {
    // "a", "é" (2 bytes), "€" (3), "𝄞" (4), "z"
    const std::string text =
        "a\xC3\xA9\xE2\x82\xAC\xF0\x9D\x84\x9E"
        "z";
    // Offsets round down to the start of the character they fall in: the three-byte character
    // fills bytes 3 to 5, so 4 and 5 both give 3. An offset past the end, 99, gives the length,
    // 11.
    const std::pair<std::size_t, std::size_t> starts[] = {{0, 0}, {1, 1}, {2, 1},   {3, 3},   {4, 3},  {5, 3},
                                                          {6, 6}, {9, 6}, {10, 10}, {11, 11}, {99, 11}};
    for (const auto& [offset, start] : starts) {
        EXPECT_EQ(utf8_character_start(text, offset), start) << offset;
        EXPECT_EQ(utf8_prefix(text, offset), text.substr(0, start)) << offset;
    }
    // Stray continuation bytes at the start: nothing is left before them.
    EXPECT_EQ(utf8_prefix("\x80\x80x", 1), "");
    EXPECT_EQ(utf8_character_start("", 0), 0u);
}

TEST(TrimSpace, AsciiSetsAtEitherEnd) {
    struct Case {
        std::string text;
        std::string_view characters;
        std::string start, end, both;
    };
    // The set passed in decides what goes: with only space and tab, a carriage return at an end
    // also shields the space behind it.
    const Case cases[] = {
        {" \t a b \r\n", ascii_space, "a b \r\n", " \t a b", "a b"},
        {"\v\fx\f\v", ascii_space, "x\f\v", "\v\fx", "x"},
        {"\r x \r", " \t", "\r x \r", "\r x \r", "\r x \r"},
        {" \t\r", " \t\r", "", "", ""},
        {"", ascii_space, "", "", ""},
        {std::string("\0a\0", 3), " ", std::string("\0a\0", 3), std::string("\0a\0", 3), std::string("\0a\0", 3)},
        {"\xC2\xA0x\xC2\xA0", ascii_space, "\xC2\xA0x\xC2\xA0", "\xC2\xA0x\xC2\xA0", "\xC2\xA0x\xC2\xA0"},  // not ASCII
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(trim_ascii_start(c.text, c.characters), c.start);
        EXPECT_EQ(trim_ascii_end(c.text, c.characters), c.end);
        EXPECT_EQ(trim_ascii(c.text, c.characters), c.both);
    }
    EXPECT_EQ(trim_unicode_space("\xC2\xA0\xE3\x80\x80 x y\t\xE2\x80\xA8"), "x y");
}

TEST(CaseFold, LowerAndContain) {
    EXPECT_EQ(unicode_lower("ÉTÉ Abc"), "été abc");
    // One character may lower to two: U+0130 becomes "i" plus the combining dot U+0307, three
    // bytes from two, so offsets in lowered text need not match the original.
    EXPECT_EQ(unicode_lower("İ"), "i\xCC\x87");
    EXPECT_EQ(unicode_lower("a\xff"), "a\xff");
    // The second argument is given already in lower case; only the first is in mixed case.
    EXPECT_TRUE(contains_lowered("Holiday_PHOTO.jpg", "photo"));
    EXPECT_TRUE(contains_lowered("Été", "été"));
    EXPECT_FALSE(contains_lowered("abc", "abcd"));
    EXPECT_EQ(ascii_lower("ZIP.Tar\xC3\x89"), "zip.tar\xC3\x89");  // only A-Z
}

}  // namespace
}  // namespace quennel
