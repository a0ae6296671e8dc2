// Index of this file:
// [SECTION] UTF-8 decoding and checks
// [SECTION] Character properties
// [SECTION] Lower case
// [SECTION] Trimming white space

#include "core/unicode_text.h"

#include <algorithm>
#include <clocale>
#include <cwctype>
#include <locale.h>
#include <memory>

namespace quennel {

//-----------------------------------------------------------------------------
// [SECTION] UTF-8 decoding and checks
//-----------------------------------------------------------------------------

namespace {

// Length of the valid sequence starting at text[pos], or 0 when it is not valid UTF-8.
std::size_t valid_sequence_length(std::string_view text, std::size_t pos, char32_t& cp) {
    // Reads text[pos] unchecked, so pos must be inside the text. On a return of 0, cp may be unset
    // or half built, and callers must test the length before using it.
    const auto b0 = static_cast<unsigned char>(text[pos]);
    if (b0 < 0x80) {
        cp = b0;
        return 1;
    }
    std::size_t len;
    char32_t min;
    // C0 and C1 are left out because they could only start overlong forms of ASCII; bytes from 80
    // to BF are continuations and cannot start a sequence.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        len = 2;
        cp = b0 & 0x1F;
        min = 0x80;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        len = 3;
        cp = b0 & 0x0F;
        min = 0x800;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        len = 4;
        cp = b0 & 0x07;
        min = 0x10000;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text is invalid; this check also keeps the loop below
    // from reading past the end.
    if (pos + len > text.size()) return 0;
    for (std::size_t i = 1; i < len; ++i) {
        const auto b = static_cast<unsigned char>(text[pos + i]);
        if ((b & 0xC0) != 0x80) return 0;
        // Each continuation byte adds six bits: for E2 82 AC, cp goes from 0x2 to 0x82 to 0x20AC.
        cp = (cp << 6) | (b & 0x3F);
    }
    // The lead byte alone does not rule out overlong forms (E0 80 80 gives 0, below 0x800),
    // surrogates (ED A0 80 gives 0xD800) or values past the Unicode range (F4 90 80 80 gives
    // 0x110000).
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return len;
}

}  // namespace

// ASCII bytes are stepped over without the full check; the first bad sequence ends the scan. An
// empty text is valid.
bool is_valid_utf8(std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        if (static_cast<unsigned char>(text[pos]) < 0x80) {
            ++pos;
            continue;
        }
        char32_t cp;
        const std::size_t len = valid_sequence_length(text, pos, cp);
        if (len == 0) return false;
        pos += len;
    }
    return true;
}

// Requires pos < text.size(). It moves pos by at least one byte, so loops that run until the end
// of the text terminate.
char32_t decode_utf8_at(std::string_view text, std::size_t& pos) {
    char32_t cp;
    const std::size_t len = valid_sequence_length(text, pos, cp);
    if (len == 0) {
        // Only bytes from 0x80 up can fail, so the result lies in U+DC80 to U+DCFF: a stray FF
        // gives U+DCFF. Valid sequences never decode to surrogates, so the two cannot be confused.
        cp = 0xDC00 + static_cast<unsigned char>(text[pos]);
        pos += 1;
        return cp;
    }
    pos += len;
    return cp;
}

// Picks the shortest form that holds the code point: U+00E9 becomes C3 A9. Surrogates are not
// filtered, so a code point standing for an invalid byte would come out as three bytes;
// append_unicode_lower copies the raw byte instead.
void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// A valid text is copied in one go. Otherwise one replacement is written per bad byte, not per
// broken sequence: a lone E2 82 at the end gives two U+FFFD.
std::string utf8_lossy(std::string_view text) {
    if (is_valid_utf8(text)) return std::string(text);
    std::string out;
    out.reserve(text.size() + 8);
    std::size_t pos = 0;
    while (pos < text.size()) {
        char32_t cp;
        const std::size_t len = valid_sequence_length(text, pos, cp);
        if (len == 0) {
            out.append("\xEF\xBF\xBD");
            ++pos;
        } else {
            out.append(text.substr(pos, len));
            pos += len;
        }
    }
    return out;
}

namespace {

// Works on bytes without decoding. C2 is never a continuation byte, so finding it before 80 to 9F
// cannot be a match in the middle of another character.
bool has_control_byte(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto b = static_cast<unsigned char>(text[i]);
        if (b < 0x20 || b == 0x7F) return true;
        // U+0080 to U+009F are C2 80 to C2 9F.
        if (b == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) <= 0x9F &&
            static_cast<unsigned char>(text[i + 1]) >= 0x80) {
            return true;
        }
    }
    return false;
}

}  // namespace

