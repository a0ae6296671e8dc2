// Index of this file:
// [SECTION] Labels
// [SECTION] UTF-8 scanning
// [SECTION] Decoding
// [SECTION] Building the document
// [SECTION] Encoding
#include "editor/text_codec.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

#include "core/unicode_text.h"
#include "editor/editor_texts.h"

namespace quennel {

//-----------------------------------------------------------------------------
// [SECTION] Labels
//-----------------------------------------------------------------------------

const TextPair& encoding_label(TextEncoding encoding) {
    switch (encoding) {
        case TextEncoding::Utf8: return editor_texts::encoding_utf8;
        case TextEncoding::Utf8Bom: return editor_texts::encoding_utf8_bom;
        case TextEncoding::Utf16Le: return editor_texts::encoding_utf16_le;
        case TextEncoding::Utf16Be: return editor_texts::encoding_utf16_be;
        case TextEncoding::Windows1252: return editor_texts::encoding_windows_1252;
    }
    // Reached only when the value is none of the enumerators, as after a cast from a stored
    // number; the label is then plain UTF-8. With no default in the switch, a compiler can still
    // warn when a new encoding lacks its case.
    return editor_texts::encoding_utf8;
}

std::string_view line_ending_label(LineEnding ending) {
    switch (ending) {
        case LineEnding::Crlf: return "CRLF";
        case LineEnding::Lf: return "LF";
        case LineEnding::Cr: return "CR";
    }
    return "LF";
}

//-----------------------------------------------------------------------------
// [SECTION] UTF-8 scanning
//-----------------------------------------------------------------------------

namespace {

// The top bit of each of the eight bytes in a word. A byte is beyond ASCII exactly when this bit
// is set, so ANDing a word with it gives zero only for eight ASCII bytes.
constexpr std::uint64_t high_bits = 0x8080808080808080ULL;

// Reads through memcpy because p may have any alignment, where a pointer cast would be undefined.
// The caller must make sure that eight bytes are readable from p.
std::uint64_t load_word(const char* p) {
    std::uint64_t w;
    std::memcpy(&w, p, sizeof w);
    return w;
}

// The bytes a lead byte announces and the range its first continuation byte must lie in (which
// excludes overlong forms, surrogates and code points above U+10FFFF); 0 for a byte that cannot
// start a sequence.
struct LeadByte {
    std::uint8_t length = 0;
    std::uint8_t low = 0x80;
    std::uint8_t high = 0xBF;
};

LeadByte lead_byte(unsigned char b) {
    // 0xC0 and 0xC1 are left out because they could only lead overlong forms of ASCII characters.
    if (b >= 0xC2 && b <= 0xDF) return {2, 0x80, 0xBF};
    // The second byte starts at 0xA0: E0 9F BF would be U+07FF, which already fits in two bytes.
    if (b == 0xE0) return {3, 0xA0, 0xBF};
    if ((b >= 0xE1 && b <= 0xEC) || b == 0xEE || b == 0xEF) return {3, 0x80, 0xBF};
    // The second byte stops at 0x9F: ED A0 80 would be U+D800, the first surrogate.
    if (b == 0xED) return {3, 0x80, 0x9F};
    // The second byte starts at 0x90: F0 8F BF BF would be U+FFFF, which already fits in three
    // bytes.
    if (b == 0xF0) return {4, 0x90, 0xBF};
    if (b >= 0xF1 && b <= 0xF3) return {4, 0x80, 0xBF};
    // The second byte stops at 0x8F: F4 90 80 80 would be U+110000, one past the last code point.
    if (b == 0xF4) return {4, 0x80, 0x8F};
    return {};
}

// How many bytes of text[pos..] form the longest valid start of a sequence (1 for a byte that
// cannot start one); `complete` tells whether they make a whole character.
std::size_t sequence_prefix(std::string_view text, std::size_t pos, bool& complete) {
    // pos must lie inside the text; there is no check for an empty rest.
    const auto b0 = static_cast<unsigned char>(text[pos]);
    const LeadByte lead = lead_byte(b0);
    if (lead.length == 0) {
        complete = false;
        return 1;
    }
    std::size_t n = 1;
    // Stops at the end of the text too, so a sequence cut off there counts as incomplete. For E2
    // 82 41 the loop ends with n = 2 and complete false, and 41 is left to be read as a character
    // of its own.
    while (n < lead.length && pos + n < text.size()) {
        const auto b = static_cast<unsigned char>(text[pos + n]);
        // Only the first continuation byte has a narrowed range; those after it may be anything
        // from 0x80 to 0xBF.
        const bool ok = n == 1 ? (b >= lead.low && b <= lead.high) : (b >= 0x80 && b <= 0xBF);
        if (!ok) break;
        ++n;
    }
    complete = n == lead.length;
    return n;
}

// Skips ASCII by whole words, tests two-byte characters inline and hands every other lead byte to
// sequence_prefix. The first incomplete sequence ends the scan with false; empty text is valid.
bool is_utf8(std::string_view text) {
    const char* data = text.data();
    const std::size_t size = text.size();
    std::size_t pos = 0;
    while (pos < size) {
        // Eight bytes at a time up to the next byte beyond ASCII.
        if (pos + 8 <= size) {
            const std::uint64_t high = load_word(data + pos) & high_bits;
            if (high == 0) {
                pos += 8;
                continue;
            }
            // The lowest set bit is the top bit of the first byte beyond ASCII, at 8k + 7 for byte
            // k, so the division gives k. With "ab" before the first such byte the bit is 23 and
            // pos moves on by 2. The count is undefined for zero, which the branch above has
            // already taken.
            pos += static_cast<std::size_t>(__builtin_ctzll(high)) / 8;  // little-endian: the first such byte
        } else if (static_cast<unsigned char>(data[pos]) < 0x80) {
            ++pos;
            continue;
        }
        // Two-byte characters (Latin letters with accents) are the common case.
        const auto b0 = static_cast<unsigned char>(data[pos]);
        // This test is complete for these lead bytes, as each of them accepts the full
        // continuation range. A failed test falls through to sequence_prefix, which gives the
        // verdict.
        if (b0 >= 0xC2 && b0 <= 0xDF && pos + 1 < size && (static_cast<unsigned char>(data[pos + 1]) & 0xC0) == 0x80) {
            pos += 2;
            continue;
        }
        bool complete = false;
        const std::size_t n = sequence_prefix(text, pos, complete);
        if (!complete) return false;
        pos += n;
    }
    return true;
}

constexpr char32_t replacement_character = 0xFFFD;

// The character at text[pos] (U+FFFD for a malformed sequence, whose bytes up to the first one that
// does not fit are skipped) and pos moved past it.
char32_t next_character(std::string_view text, std::size_t& pos) {
    // pos must lie inside the text. Every path moves it forward by at least one byte, which the
    // callers' loops need in order to end.
    const auto b0 = static_cast<unsigned char>(text[pos]);
    if (b0 < 0x80) {
        ++pos;
        return b0;
    }
    bool complete = false;
    const std::size_t n = sequence_prefix(text, pos, complete);
    if (!complete) {
        pos += n;
        return replacement_character;
    }
    // The lead byte keeps 5, 4 or 3 payload bits for a length of 2, 3 or 4, and each continuation
    // byte adds six. E2 82 AC starts as 0x2, becomes 0x82 and then 0x20AC.
    char32_t c = n == 2 ? (b0 & 0x1F) : n == 3 ? (b0 & 0x0F) : (b0 & 0x07);
    for (std::size_t i = 1; i < n; ++i) c = (c << 6) | (static_cast<unsigned char>(text[pos + i]) & 0x3F);
    pos += n;
    return c;
}

// The characters of Windows-1252 for the bytes 0x80 to 0x9F (WHATWG index windows-1252); the five
// bytes the code page leaves undefined map to the C1 control of the same value.
constexpr std::array<char16_t, 32> windows_1252_high = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// The byte of a character in Windows-1252; none when the code page cannot hold it.
std::optional<unsigned char> windows_1252_byte(char32_t c) {
    // Outside 0x80 to 0x9F the byte and the code point are the same number, so only that range
    // needs the table.
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<unsigned char>(c);
    // The index in the table is the distance from 0x80: U+20AC is entry 0 and gives 0x80. U+0081
    // is found at entry 1 and gives 0x81, so the undefined bytes survive decoding and encoding as
    // well.
    for (std::size_t i = 0; i < windows_1252_high.size(); ++i) {
        if (windows_1252_high[i] == c) return static_cast<unsigned char>(0x80 + i);
    }
    return std::nullopt;
}

}  // namespace

//-----------------------------------------------------------------------------
// [SECTION] Decoding
//-----------------------------------------------------------------------------

bool looks_like_text(std::string_view bytes) {
    // substr cuts at the end of the bytes, so a file shorter than the sample is looked at whole.
    const std::string_view sample = bytes.substr(0, text_sample_size);
    if (sample.empty()) return true;
    if (std::memchr(sample.data(), 0, sample.size()) != nullptr) return false;
    std::size_t controls = 0;
    for (const char ch : sample) {
        const auto b = static_cast<unsigned char>(ch);
        if (b < 0x20 && b != 0x09 && b != 0x0A && b != 0x0D) ++controls;
    }
    // The sample is not empty here, so the division is defined. A full sample of 65,536 bytes
    // passes with 1,310 control bytes and fails with 1,311.
    return static_cast<double>(controls) / static_cast<double>(sample.size()) <= control_byte_ratio_limit;
}

std::string utf8_with_replacements(std::string_view bytes) {
    if (is_utf8(bytes)) return std::string(bytes);
    std::string out;
    // One malformed byte grows to the three bytes of U+FFFD, so the result can be longer than the
    // input; the extra eighth leaves room for a few of them.
    out.reserve(bytes.size() + bytes.size() / 8);
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        const std::size_t start = pos;
        const char32_t c = next_character(bytes, pos);
        // A genuine U+FFFD in the input takes this branch too, and comes out as the same three
        // bytes it had.
        if (c == replacement_character) {
            append_utf8(out, c);
        } else {
            // Well-formed characters are copied as the bytes they came from, with no need to
            // encode them again.
            out.append(bytes.data() + start, pos - start);
        }
    }
    return out;
}

