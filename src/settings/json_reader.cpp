/*
 * Turns JSON text into a tree of values and converts number values to a float or an unsigned
 * integer on request. parse_json checks the encoding of the whole text first, then a
 * recursive-descent parser walks it once with a single shared position. A fault anywhere comes
 * back as false through the callers, so a partly built tree is not returned. Numbers are checked
 * only for their grammar while parsing and kept as text; range and rounding are settled later by
 * the conversion functions.
 */
#include "settings/json_reader.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <system_error>

#include "core/utf8.h"

namespace quennel {

namespace {

// Each parse method starts at pos_ and leaves it just past what it read. There is no backtracking:
// after a false result the position and the output are partial, and the caller has to give up too.
class Parser {
public:
    explicit Parser(std::string_view text) : text_(text) {}

    std::optional<JsonValue> parse_document() {
        skip_space();
        JsonValue value;
        if (!parse_value(value, 0)) return std::nullopt;
        skip_space();
        if (pos_ != text_.size()) return std::nullopt;
        return value;
    }

private:
    bool at_end() const { return pos_ >= text_.size(); }
    // Has no bounds check of its own, so callers test at_end() first.
    char peek() const { return text_[pos_]; }

    void skip_space() {
        while (!at_end()) {
            const char c = peek();
            if (c != ' ' && c != '\t' && c != '\n' && c != '\r') break;
            ++pos_;
        }
    }

    bool consume_literal(std::string_view word) {
        // Near the end substr gives a shorter piece, which compares unequal, so no length test is
        // needed.
        if (text_.substr(pos_, word.size()) != word) return false;
        pos_ += word.size();
        return true;
    }

    // depth counts the containers around this value: 0 for the document, and the container methods
    // get one more.
    bool parse_value(JsonValue& out, int depth) {
        if (at_end()) return false;
        switch (peek()) {
            case '{': return parse_object(out, depth + 1);
            case '[': return parse_array(out, depth + 1);
            case '"':
                out.kind = JsonValue::Kind::String;
                return parse_string(out.text);
            case 't':
                out.kind = JsonValue::Kind::Bool;
                out.boolean = true;
                return consume_literal("true");
            case 'f':
                out.kind = JsonValue::Kind::Bool;
                out.boolean = false;
                return consume_literal("false");
            case 'n':
                out.kind = JsonValue::Kind::Null;
                return consume_literal("null");
            default:
                // Any other character goes to parse_number, which refuses what is not a number;
                // this is also how the ']' after the comma in [1,] is caught.
                out.kind = JsonValue::Kind::Number;
                return parse_number(out.text);
        }
    }

    bool parse_object(JsonValue& out, int depth) {
        // 64 nested containers pass and the 65th fails, which bounds the recursion between
        // parse_value and the container methods.
        if (depth > json_max_depth) return false;
        out.kind = JsonValue::Kind::Object;
        ++pos_;  // '{'
        skip_space();
        if (!at_end() && peek() == '}') {
            ++pos_;
            return true;
        }
        while (true) {
            skip_space();
            if (at_end() || peek() != '"') return false;
            std::string key;
            if (!parse_string(key)) return false;
            skip_space();
            if (at_end() || peek() != ':') return false;
            ++pos_;
            skip_space();
            JsonValue value;
            if (!parse_value(value, depth)) return false;
            out.members.emplace_back(std::move(key), std::move(value));
            skip_space();
            if (at_end()) return false;
            if (peek() == ',') {
                ++pos_;
                continue;
            }
            if (peek() != '}') return false;
            ++pos_;
            break;
        }
        return keys_unique(out);
    }

    static bool keys_unique(const JsonValue& object) {
        std::vector<std::string_view> keys;
        keys.reserve(object.members.size());
        for (const auto& member : object.members) keys.push_back(member.first);
        std::sort(keys.begin(), keys.end());
        return std::adjacent_find(keys.begin(), keys.end()) == keys.end();
    }

