// The bytes of a text file and the text the editor edits: recognising the encoding (byte-order
// marks, UTF-8, otherwise Windows-1252), refusing what is not text, normalising line ends to LF and
// turning the edited text back into the same kind of bytes. Unedited text always encodes back to
// the bytes it was decoded from (UTF-16 and marked UTF-8 with malformed sequences excepted: those
// were shown as U+FFFD).
//
// Index of this file:
// [SECTION] Encodings, line ends and the document
// [SECTION] Decoding
// [SECTION] Encoding
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/text.h"

namespace quennel {

//-----------------------------------------------------------------------------
// [SECTION] Encodings, line ends and the document
//-----------------------------------------------------------------------------

enum class TextEncoding : std::uint8_t { Utf8 = 0, Utf8Bom = 1, Utf16Le = 2, Utf16Be = 3, Windows1252 = 4 };
enum class LineEnding : std::uint8_t { Crlf = 0, Lf = 1, Cr = 2 };

// The status line's labels: "UTF-8", "UTF-8 with BOM", ...; "CRLF", "LF", "CR".
const TextPair& encoding_label(TextEncoding encoding);
std::string_view line_ending_label(LineEnding ending);

// A file read for editing. Encoding reads `text` only when the line ends are mixed.
struct TextDocument {
    std::string text;                 // decoded; every CRLF and every lone CR became LF
    bool mixed_line_endings = false;  // more than one kind of line end in the file
    bool had_final_line_end = false;  // the decoded text ended with LF or CR
    LineEnding line_ending = LineEnding::Lf;
    TextEncoding encoding = TextEncoding::Utf8;
    // With mixed line ends: the kind each LF of `text` had in the file, in order, so that the lines
    // the user did not touch are written back with their own line ends. Empty otherwise.
    std::vector<LineEnding> original_line_ends;
};

// The file size up to which a file is edited (a file of exactly this size still is).
inline constexpr std::uint64_t editing_limit = 8'388'608;
// How much of the start of a file the "not text" test looks at.
inline constexpr std::size_t text_sample_size = 65'536;
// The highest share of control bytes a text may have.
inline constexpr double control_byte_ratio_limit = 0.02;

//-----------------------------------------------------------------------------
// [SECTION] Decoding
//-----------------------------------------------------------------------------

// The "not text" test on the first 64 KiB: no NUL byte, and at most 2% of the bytes below 0x20
// other than tab, LF and CR. An empty sample passes.
bool looks_like_text(std::string_view bytes);

// Counts the line ends and normalises them (CRLF and then lone CR become LF). The style is the
// most frequent kind: a lone CR wins its ties, then LF wins against CRLF; LF without any line end.
TextDocument build_text_document(std::string text, TextEncoding encoding);

// The document of a file's bytes, by their first bytes: EF BB BF (UTF-8 after the mark, malformed
// sequences as U+FFFD), FF FE and FE FF (UTF-16 after the mark, malformed units as U+FFFD);
// otherwise none when the bytes fail the "not text" test, else UTF-8 when they all are, else
// Windows-1252 (every byte maps to a character).
std::optional<TextDocument> decode_text_file(std::string bytes);

// The text a new buffer starts from: taken out of the document, which keeps a copy only when its
// line ends are mixed (encoding it then compares the buffer with the text as loaded).
std::string take_document_text(TextDocument& document);

// Each maximal malformed subpart of the bytes as one U+FFFD.
std::string utf8_with_replacements(std::string_view bytes);
// UTF-16 code units (little- or big-endian) as UTF-8; unpaired surrogates and an odd last byte as U+FFFD.
std::string utf16_to_utf8(std::string_view bytes, bool big_endian);
// Every byte as the Windows-1252 character of the WHATWG Encoding Standard.
std::string windows_1252_to_utf8(std::string_view bytes);

//-----------------------------------------------------------------------------
// [SECTION] Encoding
//-----------------------------------------------------------------------------

// The bytes to write for the edited text (line ends LF) in the document's format: each LF becomes
// the document's line end (with mixed line ends: the lines before and after the edited part keep
// the line ends they had in the file); when the file had no final line end, one final LF of the
// text is dropped; then the encoding, with its byte-order mark.
std::string encode_text_document(std::string_view buffer, const TextDocument& document);

// UTF-16 with its byte-order mark (FF FE or FE FF); characters above U+FFFF as surrogate pairs.
std::string encode_utf16_with_bom(std::string_view text, bool big_endian);

// Windows-1252 as the WHATWG Encoding Standard defines it; a character it cannot hold becomes the
// decimal numeric character reference "&#{code point};".
std::string utf8_to_windows_1252(std::string_view text);

}  // namespace quennel