std::string utf16_to_utf8(std::string_view bytes, bool big_endian) {
    std::string out;
    out.reserve(bytes.size());
    // Takes a byte offset, not a unit index, and reads that byte and the next; callers pass twice
    // the index of a unit below `units`.
    const auto unit_at = [&](std::size_t i) -> char16_t {
        const auto a = static_cast<unsigned char>(bytes[i]);
        const auto b = static_cast<unsigned char>(bytes[i + 1]);
        return static_cast<char16_t>(big_endian ? (a << 8) | b : (b << 8) | a);
    };
    const std::size_t units = bytes.size() / 2;
    for (std::size_t i = 0; i < units; ++i) {
        const char16_t u = unit_at(2 * i);
        // A high surrogate in the last unit has no partner to read, so it drops to the replacement
        // below.
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units) {
            const char16_t low = unit_at(2 * (i + 1));
            if (low >= 0xDC00 && low <= 0xDFFF) {
                // Each half carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600.
                // The extra step of i then skips the low half.
                append_utf8(out, 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (low - 0xDC00));
                ++i;
                continue;
            }
        }
        // Only the unpaired unit itself is replaced. The unit after it is read afresh in the next
        // turn, so an ordinary character following a stray high surrogate is kept.
        append_utf8(out, (u >= 0xD800 && u <= 0xDFFF) ? replacement_character : u);
    }
    if (bytes.size() % 2 != 0) append_utf8(out, replacement_character);
    return out;
}