    bool parse_array(JsonValue& out, int depth) {
        if (depth > json_max_depth) return false;
        out.kind = JsonValue::Kind::Array;
        ++pos_;  // '['
        skip_space();
        if (!at_end() && peek() == ']') {
            ++pos_;
            return true;
        }
        while (true) {
            skip_space();
            JsonValue item;
            if (!parse_value(item, depth)) return false;
            out.items.push_back(std::move(item));
            skip_space();
            if (at_end()) return false;
            if (peek() == ',') {
                ++pos_;
                continue;
            }
            if (peek() != ']') return false;
            ++pos_;
            return true;
        }
    }

    bool parse_hex4(char32_t& out) {
        if (pos_ + 4 > text_.size()) return false;
        out = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = text_[pos_++];
            out <<= 4;
            if (c >= '0' && c <= '9') out |= static_cast<char32_t>(c - '0');
            else if (c >= 'a' && c <= 'f') out |= static_cast<char32_t>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F') out |= static_cast<char32_t>(c - 'A' + 10);
            else return false;
        }
        return true;
    }

    // After the "\u": one code point, a surrogate pair joined; an unpaired surrogate is an error.
    bool parse_unicode_escape(std::string& out) {
        char32_t cp;
        if (!parse_hex4(cp)) return false;
        if (cp >= 0xDC00 && cp <= 0xDFFF) return false;
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (!consume_literal("\\u")) return false;
            char32_t low;
            if (!parse_hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
            // Each half carries ten bits: D83D and DE00 give 0x10000 + (0x3D << 10) + 0x200 =
            // 0x1F600.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        }
        append_utf8(out, cp);
        return true;
    }

    // Appends to out, so callers pass an empty string. Bytes of multi-byte characters are copied
    // one by one, which keeps them intact because parse_json has validated the text.
    bool parse_string(std::string& out) {
        ++pos_;  // '"'
        while (true) {
            if (at_end()) return false;
            const char c = text_[pos_++];
            if (c == '"') return true;
            // Control characters must be written as escapes. The cast matters where char is
            // signed: bytes from 0x80 up would otherwise be negative and be refused here.
            if (static_cast<unsigned char>(c) < 0x20) return false;
            if (c != '\\') {
                out.push_back(c);
                continue;
            }
            if (at_end()) return false;
            const char e = text_[pos_++];
            switch (e) {
                case '"': out.push_back('"'); break;
                case '\\': out.push_back('\\'); break;
                case '/': out.push_back('/'); break;
                case 'b': out.push_back('\b'); break;
                case 'f': out.push_back('\f'); break;
                case 'n': out.push_back('\n'); break;
                case 'r': out.push_back('\r'); break;
                case 't': out.push_back('\t'); break;
                case 'u':
                    if (!parse_unicode_escape(out)) return false;
                    break;
                default: return false;
            }
        }
    }

    bool digits() {
        const std::size_t start = pos_;
        while (!at_end() && peek() >= '0' && peek() <= '9') ++pos_;
        return pos_ > start;
    }

    // -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
    bool parse_number(std::string& out) {
        const std::size_t start = pos_;
        if (!at_end() && peek() == '-') ++pos_;
        if (at_end()) return false;
        // A leading zero ends the integer part. For "01" the 1 stays unread, and the caller
        // refuses it because it expects a separator, a closing bracket or the end.
        if (peek() == '0') {
            ++pos_;
        } else if (!digits()) {
            return false;
        }
        if (!at_end() && peek() == '.') {
            ++pos_;
            if (!digits()) return false;
        }
        if (!at_end() && (peek() == 'e' || peek() == 'E')) {
            ++pos_;
            if (!at_end() && (peek() == '+' || peek() == '-')) ++pos_;
            if (!digits()) return false;
        }
        // The range is not looked at here: 1e999 parses and is refused only when it is converted.
        out.assign(text_.substr(start, pos_ - start));
        return true;
    }

    std::string_view text_;
    std::size_t pos_ = 0;
};

// Whether a number outside the double range is too large (rather than too small): the decimal
// exponent of its first significant digit decides.
bool magnitude_above_one(std::string_view number) {
    if (!number.empty() && number.front() == '-') number.remove_prefix(1);
    const std::size_t exp_pos = number.find_first_of("eE");
    const std::string_view mantissa = number.substr(0, exp_pos);
    long long exponent = 0;
    if (exp_pos != std::string_view::npos) {
        std::string_view e = number.substr(exp_pos + 1);
        bool negative = false;
        if (!e.empty() && (e.front() == '+' || e.front() == '-')) {
            negative = e.front() == '-';
            e.remove_prefix(1);
        }
        for (const char c : e) {
            // Capped at each step so that a very long exponent cannot overflow; a billion is far
            // beyond what either float type can hold.
            exponent = std::min<long long>(exponent * 10 + (c - '0'), 1'000'000'000LL);
        }
        if (negative) exponent = -exponent;
    }
    const std::size_t dot = mantissa.find('.');
    const std::size_t int_digits = dot == std::string_view::npos ? mantissa.size() : dot;
    long long first = 0;  // decimal position of the first non-zero digit (1 = units)
    bool found = false;
    for (std::size_t i = 0; i < mantissa.size() && !found; ++i) {
        if (mantissa[i] == '.' || mantissa[i] == '0') continue;
        found = true;
        // "250" has its first non-zero digit at position 3, "0.5" at 0 and "0.001" at -2.
        first = i < int_digits ? static_cast<long long>(int_digits - i) : -static_cast<long long>(i - int_digits) + 1;
    }
    // A positive sum means a magnitude of at least 1: 250e400 gives 403, 0.001e-400 gives -402. A
    // number made only of zeros gives false.
    return found && first + exponent > 0;
}

}  // namespace

std::optional<JsonValue> parse_json(std::string_view text) {
    if (!is_valid_utf8(text)) return std::nullopt;
    return Parser(text).parse_document();
}

std::optional<float> json_to_float32(const JsonValue& value) {
    if (!value.is(JsonValue::Kind::Number)) return std::nullopt;
    const std::string_view number = value.text;
    const char* first = number.data();
    const char* last = number.data() + number.size();
    const bool negative = number.front() == '-';

    // Serves only as the range test; the result is not narrowed from it, since that would round a
    // second time.
    double wide = 0;
    auto [end, ec] = std::from_chars(first, last, wide);
    if (ec == std::errc::result_out_of_range) {
        // from_chars reports too large and too small with the same error, so the magnitude
        // decides: 1e400 gives none, -1e-400 gives -0.
        if (magnitude_above_one(number)) return std::nullopt;
        return negative ? -0.0f : 0.0f;
    }
    if (ec != std::errc() || end != last) return std::nullopt;

    // Rounded once, from the decimal text to the nearest float.
    float narrow = 0;
    auto [end32, ec32] = std::from_chars(first, last, narrow);
    if (ec32 == std::errc::result_out_of_range) {
        const float huge = std::numeric_limits<float>::infinity();
        // Here the number fits a double but not a float: 1e300 becomes infinity and 1e-60 becomes
        // 0.
        if (magnitude_above_one(number)) return negative ? -huge : huge;
        return negative ? -0.0f : 0.0f;
    }
    if (ec32 != std::errc() || end32 != last) return std::nullopt;
    return narrow;
}

std::optional<std::uint64_t> json_to_unsigned(const JsonValue& value, std::uint64_t max) {
    if (!value.is(JsonValue::Kind::Number)) return std::nullopt;
    std::string_view number = value.text;
    if (number.find_first_of(".eE") != std::string_view::npos) return std::nullopt;
    if (number.front() == '-') {
        // "-0" is the one spelling with a minus sign that is accepted; the sign is dropped because
        // from_chars takes none for unsigned types.
        if (number != "-0") return std::nullopt;
        number.remove_prefix(1);
    }
    std::uint64_t result = 0;
    auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), result);
    // Digits beyond 64 bits fail through ec, whatever max is. With max 255, 255 passes and 256
    // does not.
    if (ec != std::errc() || end != number.data() + number.size() || result > max) return std::nullopt;
    return result;
}

}  // namespace quennel