bool needs_single_line_text(std::string_view text) { return has_control_byte(text) || !is_valid_utf8(text); }

// The limits apply to the source bytes. The result can be longer than max_bytes, since an invalid
// byte grows to three bytes and the dots come on top.
std::string outside_text_excerpt(std::string_view text, std::size_t max_bytes) {
    std::string_view kept = text;
    if (const std::size_t first = kept.find('\n'); first != std::string_view::npos) {
        // The second line feed ends the excerpt, so "a\nb\nc" becomes "a\nb...".
        if (const std::size_t second = kept.find('\n', first + 1); second != std::string_view::npos) kept = kept.substr(0, second);
    }
    kept = utf8_prefix(kept, max_bytes);
    // Both cuts only shorten the view, so equal sizes mean that nothing was removed and no dots
    // are due.
    if (kept.size() == text.size()) return utf8_lossy(text);
    // White space left at the cut is dropped so that the dots follow the last visible text
    // directly.
    return utf8_lossy(trim_ascii_end(kept)) + "...";
}

std::string single_line_text(std::string_view text) {
    // Without control characters only invalid bytes can need replacing, which utf8_lossy does.
    if (!has_control_byte(text)) return utf8_lossy(text);
    std::string out;
    out.reserve(text.size() + 16);
    std::size_t pos = 0;
    while (pos < text.size()) {
        char32_t cp;
        const std::size_t len = valid_sequence_length(text, pos, cp);
        if (len == 0) {
            out.append("\xEF\xBF\xBD");
            ++pos;
            continue;
        }
        if (cp < 0x20) {
            // The pictures follow the order of the codes: a line feed, 0x0A, becomes U+240A.
            append_utf8(out, 0x2400 + cp);
        } else if (cp == 0x7F) {
            // DEL lies outside the run of 32 codes handled above, so its picture is given
            // separately.
            append_utf8(out, 0x2421);
        } else if (cp >= 0x80 && cp <= 0x9F) {
            append_utf8(out, 0x2426);
        } else {
            out.append(text.substr(pos, len));
        }
        pos += len;
    }
    return out;
}

std::size_t utf8_length(std::string_view text) {
    std::size_t n = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        decode_utf8_at(text, pos);
        ++n;
    }
    return n;
}

// Continuation bytes have the form 10xxxxxx, so the loop steps back until it meets another kind of
// byte: in C3 A9, offset 1 moves to 0. The bound on offset stops it at the start of a text made of
// continuation bytes.
std::size_t utf8_character_start(std::string_view text, std::size_t offset) {
    if (offset >= text.size()) return text.size();
    while (offset > 0 && (static_cast<unsigned char>(text[offset]) & 0xC0) == 0x80) --offset;
    return offset;
}

// A limit inside the first character gives an empty view; a limit past the end gives the whole
// text.
std::string_view utf8_prefix(std::string_view text, std::size_t limit) { return text.substr(0, utf8_character_start(text, limit)); }

//-----------------------------------------------------------------------------
// [SECTION] Character properties
//-----------------------------------------------------------------------------

namespace {

// Lower-case table for the Basic Multilingual Plane, filled once from the C.UTF-8 locale's
// character classes (independent of the process locale).
struct LowerTable {
    std::unique_ptr<char32_t[]> bmp;
    // Kept after the table is filled, because unicode_to_lower still needs it for characters above
    // U+FFFF.
    locale_t loc = nullptr;

    LowerTable() : bmp(new char32_t[0x10000]) {
        // When the locale is not available this yields null, and characters outside ASCII then map
        // to themselves.
        loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
        for (char32_t c = 0; c < 0x10000; ++c) {
            if (c < 0x80) {
                bmp[c] = (c >= 'A' && c <= 'Z') ? c + 32 : c;
            } else if (loc != nullptr && (c < 0xD800 || c > 0xDFFF)) {
                bmp[c] = static_cast<char32_t>(towlower_l(static_cast<wint_t>(c), loc));
            } else {
                // Surrogates stay unchanged, which includes the code points that stand for invalid
                // bytes.
                bmp[c] = c;
            }
        }
    }
};

const LowerTable& lower_table() {
    // Built on the first call; C++ makes this initialisation happen once even when several threads
    // arrive together.
    static const LowerTable table;
    return table;
}

}  // namespace

char32_t unicode_to_lower(char32_t c) {
    // ASCII is answered before lower_table is called, so plain ASCII text never causes the table
    // to be built.
    if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + 32 : c;
    const LowerTable& t = lower_table();
    if (c < 0x10000) return t.bmp[c];
    // Values past the Unicode range are returned as they are, without asking the locale.
    if (t.loc == nullptr || c > 0x10FFFF) return c;
    return static_cast<char32_t>(towlower_l(static_cast<wint_t>(c), t.loc));
}