std::string windows_1252_to_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 4);
    for (const char ch : bytes) {
        const auto b = static_cast<unsigned char>(ch);
        if (b < 0x80) {
            out.push_back(ch);
        } else if (b < 0xA0) {
            // Bytes 0x80 to 0x9F go through the table, since their characters lie elsewhere in
            // Unicode: 0x80 becomes U+20AC, three bytes in UTF-8.
            append_utf8(out, windows_1252_high[b - 0x80]);
        } else {
            append_utf8(out, b);
        }
    }
    return out;
}

// The marks are tested before looks_like_text because UTF-16 text is usually full of NUL bytes and
// would be refused there. A file with a mark is therefore accepted whatever its content.
std::optional<TextDocument> decode_text_file(std::string bytes) {
    const auto starts_with = [&](std::string_view mark) { return std::string_view(bytes).substr(0, mark.size()) == mark; };
    if (starts_with("\xEF\xBB\xBF")) {
        return build_text_document(utf8_with_replacements(std::string_view(bytes).substr(3)), TextEncoding::Utf8Bom);
    }
    if (starts_with("\xFF\xFE")) return build_text_document(utf16_to_utf8(std::string_view(bytes).substr(2), false), TextEncoding::Utf16Le);
    if (starts_with("\xFE\xFF")) return build_text_document(utf16_to_utf8(std::string_view(bytes).substr(2), true), TextEncoding::Utf16Be);
    if (!looks_like_text(bytes)) return std::nullopt;
    // Pure ASCII is valid UTF-8 and ends here, so Windows-1252 is chosen only for files with at
    // least one malformed sequence. The bytes become the document's text without a copy.
    if (is_utf8(bytes)) return build_text_document(std::move(bytes), TextEncoding::Utf8);
    return build_text_document(windows_1252_to_utf8(bytes), TextEncoding::Windows1252);
}

