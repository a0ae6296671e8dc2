/*
 * Checks, decodes, encodes and counts UTF-8 text that may hold invalid bytes. One validator
 * decides whether a sequence is well formed and returns length 0 when it is not; decoding and
 * lossy copying then step over a single byte and carry on. Counting goes through the decoder, so
 * both agree on what one character is. No state is kept between calls.
 */
#include "core/utf8.h"

namespace quennel {

namespace {

// Length of the valid sequence starting at text[pos], or 0 when it is not valid UTF-8.
std::size_t valid_sequence_length(std::string_view text, std::size_t pos, char32_t& cp) {
    const auto b0 = static_cast<unsigned char>(text[pos]);
    if (b0 < 0x80) {
        cp = b0;
        return 1;
    }
    std::size_t len;
    char32_t min;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        len = 2; cp = b0 & 0x1F; min = 0x80;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        len = 3; cp = b0 & 0x0F; min = 0x800;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        len = 4; cp = b0 & 0x07; min = 0x10000;
    } else {
        return 0;
    }
    // Must come before the loop, which reads the continuation bytes without further bounds checks.
    if (pos + len > text.size()) return 0;
    for (std::size_t i = 1; i < len; ++i) {
        const auto b = static_cast<unsigned char>(text[pos + i]);
        if ((b & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (b & 0x3F);
    }
    // min is the smallest value that needs this length, so an overlong form such as F0 80 80 80,
    // which gives 0, is refused.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return len;
}

}  // namespace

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

char32_t decode_utf8_at(std::string_view text, std::size_t& pos) {
    char32_t cp;
    const std::size_t len = valid_sequence_length(text, pos, cp);
    if (len == 0) {
        // Stray byte E9 becomes U+DCE9; subtracting 0xDC00 gives the byte back.
        cp = 0xDC00 + static_cast<unsigned char>(text[pos]);
        pos += 1;
        return cp;
    }
    pos += len;
    return cp;
}

// The lead byte carries the length and the top bits, and each following byte six more: U+20AC
// becomes E2 82 AC.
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

std::string utf8_lossy(std::string_view text) {
    if (is_valid_utf8(text)) return std::string(text);
    std::string out;
    // Only a starting size: each replaced byte adds two, so the string may still grow.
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

// Counts code points, not visible characters: a letter followed by a combining accent counts as
// two.
std::size_t utf8_length(std::string_view text) {
    std::size_t n = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        decode_utf8_at(text, pos);
        ++n;
    }
    return n;
}

}  // namespace quennel
