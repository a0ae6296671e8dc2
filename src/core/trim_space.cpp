/*
 * Trims text by narrowing a view, so nothing is copied and a non-empty result points into the
 * caller's text, which must outlive it. The ASCII trims compare bytes with a chosen set, while the
 * Unicode trim decodes one character at a time and remembers where the kept part begins and ends.
 */
#include "core/trim_space.h"

#include "core/natural_order.h"
#include "core/utf8.h"

namespace quennel {

std::string_view trim_ascii_start(std::string_view text, std::string_view characters) {
    const std::size_t first = text.find_first_not_of(characters);
    // substr(npos) would throw, so a text with nothing to keep returns an empty view.
    return first == std::string_view::npos ? std::string_view() : text.substr(first);
}

std::string_view trim_ascii_end(std::string_view text, std::string_view characters) {
    const std::size_t last = text.find_last_not_of(characters);
    return last == std::string_view::npos ? std::string_view() : text.substr(0, last + 1);
}

std::string_view trim_ascii(std::string_view text, std::string_view characters) {
    return trim_ascii_end(trim_ascii_start(text, characters), characters);
}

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
    return seen ? text.substr(begin, end - begin) : std::string_view();
}

}  // namespace quennel