std::string take_document_text(TextDocument& document) {
    // with_mixed_line_ends later compares the buffer with this text, so it has to stay in the
    // document.
    if (document.mixed_line_endings) return document.text;
    // The exchange leaves a definite empty string behind, where a bare move would leave
    // unspecified content.
    return std::exchange(document.text, std::string());
}

//-----------------------------------------------------------------------------
// [SECTION] Building the document
//-----------------------------------------------------------------------------

TextDocument build_text_document(std::string text, TextEncoding encoding) {
    TextDocument document;
    document.encoding = encoding;
    // Read before the text is normalised or moved away; a final CRLF counts through its LF.
    document.had_final_line_end = !text.empty() && (text.back() == '\n' || text.back() == '\r');

    std::uint64_t crlf = 0, lone_cr = 0, lf = 0;
    // Without a CR there is nothing to normalise and only one kind of line end is possible, so
    // such a file needs just one count and its text is moved, not copied.
    const char* first_cr = static_cast<const char*>(std::memchr(text.data(), '\r', text.size()));
    if (first_cr == nullptr) {
        lf = static_cast<std::uint64_t>(std::count(text.begin(), text.end(), '\n'));
    } else {
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '\r') {
                // The pair counts as one line end, and stepping over its LF keeps that LF out of
                // the LF count.
                if (i + 1 < text.size() && text[i + 1] == '\n') {
                    ++crlf;
                    ++i;
                } else {
                    ++lone_cr;
                }
            } else if (text[i] == '\n') {
                ++lf;
            }
        }
    }

    // Has to come first: with all counts at zero the next test, 0 >= 0, would choose CR.
    if (crlf == 0 && lone_cr == 0 && lf == 0) {
        document.line_ending = LineEnding::Lf;
    } else if (lone_cr >= std::max(crlf, lf)) {
        document.line_ending = LineEnding::Cr;
    } else if (lf >= crlf) {
        document.line_ending = LineEnding::Lf;
    } else {
        document.line_ending = LineEnding::Crlf;
    }
    // Adds up how many kinds occur: five CRLF and one LF give 1 + 0 + 1 = 2, which is mixed.
    document.mixed_line_endings = (crlf != 0) + (lone_cr != 0) + (lf != 0) > 1;

    if (first_cr == nullptr) {
        document.text = std::move(text);
        return document;
    }
    // The result is built in a second string because first_cr points into `text`, which must stay
    // unchanged until the LFs before it have been counted.
    std::string normal;
    normal.reserve(text.size());
    if (document.mixed_line_endings) document.original_line_ends.reserve(crlf + lone_cr + lf);
    std::size_t copied = 0;
    // Starts at the first CR, as nothing before it changes. `copied` is still 0, so the first
    // append brings over all the earlier text, its LFs included.
    for (std::size_t i = static_cast<std::size_t>(first_cr - text.data()); i < text.size(); ++i) {
        const char c = text[i];
        if (c != '\r' && c != '\n') continue;
        normal.append(text, copied, i - copied);
        normal.push_back('\n');
        LineEnding kind = LineEnding::Lf;
        if (c == '\r') {
            kind = LineEnding::Cr;
            if (i + 1 < text.size() && text[i + 1] == '\n') {
                kind = LineEnding::Crlf;
                ++i;
            }
        }
        if (document.mixed_line_endings) document.original_line_ends.push_back(kind);
        copied = i + 1;
    }
    // `copied` may equal the size when the text ends with a line end; the append then adds
    // nothing.
    normal.append(text, copied, std::string::npos);
    // The LFs before the first CR were not walked above: they come first in the list.
    if (document.mixed_line_endings) {
        // In "a\nb\r\nc" the walk starts at the CR and records only Crlf; the one LF counted here
        // goes in front, giving Lf, Crlf.
        const auto early = static_cast<std::size_t>(std::count(static_cast<const char*>(text.data()), first_cr, '\n'));
        document.original_line_ends.insert(document.original_line_ends.begin(), early, LineEnding::Lf);
        // The list is usable only with one entry per line end. Left empty, it makes
        // encode_text_document write every line end in the document's single style.
        if (document.original_line_ends.size() != crlf + lone_cr + lf) document.original_line_ends.clear();
    }
    document.text = std::move(normal);
    return document;
}

