/*
 * Turns bytes into "%XX" text and back in one pass each way; decoding restores the input as long
 * as `also_kept` does not hold "%".
 */
#include "core/percent_encoding.h"

#include "core/hex_digit.h"

namespace quennel {

namespace {

bool is_unreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

}  // namespace

std::string percent_encode(std::string_view text, std::string_view also_kept) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char ch : text) {
        // Unsigned, so that bytes above 0x7F give table indexes from 0 to 15.
        const auto c = static_cast<unsigned char>(ch);
        if (is_unreserved(c) || also_kept.find(ch) != std::string_view::npos) {
            out.push_back(ch);
        } else {
            out.push_back('%');
            // 0xE9 splits into 14 and 9, written "%E9".
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 0x0F]);
        }
    }
    return out;
}

std::string percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // In "%4" the second digit is missing, so the "%" stays.
        if (text[i] == '%' && i + 2 < text.size()) {
            const int high = hex_digit_value(text[i + 1]);
            const int low = hex_digit_value(text[i + 2]);
            if (high >= 0 && low >= 0) {
                out.push_back(static_cast<char>(high * 16 + low));
                // With the loop's own step this passes all three characters, so decoded output is
                // not read again.
                i += 2;
                continue;
            }
        }
        out.push_back(text[i]);
    }
    return out;
}

}  // namespace quennel
