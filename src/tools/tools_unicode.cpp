/*
 * Maps UTF-8 text to full lower or upper case through ICU and classifies characters as
 * alphanumeric. The text functions first replace invalid bytes, while the single-character ones
 * encode their character as UTF-8; both then reach one append routine that takes the ICU function
 * as a parameter. Results are added after what the output string already holds.
 */
#include "tools/tools_unicode.h"

#include <unicode/ucasemap.h>
#include <unicode/uchar.h>

#include <cstdint>
#include <limits>

#include "core/unicode_text.h"

namespace quennel {

namespace {

// The root locale's case map. ICU's case mapping functions only read it, so one map serves every
// thread.
const UCaseMap* root_case_map() {
    // Opened once, on first use, and never closed. A failed open is kept as null, so later calls
    // leave text unchanged.
    static UCaseMap* const map = [] {
        UErrorCode status = U_ZERO_ERROR;
        UCaseMap* made = ucasemap_open("", 0, &status);
        return U_SUCCESS(status) ? made : nullptr;
    }();
    return map;
}

using CaseFunction = int32_t (*)(const UCaseMap*, char*, int32_t, const char*, int32_t, UErrorCode*);

// Appends the mapping of valid UTF-8 text; the text unchanged when ICU cannot map it (no memory).
void append_mapped(std::string& out, std::string_view text, CaseFunction map_case) {
    const UCaseMap* map = root_case_map();
    // ICU takes int32_t lengths; the division by 4 leaves room for a threefold result.
    if (map == nullptr || text.size() > static_cast<std::size_t>(std::numeric_limits<int32_t>::max() / 4)) {
        out.append(text);
        return;
    }
    const std::size_t start = out.size();
    // Most mappings keep the length; three times covers every full mapping of a character.
    std::size_t capacity = text.size() + 16;
    // The second pass uses the length ICU reported: 24 bytes that map to 72 overflow the first 40,
    // then fit exactly.
    for (int attempt = 0; attempt < 2; ++attempt) {
        // May reallocate, so text must not point into out.
        out.resize(start + capacity);
        UErrorCode status = U_ZERO_ERROR;
        const int32_t length =
            map_case(map, out.data() + start, static_cast<int32_t>(capacity), text.data(), static_cast<int32_t>(text.size()), &status);
        if (U_SUCCESS(status) && static_cast<std::size_t>(length) <= capacity) {
            out.resize(start + static_cast<std::size_t>(length));
            return;
        }
        if (status != U_BUFFER_OVERFLOW_ERROR) break;
        capacity = static_cast<std::size_t>(length);
    }
    // Drops the partial output but keeps the caller's prefix.
    out.resize(start);
    out.append(text);
}

void append_mapped_lossy(std::string& out, std::string_view text, CaseFunction map_case) {
    if (is_valid_utf8(text)) {
        append_mapped(out, text, map_case);
    } else {
        append_mapped(out, utf8_lossy(text), map_case);
    }
}

void append_char_mapped(std::string& out, char32_t c, CaseFunction map_case) {
    std::string one;
    append_utf8(one, c);
    append_mapped(out, one, map_case);
}

}  // namespace

void append_unicode_full_lower(std::string& out, std::string_view text) { append_mapped_lossy(out, text, ucasemap_utf8ToLower); }

std::string unicode_full_lower(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    append_unicode_full_lower(out, text);
    return out;
}

std::string unicode_full_upper(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    append_mapped_lossy(out, text, ucasemap_utf8ToUpper);
    return out;
}

void append_char_full_upper(std::string& out, char32_t c) { append_char_mapped(out, c, ucasemap_utf8ToUpper); }
void append_char_full_lower(std::string& out, char32_t c) { append_char_mapped(out, c, ucasemap_utf8ToLower); }

bool is_unicode_alphanumeric(char32_t c) {
    const auto cp = static_cast<UChar32>(c);
    if (u_hasBinaryProperty(cp, UCHAR_ALPHABETIC)) return true;
    // Digits such as "5" (Nd) and "½" (No) are not Alphabetic, hence this second test.
    const int8_t type = u_charType(cp);
    return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

}  // namespace quennel