//-----------------------------------------------------------------------------
// [SECTION] Encoding
//-----------------------------------------------------------------------------

namespace {

std::string_view line_end_bytes(LineEnding ending) {
    switch (ending) {
        case LineEnding::Crlf: return "\r\n";
        case LineEnding::Cr: return "\r";
        case LineEnding::Lf: return "\n";
    }
    return "\n";
}

// The text with each LF replaced by the line end that `ending_of` gives for its index.
template <class EndingOf>
std::string with_line_ends(std::string_view text, EndingOf&& ending_of) {
    // ending_of is called once per LF, in order and starting at index 0, on which
    // with_mixed_line_ends relies to look up the kinds. Text after the last LF is copied
    // unchanged.
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    std::size_t pos = 0;
    std::size_t index = 0;
    while (pos < text.size()) {
        const char* lf = static_cast<const char*>(std::memchr(text.data() + pos, '\n', text.size() - pos));
        if (lf == nullptr) {
            out.append(text.substr(pos));
            break;
        }
        const auto at = static_cast<std::size_t>(lf - text.data());
        out.append(text.substr(pos, at - pos));
        out.append(line_end_bytes(ending_of(index++)));
        pos = at + 1;
    }
    return out;
}

// The body's line ends for a document with mixed ones: the LFs in the part that the edit did not
// reach (the common start and the common end of the loaded text and the buffer) keep the kind
// they had in the file; those in between take the document's style.
std::string with_mixed_line_ends(std::string_view body, std::string_view buffer, const TextDocument& document) {
    // This is the loaded text that take_document_text left in the document, already normalised to
    // LF like the buffer, so the two compare byte by byte.
    const std::string_view original = document.text;
    const std::size_t limit = std::min(buffer.size(), original.size());
    const std::size_t prefix = static_cast<std::size_t>(
        std::mismatch(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(limit), original.begin()).first - buffer.begin());
    // The suffix may only use what the prefix left of the shorter text, or the same bytes would
    // count twice. Going from "aa" to "aaa" gives prefix 2 and suffix 0.
    std::size_t suffix = 0;
    while (suffix < limit - prefix && buffer[buffer.size() - 1 - suffix] == original[original.size() - 1 - suffix]) ++suffix;

    const auto prefix_lfs = static_cast<std::size_t>(std::count(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(prefix), '\n'));
    // Counted over the buffer, not the body: the body may have lost its final LF, and positions
    // counted from the end must still line up with the list of kinds.
    const std::size_t buffer_lfs = static_cast<std::size_t>(std::count(buffer.begin(), buffer.end(), '\n'));
    const auto suffix_lfs = static_cast<std::size_t>(std::count(buffer.end() - static_cast<std::ptrdiff_t>(suffix), buffer.end(), '\n'));
    const std::vector<LineEnding>& kinds = document.original_line_ends;
    // With kinds Crlf, Lf, Cr for "a\nb\nc\n" and the buffer "a\nX\nb\nc\n", the prefix holds one
    // LF and the suffix two of the four. Index 0 keeps Crlf, index 1 is new and takes the
    // document's style, and indexes 2 and 3 are 2 and 1 from the end and keep Lf and Cr.
    return with_line_ends(body, [&](std::size_t i) {
        if (i < prefix_lfs && i < kinds.size()) return kinds[i];
        if (i >= buffer_lfs - suffix_lfs) {
            const std::size_t from_end = buffer_lfs - i;  // 1 for the last LF
            if (from_end <= kinds.size()) return kinds[kinds.size() - from_end];
        }
        return document.line_ending;
    });
}

}  // namespace

