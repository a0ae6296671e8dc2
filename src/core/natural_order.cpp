#include "core/natural_order.h"

#include <cstring>
#include <memory>

#include "core/unicode_text.h"

namespace quennel {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// UTF-8 form of any value up to U+10FFFF, surrogates included (they stand for invalid bytes).
void append_code_point(std::string& out, char32_t cp) {
    if (cp >= 0xD800 && cp <= 0xDFFF) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        return;
    }
    append_utf8(out, cp);
}

}  // namespace

void append_natural_key(std::string& out, std::string_view name) {
    // Written through a raw pointer into room for the longest possible key (3 bytes per input byte):
    // a stack buffer for usual names, a heap one for very long ones.
    const std::size_t n = name.size();
    char stack_buffer[1024];
    std::unique_ptr<char[]> heap_buffer;
    char* const start = 3 * n + 8 <= sizeof stack_buffer ? stack_buffer : (heap_buffer.reset(new char[3 * n + 8]), heap_buffer.get());
    char* w = start;
    std::size_t pos = 0;
    while (pos < n) {
        const char ch = name[pos];
        if (is_digit(ch)) {
            std::size_t end = pos + 1;
            while (end < n && is_digit(name[end])) ++end;
            const std::size_t len = end - pos;
            if (ch == '0') {
                *w++ = '0';
                std::memcpy(w, name.data() + pos, len);
                w += len;
                *w++ = '\0';
            } else {
                *w++ = '1';
                // Length in an order-preserving form: one byte below 255, else 255 and four more.
                if (len < 255) {
                    *w++ = static_cast<char>(len);
                } else {
                    *w++ = static_cast<char>(255);
                    const auto l32 = static_cast<std::uint32_t>(len);
                    for (int shift = 24; shift >= 0; shift -= 8) *w++ = static_cast<char>((l32 >> shift) & 0xFF);
                }
                std::memcpy(w, name.data() + pos, len);
                w += len;
            }
            pos = end;
            continue;
        }
        const auto b = static_cast<unsigned char>(ch);
        if (b < 0x80) {
            ++pos;
            if (b == ' ' || (b >= 0x09 && b <= 0x0D)) continue;
            *w++ = (b >= 'A' && b <= 'Z') ? static_cast<char>(b + 32) : ch;
            continue;
        }
        const char32_t c = decode_utf8_at(name, pos);
        if (is_unicode_space(c)) continue;
        std::string encoded;
        if (c == 0x130) {  // full lower-case mapping of capital I with dot: i + combining dot above
            encoded.push_back('i');
            append_utf8(encoded, 0x307);
        } else {
            append_code_point(encoded, unicode_to_lower(c));
        }
        std::memcpy(w, encoded.data(), encoded.size());
        w += encoded.size();
    }
    out.append(start, static_cast<std::size_t>(w - start));
}

std::string natural_key(std::string_view name) {
    std::string key;
    key.reserve(name.size() + 4);
    append_natural_key(key, name);
    return key;
}

std::uint64_t natural_key_prefix(std::string_view key) {
    unsigned char bytes[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    std::memcpy(bytes, key.data(), key.size() < 8 ? key.size() : 8);
    std::uint64_t v = 0;
    for (unsigned char b : bytes) v = (v << 8) | b;
    return v;
}

int natural_compare(std::string_view a, std::string_view b) {
    thread_local std::string ka, kb;
    ka.clear();
    kb.clear();
    append_natural_key(ka, a);
    append_natural_key(kb, b);
    const int c = ka.compare(kb);
    return (c > 0) - (c < 0);
}

}  // namespace quennel
