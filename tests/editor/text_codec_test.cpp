// Decoding a file's bytes into the editor's text and encoding it back: the encodings and their
// marks, the "not text" test, line ends and their ties, and byte-exact round trips.
#include <gtest/gtest.h>

#include <string>

#include "app/scoped_language.h"
#include "editor/text_codec.h"

namespace quennel::test {
namespace {

using namespace std::string_literals;

// One row of the round-trip table. The bytes serve twice: as the input to decode and as the exact
// result expected from encoding the decoded text again.
struct DecodeCase {
    const char* name;
    std::string bytes;
    std::string text;  // the decoded text, line ends LF
    TextEncoding encoding;
    LineEnding ending;
    // True as soon as two kinds of line end occur in the bytes; ending then holds the kind that
    // counts most, or the winner of a tie.
    bool mixed;
    // Tells whether the bytes close with a line end. A file without text has none, so the empty
    // file and the bare marks expect false.
    bool final_line_end;
};

// The counter is an int because an unsigned char would wrap from 0xFF to 0 and the loop would not
// end.
std::string bytes_0x80_to_0xff() {
    std::string out;
    for (int b = 0x80; b <= 0xFF; ++b) out.push_back(static_cast<char>(b));
    return out;
}

// Every file decoded and encoded back unedited gives its own bytes again.
TEST(EditorTextCodec, DecodesEachEncodingAndLineEndStyleAndEncodesBackByteForByte) {
    // Literals are split where a hex escape would swallow the next letters: \xBF followed by "caf"
    // would be read as one escape. Bytes that contain NUL need an explicit length or the s suffix,
    // as a plain literal would be cut at the first NUL. The tie rows fix an order of CR, then LF,
    // then CRLF: in "a\r\r\nb" one CR and one CRLF tie, so CR wins, and the text gets two line
    // ends, not three.
    const DecodeCase cases[] = {
        {"empty file", "", "", TextEncoding::Utf8, LineEnding::Lf, false, false},
        {"UTF-16 LE mark alone", "\xFF\xFE", "", TextEncoding::Utf16Le, LineEnding::Lf, false, false},
        {"UTF-16 BE mark alone", "\xFE\xFF", "", TextEncoding::Utf16Be, LineEnding::Lf, false, false},
        {"UTF-8 mark alone", "\xEF\xBB\xBF", "", TextEncoding::Utf8Bom, LineEnding::Lf, false, false},
        {"LF", "one\ntwo\n", "one\ntwo\n", TextEncoding::Utf8, LineEnding::Lf, false, true},
        {"CRLF", "one\r\ntwo\r\n", "one\ntwo\n", TextEncoding::Utf8, LineEnding::Crlf, false, true},
        {"CR", "one\rtwo\r", "one\ntwo\n", TextEncoding::Utf8, LineEnding::Cr, false, true},
        {"CRLF without a final line end", "one\r\ntwo", "one\ntwo", TextEncoding::Utf8, LineEnding::Crlf, false, false},
        {"two CRLF and one LF: CRLF, mixed", "a\r\nb\r\nc\n", "a\nb\nc\n", TextEncoding::Utf8, LineEnding::Crlf, true, true},
        {"a lone CR ties with LF: CR wins", "a\rb\n", "a\nb\n", TextEncoding::Utf8, LineEnding::Cr, true, true},
        {"CRLF ties with LF: LF wins", "a\r\nb\n", "a\nb\n", TextEncoding::Utf8, LineEnding::Lf, true, true},
        {"CR ties with CRLF and LF: CR wins", "a\rb\r\nc\n", "a\nb\nc\n", TextEncoding::Utf8, LineEnding::Cr, true, true},
        {"LF before the first CR in a mixed file", "x\ny\nz\r\n", "x\ny\nz\n", TextEncoding::Utf8, LineEnding::Lf, true, true},
        {"CR LF split across a CRLF pair", "a\r\r\nb", "a\n\nb", TextEncoding::Utf8, LineEnding::Cr, true, false},
        {"UTF-8 with mark",
         "\xEF\xBB\xBF"
         "caf\xC3\xA9\r\n",
         "caf\xC3\xA9\n", TextEncoding::Utf8Bom, LineEnding::Crlf, false, true},
        {"Latin-1 e acute is Windows-1252", "caf\xE9\n", "caf\xC3\xA9\n", TextEncoding::Windows1252, LineEnding::Lf, false, true},
        {"1252: euro, undefined 0x81, quotes", "\x80\x81\x93x\x94\x9F", "\xE2\x82\xAC\xC2\x81\xE2\x80\x9Cx\xE2\x80\x9D\xC5\xB8",
         TextEncoding::Windows1252, LineEnding::Lf, false, false},
        {"UTF-16 LE with CRLF",
         std::string("\xFF\xFE"
                     "a\0\r\0\n\0",
                     8),
         "a\n", TextEncoding::Utf16Le, LineEnding::Crlf, false, true},
        {"UTF-16 BE", std::string("\xFE\xFF\0h\0i", 6), "hi", TextEncoding::Utf16Be, LineEnding::Lf, false, false},
        // A character above U+FFFF in every encoding that can hold it.
        {"UTF-8 emoji", "\xF0\x9F\x98\x80!", "\xF0\x9F\x98\x80!", TextEncoding::Utf8, LineEnding::Lf, false, false},
        {"UTF-8 mark emoji", "\xEF\xBB\xBF\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80", TextEncoding::Utf8Bom, LineEnding::Lf, false, false},
        {"UTF-16 LE surrogate pair", "\xFF\xFE\x3D\xD8\x00\xDE"s, "\xF0\x9F\x98\x80", TextEncoding::Utf16Le, LineEnding::Lf, false, false},
        {"UTF-16 BE surrogate pair", "\xFE\xFF\xD8\x3D\xDE\x00"s, "\xF0\x9F\x98\x80", TextEncoding::Utf16Be, LineEnding::Lf, false, false},
    };
    for (const DecodeCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<TextDocument> doc = decode_text_file(c.bytes);
        // ASSERT rather than EXPECT, since the lines below dereference the optional.
        ASSERT_TRUE(doc);
        EXPECT_EQ(doc->text, c.text);
        EXPECT_EQ(doc->encoding, c.encoding);
        EXPECT_EQ(doc->line_ending, c.ending);
        EXPECT_EQ(doc->mixed_line_endings, c.mixed);
        EXPECT_EQ(doc->had_final_line_end, c.final_line_end);
        // The text is passed beside the document because an editor buffer may differ from it; here
        // they are equal, so even the mixed files must come back with each line end in its own
        // place.
        EXPECT_EQ(encode_text_document(doc->text, *doc), c.bytes);
    }
}

TEST(EditorTextCodec, EveryWindows1252ByteRoundTripsAndOnlyC1ControlsOfUndefinedBytesStayControls) {
    // The 128 high bytes, with text around them so that the file is not valid UTF-8.
    const std::string bytes = "x" + bytes_0x80_to_0xff() + "y";
    // The 0x80 right after "x" is a continuation byte without a lead byte, which rules out UTF-8
    // and leaves Windows-1252. The case also needs high bytes not to count as control bytes: 0x80
    // to 0x9F alone are 32 of the 130 bytes, far above the share that passes as text.
    const std::optional<TextDocument> doc = decode_text_file(bytes);
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->encoding, TextEncoding::Windows1252);
    EXPECT_EQ(encode_text_document(doc->text, *doc), bytes);
    // A sample of the mapping, checked in both directions. Windows-1252 assigns no character to
    // 0x81, 0x8D, 0x8F, 0x90 and 0x9D; each becomes the control character of the same number, so
    // 0x81 turns into U+0081, bytes C2 81, and can be written back unchanged.
    const struct {
        unsigned char byte;
        const char* utf8;
    } table[] = {{0x80, "\xE2\x82\xAC"}, {0x81, "\xC2\x81"}, {0x8A, "\xC5\xA0"}, {0x8D, "\xC2\x8D"}, {0x8F, "\xC2\x8F"}, {0x90, "\xC2\x90"},
                 {0x96, "\xE2\x80\x93"}, {0x9D, "\xC2\x9D"}, {0x9F, "\xC5\xB8"}, {0xA0, "\xC2\xA0"}, {0xE9, "\xC3\xA9"}, {0xFF, "\xC3\xBF"}};
    for (const auto& t : table) {
        // The cast to int makes a failure print the byte as a number instead of a raw character.
        EXPECT_EQ(windows_1252_to_utf8(std::string(1, static_cast<char>(t.byte))), t.utf8) << int(t.byte);
        EXPECT_EQ(utf8_to_windows_1252(t.utf8), std::string(1, static_cast<char>(t.byte))) << int(t.byte);
    }
}

TEST(EditorTextCodec, CharactersOutsideWindows1252BecomeNumericReferencesThatReopenAsText) {
    // 0xE9 would open a three-byte UTF-8 sequence, but the input ends there, so the file is taken
    // as Windows-1252.
    TextDocument doc = *decode_text_file("caf\xE9");
    ASSERT_EQ(doc.encoding, TextEncoding::Windows1252);
    // A C1 control that 1252 maps elsewhere, an ideograph, a character above U+FFFF, the euro.
    const std::string edited = doc.text + "\xC2\x80\xE4\xB8\xAD\xF0\x9F\x98\x80\xE2\x82\xAC";
    const std::string bytes = encode_text_document(edited, doc);
    // U+0080 cannot be written as byte 0x80, because that byte is the euro sign in Windows-1252;
    // it becomes &#128; instead. U+4E2D gives 20013 and U+1F600 gives 128512, one reference for
    // the whole character and not one per surrogate. The euro has a byte of its own and needs no
    // reference.
    EXPECT_EQ(bytes, "caf\xE9&#128;&#20013;&#128512;\x80");
    const std::optional<TextDocument> reopened = decode_text_file(bytes);
    ASSERT_TRUE(reopened);
    // Decoding does not turn references back into characters: they return as the literal text
    // "&#128;" and so on, and just the euro comes back as itself.
    EXPECT_EQ(reopened->text, "caf\xC3\xA9&#128;&#20013;&#128512;\xE2\x82\xAC");
}

TEST(EditorTextCodec, TheNotTextTestLooksAtNulBytesAndControlBytesOfTheFirst64KiB) {
    std::string hundred(100, 'a');
    hundred[10] = '\x01';
    hundred[20] = '\x1B';
    EXPECT_TRUE(decode_text_file(hundred)) << "two control bytes in 100 (2%) pass";
    // The third control byte crosses the border: 2 in 100 is still text, 3 in 100 is not.
    hundred[30] = '\x02';
    EXPECT_FALSE(decode_text_file(hundred)) << "three fail";
    std::string tabs(100, '\t');
    tabs += "\r\n\r\n";
    EXPECT_TRUE(decode_text_file(tabs)) << "tab, LF and CR are not control bytes here";

    // The NUL sits on the last byte of the sample. One in 64 KiB is far below the 2% that control
    // bytes may reach, so a NUL must refuse the file by itself.
    std::string nul_inside(text_sample_size, 'a');
    nul_inside[text_sample_size - 1] = '\0';
    EXPECT_FALSE(decode_text_file(nul_inside));
    std::string nul_after(text_sample_size + 10, 'a');
    // Index text_sample_size is the first byte outside the sample, one further than in the case
    // above.
    nul_after[text_sample_size] = '\0';
    const std::optional<TextDocument> doc = decode_text_file(nul_after);
    ASSERT_TRUE(doc) << "a NUL byte after the first 64 KiB does not count";
    EXPECT_EQ(encode_text_document(doc->text, *doc), nul_after);
    // A file with a byte-order mark is never put through the test.
    EXPECT_TRUE(decode_text_file(std::string("\xFF\xFE\0\0\x01\0", 6)));
}

TEST(EditorTextCodec, MalformedInputAfterAMarkBecomesReplacementCharacters) {
    // The mark settles the encoding, so bad bytes cannot make the decoder fall back to
    // Windows-1252. A cut sequence that began well, E2 82, gives one U+FFFD. C0 cannot start a
    // sequence and A0 cannot follow ED, so there each byte gives its own: two for C0 AF, three for
    // ED A0 80. In UTF-16 an unpaired surrogate is replaced without eating the "a" after it.
    const struct {
        const char* name;
        std::string bytes;
        std::string text;
    } cases[] = {
        {"truncated sequence is one U+FFFD",
         "\xEF\xBB\xBF"
         "a\xE2\x82"
         "b",
         "a\xEF\xBF\xBD"
         "b"},
        {"lone continuation byte", "\xEF\xBB\xBF\x80", "\xEF\xBF\xBD"},
        {"overlong form", "\xEF\xBB\xBF\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"encoded surrogate", "\xEF\xBB\xBF\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"UTF-16 unpaired high surrogate",
         "\xFF\xFE\x3D\xD8"
         "a\0"s,
         "\xEF\xBF\xBD"
         "a"},
        {"UTF-16 unpaired low surrogate", "\xFF\xFE\x00\xDE"s, "\xEF\xBF\xBD"},
        {"UTF-16 odd last byte", "\xFF\xFEz\0!"s, "z\xEF\xBF\xBD"},
    };
    for (const auto& c : cases) {
        const std::optional<TextDocument> doc = decode_text_file(c.bytes);
        ASSERT_TRUE(doc) << c.name;
        EXPECT_EQ(doc->text, c.text) << c.name;
    }
}

TEST(EditorTextCodec, AFinalLineEndIsDroppedOnlyWhenTheFileHadNone) {
    const TextDocument crlf = *decode_text_file("one\r\ntwo");
    // A new last line typed and Enter: the single trailing line end is dropped...
    EXPECT_EQ(encode_text_document("one\ntwo\nthree\n", crlf), "one\r\ntwo\r\nthree");
    // ...a second trailing empty line keeps one CR LF.
    EXPECT_EQ(encode_text_document("one\ntwo\nthree\n\n", crlf), "one\r\ntwo\r\nthree\r\n");
    // This file had a final line end, so the buffer's own ending is taken as it is: removing the
    // line end is an edit that must survive, and none is added back.
    const TextDocument lf = *decode_text_file("one\n");
    EXPECT_EQ(encode_text_document("one", lf), "one");
    EXPECT_EQ(encode_text_document("", *decode_text_file("")), "");
}

TEST(EditorTextCodec, MixedLineEndsKeepTheirKindOutsideTheEditedLines) {
    // Four lines with the ends CRLF, LF, CRLF and CR. The start and the end that buffer and
    // original share keep these, and a line end in the changed part between them takes the
    // majority kind, CRLF. With X inserted after "a", X gets CRLF while "b" keeps LF and "d" keeps
    // CR.
    const TextDocument doc = *decode_text_file("a\r\nb\nc\r\nd\r");
    ASSERT_TRUE(doc.mixed_line_endings);
    ASSERT_EQ(doc.line_ending, LineEnding::Crlf);  // two CRLF, one LF, one CR
    const struct {
        const char* name;
        std::string buffer;
        std::string bytes;
    } cases[] = {
        {"unchanged", "a\nb\nc\nd\n", "a\r\nb\nc\r\nd\r"},
        {"a line inserted after the first", "a\nX\nb\nc\nd\n", "a\r\nX\r\nb\nc\r\nd\r"},
        {"a character changed in the middle line", "a\nb\nC\nd\n", "a\r\nb\nC\r\nd\r"},
        {"the last line removed", "a\nb\nc\n", "a\r\nb\nc\r\n"},
        {"a line appended", "a\nb\nc\nd\ne\n", "a\r\nb\nc\r\nd\re\r\n"},
        // Only the final line end is common to both: it keeps the file's own.
        {"everything replaced", "x\ny\n", "x\r\ny\r"},
    };
    for (const auto& c : cases) EXPECT_EQ(encode_text_document(c.buffer, doc), c.bytes) << c.name;
}

TEST(EditorTextCodec, LabelsOfEncodingsAndLineEndsInBothLanguages) {
    {
        // The block ends the English scope before the French one starts; true selects English and
        // false French.
        ScopedLanguage english(true);
        EXPECT_EQ(encoding_label(TextEncoding::Utf8Bom).get(), "UTF-8 with BOM");
        EXPECT_EQ(encoding_label(TextEncoding::Windows1252).get(), "Windows-1252");
    }
    ScopedLanguage french(false);
    EXPECT_EQ(encoding_label(TextEncoding::Utf8Bom).get(), "UTF-8 avec BOM");
    EXPECT_EQ(encoding_label(TextEncoding::Utf16Be).get(), "UTF-16 BE");
    EXPECT_EQ(line_ending_label(LineEnding::Crlf), "CRLF");
    EXPECT_EQ(line_ending_label(LineEnding::Cr), "CR");
}

}  // namespace
}  // namespace quennel::test