// No-break spaces (U+00A0, U+202F) count as white space, but the zero-width space U+200B does not.
// A stray byte 85 decodes to U+DC85 and so is not taken for U+0085.
bool is_unicode_space(char32_t c) {
    switch (c) {
        case 0x09:
        case 0x0A:
        case 0x0B:
        case 0x0C:
        case 0x0D:
        case 0x20:
        case 0x85:
        case 0xA0:
        case 0x1680:
        case 0x2028:
        case 0x2029:
        case 0x202F:
        case 0x205F:
        case 0x3000: return true;
        default: return c >= 0x2000 && c <= 0x200A;
    }
}

//-----------------------------------------------------------------------------
// [SECTION] Lower case
//-----------------------------------------------------------------------------

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// Adds to out without clearing it. The byte length can change, so offsets in the result need not
// match those in text.
void append_unicode_lower(std::string& out, std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        const auto b = static_cast<unsigned char>(text[pos]);
        if (b < 0x80) {
            out.push_back((b >= 'A' && b <= 'Z') ? static_cast<char>(b + 32) : static_cast<char>(b));
            ++pos;
            continue;
        }
        const std::size_t start = pos;
        const char32_t c = decode_utf8_at(text, pos);
        // Encoding this code point would write three bytes; copying the source byte keeps the name
        // reversible.
        if (c >= 0xDC80 && c <= 0xDCFF && pos == start + 1) {
            out.push_back(text[start]);  // an invalid byte stays as it is
        } else if (c == 0x130) {
            out.push_back('i');  // capital I with dot above: i + combining dot above
            append_utf8(out, 0x307);
        } else {
            append_utf8(out, unicode_to_lower(c));
        }
    }
}

std::string unicode_lower(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    append_unicode_lower(out, text);
    return out;
}

// The needle must already be lowered in the same way as the text is here; a capital left in it
// would match nothing.
bool contains_lowered(std::string_view text, std::string_view needle_lower) {
    if (needle_lower.empty()) return true;
    // Only the text is tested: a needle with other characters fails the byte comparison anyway, as
    // it should against ASCII text.
    const bool ascii = std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (ascii) {
        // Byte search with ASCII folding, no allocation.
        if (needle_lower.size() > text.size()) return false;
        for (std::size_t i = 0; i + needle_lower.size() <= text.size(); ++i) {
            std::size_t j = 0;
            for (; j < needle_lower.size(); ++j) {
                char c = text[i + j];
                if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
                if (c != needle_lower[j]) break;
            }
            if (j == needle_lower.size()) return true;
        }
        return false;
    }
    // UTF-8 is self-synchronising: a byte match of whole encoded characters is a character match.
    thread_local std::string lowered;
    // The buffer belongs to the thread and is reused between calls; without the clear, the search
    // would also cover earlier texts.
    lowered.clear();
    append_unicode_lower(lowered, text);
    return lowered.find(needle_lower) != std::string::npos;
}

//-----------------------------------------------------------------------------
// [SECTION] Trimming white space
//-----------------------------------------------------------------------------

std::string_view trim_ascii_start(std::string_view text, std::string_view characters) {
    const std::size_t first = text.find_first_not_of(characters);
    return first == std::string_view::npos ? std::string_view() : text.substr(first);
}

std::string_view trim_ascii_end(std::string_view text, std::string_view characters) {
    const std::size_t last = text.find_last_not_of(characters);
    return last == std::string_view::npos ? std::string_view() : text.substr(0, last + 1);
}

std::string_view trim_ascii(std::string_view text, std::string_view characters) {
    // The start is trimmed first; if nothing is left, the second trim gets an empty view and
    // returns one.
    return trim_ascii_end(trim_ascii_start(text, characters), characters);
}

// One forward pass: begin is fixed at the first kept character and end moves past each later one,
// so inner spaces stay. For " a b ", begin is 1 and end is 4, which gives "a b".
std::string_view trim_unicode_space(std::string_view text) {
    std::size_t begin = 0;
    std::size_t end = 0;  // one past the last character that is not white space
    bool seen = false;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t start = pos;
        const char32_t c = decode_utf8_at(text, pos);
        if (is_unicode_space(c)) continue;
        if (!seen) begin = start;
        seen = true;
        end = pos;
    }
    // begin and end are meaningful only once a character was kept, since 0 is also a valid start.
    return seen ? text.substr(begin, end - begin) : std::string_view();
}

}  // namespace quennel
