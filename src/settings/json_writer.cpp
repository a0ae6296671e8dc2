/*
 * Builds indented JSON text piece by piece. has_items_ works as a stack with one flag per open
 * container, and after_key_ marks a key still waiting for its value. before_value turns these two
 * into commas, line breaks and indentation, so callers only emit keys, values and brackets in
 * order. Strings and floats are formatted by free functions that need no writer.
 */
#include "settings/json_writer.h"

#include <charconv>
#include <cstdlib>
#include <system_error>

namespace quennel {

void JsonWriter::indent() { out_.append(2 * has_items_.size(), ' '); }

// A value after a key stays on the key's line, a value outside containers gets nothing before it,
// and other entries start a new line, with a comma if one came before.
void JsonWriter::before_value() {
    if (after_key_) {
        after_key_ = false;
        return;
    }
    if (has_items_.empty()) return;
    out_.append(has_items_.back() ? ",\n" : "\n");
    has_items_.back() = true;
    indent();
}

void JsonWriter::key(std::string_view name) {
    before_value();
    append_json_string(out_, name);
    out_.append(": ");
    after_key_ = true;
}

void JsonWriter::open(char bracket) {
    // Runs before the push, so that the bracket is placed as an entry of the enclosing container.
    before_value();
    out_.push_back(bracket);
    has_items_.push_back(false);
}

// Needs an open container. The flag is removed before indenting, which lines the bracket up with
// the parent's entries; an empty container stays on one line as {} or [].
void JsonWriter::close(char bracket) {
    const bool had_items = has_items_.back();
    has_items_.pop_back();
    if (had_items) {
        out_.push_back('\n');
        indent();
    }
    out_.push_back(bracket);
}

void JsonWriter::string(std::string_view text) {
    before_value();
    append_json_string(out_, text);
}

void JsonWriter::boolean(bool value) {
    before_value();
    out_.append(value ? "true" : "false");
}

void JsonWriter::null() {
    before_value();
    out_.append("null");
}

void JsonWriter::unsigned_integer(std::uint64_t value) {
    before_value();
    out_.append(std::to_string(value));
}

void JsonWriter::float32(float value) {
    before_value();
    out_.append(format_json_float32(value));
}

void append_json_string(std::string& out, std::string_view text) {
    static const char hex[] = "0123456789abcdef";
    out.push_back('"');
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
            case '"': out.append("\\\""); break;
            case '\\': out.append("\\\\"); break;
            case '\b': out.append("\\b"); break;
            case '\t': out.append("\\t"); break;
            case '\n': out.append("\\n"); break;
            case '\f': out.append("\\f"); break;
            case '\r': out.append("\\r"); break;
            default:
                if (byte < 0x20) {
                    out.append("\\u00");
                    out.push_back(hex[byte >> 4]);
                    out.push_back(hex[byte & 0xF]);
                } else {
                    out.push_back(c);
                }
        }
    }
    out.push_back('"');
}

// Expects a finite value. The digits are collected without their point and laid out again around
// the exponent: 15 is 1.5e+01, so digits "15" and exponent 1 give "15.0".
std::string format_json_float32(float value) {
    // The shortest round-trip digits, in scientific form: [-]d[.ddd]e(+|-)xx.
    char buffer[64];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    if (ec != std::errc()) return "0.0";
    const std::string_view sci(buffer, static_cast<std::size_t>(end - buffer));

    std::string_view body = sci;
    std::string out;
    if (body.front() == '-') {
        out.push_back('-');
        body.remove_prefix(1);
    }
    const std::size_t e_pos = body.find('e');
    std::string digits;
    for (const char c : body.substr(0, e_pos)) {
        if (c != '.') digits.push_back(c);
    }
    const int exponent = std::atoi(std::string(body.substr(e_pos + 1)).c_str());

    // Plain notation for magnitudes from 1e-5 up to below 1e16, an exponent beyond.
    if (exponent >= 0 && exponent < 16) {
        const auto int_len = static_cast<std::size_t>(exponent) + 1;
        // 1500 has digits "15" and exponent 3, so two zeros are added to give "1500.0".
        if (digits.size() <= int_len) {
            out.append(digits);
            out.append(int_len - digits.size(), '0');
            out.append(".0");
        } else {
            out.append(digits, 0, int_len);
            out.push_back('.');
            out.append(digits, int_len);
        }
    } else if (exponent < 0 && exponent >= -5) {
        out.append("0.");
        // 0.05 has exponent -2, so one zero goes between the point and the 5.
        out.append(static_cast<std::size_t>(-exponent - 1), '0');
        out.append(digits);
    } else {
        out.push_back(digits[0]);
        if (digits.size() > 1) {
            out.push_back('.');
            out.append(digits, 1);
        }
        out.push_back('e');
        out.append(std::to_string(exponent));
    }
    return out;
}

}  // namespace quennel
