/*
 * Lower-cases text, either by ASCII letters alone or by Unicode characters, and searches text for
 * a needle that is already lower-cased. append_unicode_lower does the mapping for both
 * unicode_lower and contains_lowered, adding to whatever the output already holds. The search
 * picks its path from the text alone, so the ASCII loop and the Unicode mapping have to fold A-Z
 * alike.
 */
#include "core/case_fold.h"

#include <algorithm>

#include "core/natural_order.h"
#include "core/utf8.h"

namespace quennel {

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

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
        // The decoder reports an undecodable byte as DC80 to DCFF with one byte consumed; both
        // conditions must hold before the source byte is copied raw.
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

bool contains_lowered(std::string_view text, std::string_view needle_lower) {
    if (needle_lower.empty()) return true;
    const bool ascii = std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (ascii) {
        // Byte search with ASCII folding, no allocation.
        if (needle_lower.size() > text.size()) return false;
        // The size check above guarantees at least one start position; a needle with non-ASCII
        // bytes simply never matches here.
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
    // The buffer keeps its capacity between calls on a thread, so the previous text must be
    // cleared before appending.
    lowered.clear();
    append_unicode_lower(lowered, text);
    return lowered.find(needle_lower) != std::string::npos;
}

}  // namespace quennel