std::string encode_utf16_with_bom(std::string_view text, bool big_endian) {
    std::string out;
    // Enough for any input: a byte of ASCII needs two bytes, and longer sequences need at most as
    // many bytes as they had, or two for a malformed one.
    out.reserve(2 + text.size() * 2);
    const auto unit = [&](char16_t u) {
        const char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
        if (big_endian) {
            out.push_back(hi);
            out.push_back(lo);
        } else {
            out.push_back(lo);
            out.push_back(hi);
        }
    };
    // The mark goes through the same byte order as the text, which gives FF FE or FE FF.
    unit(0xFEFF);
    std::size_t pos = 0;
    while (pos < text.size()) {
        const char32_t c = next_character(text, pos);
        if (c >= 0x10000) {
            // U+1F600 less 0x10000 is 0xF600: its upper ten bits 0x3D give D83D and its lower ten
            // 0x200 give DE00.
            unit(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
            unit(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
        } else {
            // The value fits one unit and is never a surrogate, because lead_byte refuses the
            // sequences that would encode one.
            unit(static_cast<char16_t>(c));
        }
    }
    return out;
}

std::string utf8_to_windows_1252(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        if (static_cast<unsigned char>(text[pos]) < 0x80) {
            out.push_back(text[pos++]);
            continue;
        }
        const char32_t c = next_character(text, pos);
        // U+0416 has no byte here and is written as "&#1046;". A malformed sequence in the text
        // arrives as U+FFFD and is written as "&#65533;".
        if (const std::optional<unsigned char> b = windows_1252_byte(c)) {
            out.push_back(static_cast<char>(*b));
        } else {
            out += "&#";
            out += std::to_string(static_cast<std::uint32_t>(c));
            out += ';';
        }
    }
    return out;
}

std::string encode_text_document(std::string_view buffer, const TextDocument& document) {
    std::string_view body = buffer;
    // Only one LF goes, and only when the file had no final line end; further blank lines at the
    // end stay.
    if (!document.had_final_line_end && !body.empty() && body.back() == '\n') body.remove_suffix(1);

    std::string text;
    // The whole buffer is passed beside the shortened body, since the comparison with the loaded
    // text and the count from the end both need it.
    if (document.mixed_line_endings && !document.original_line_ends.empty()) {
        text = with_mixed_line_ends(body, buffer, document);
    } else if (document.line_ending == LineEnding::Lf) {
        text = std::string(body);
    } else {
        text = with_line_ends(body, [&](std::size_t) { return document.line_ending; });
    }

    // The line ends are already in place as ASCII characters, so each encoding converts them like
    // any other text; in UTF-16 a CR becomes a full unit.
    switch (document.encoding) {
        case TextEncoding::Utf8: return text;
        case TextEncoding::Utf8Bom: return "\xEF\xBB\xBF" + text;
        case TextEncoding::Utf16Le: return encode_utf16_with_bom(text, false);
        case TextEncoding::Utf16Be: return encode_utf16_with_bom(text, true);
        case TextEncoding::Windows1252: return utf8_to_windows_1252(text);
    }
    return text;
}

}  // namespace quennel
