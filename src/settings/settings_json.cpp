#include "settings/settings_json.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <map>
#include <system_error>
#include <utility>
#include <vector>

#include "core/unicode_text.h"

namespace quennel {

namespace {

// The type nlohmann parses with. Its parser refuses a number that its float type cannot hold; with
// long double only numbers far beyond the 64-bit float range are refused that way, the others reach
// the handler with their text, which the settings' own rules read.
using SaxJson = nlohmann::basic_json<std::map, std::vector, std::string, bool, std::int64_t, std::uint64_t, long double>;

// Builds the value tree, refusing a key given twice in one object and nesting beyond the limit.
class SettingsSax final : public nlohmann::json_sax<SaxJson> {
public:
    nlohmann::json take() { return std::move(root_); }

    bool null() override { return add(nullptr) != nullptr; }
    bool boolean(bool value) override { return add(value) != nullptr; }
    bool number_integer(number_integer_t value) override { return add(value) != nullptr; }
    bool number_unsigned(number_unsigned_t value) override { return add(value) != nullptr; }

    bool number_float(number_float_t, const string_t& text) override {
        const std::optional<float> number = json_number_to_float32(with_decimal_point(text));
        return add(number ? static_cast<double>(*number) : std::numeric_limits<double>::quiet_NaN()) != nullptr;
    }

    bool string(string_t& value) override { return add(std::move(value)) != nullptr; }
    bool binary(binary_t&) override { return false; }

    bool start_object(std::size_t) override { return open(nlohmann::json::object()); }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(nlohmann::json::array()); }
    bool end_array() override { return close(); }

    bool key(string_t& name) override {
        auto& members = open_.back()->get_ref<nlohmann::json::object_t&>();
        const auto [it, inserted] = members.emplace(std::move(name), nullptr);
        if (!inserted) return false;
        member_ = &it->second;
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::json::exception&) override { return false; }

private:
    // nlohmann writes the locale's decimal point into the number's text; the rules read a ".".
    static std::string with_decimal_point(std::string text) {
        for (char& c : text) {
            if ((c < '0' || c > '9') && c != '-' && c != '+' && c != 'e' && c != 'E') c = '.';
        }
        return text;
    }

    // Places the value in the open array, at the key just read, or as the root; where it went.
    template <class T>
    nlohmann::json* add(T&& value) {
        if (open_.empty()) {
            root_ = std::forward<T>(value);
            return &root_;
        }
        nlohmann::json& container = *open_.back();
        if (container.is_array()) {
            container.get_ref<nlohmann::json::array_t&>().emplace_back(std::forward<T>(value));
            return &container.get_ref<nlohmann::json::array_t&>().back();
        }
        *member_ = std::forward<T>(value);
        return member_;
    }

    bool open(nlohmann::json container) {
        if (open_.size() >= static_cast<std::size_t>(json_max_depth)) return false;
        open_.push_back(add(std::move(container)));
        return true;
    }

    bool close() {
        open_.pop_back();
        return true;
    }

    nlohmann::json root_;
    std::vector<nlohmann::json*> open_;  // the containers being filled, innermost last
    nlohmann::json* member_ = nullptr;   // the value of the key just read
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
        first = i < int_digits ? static_cast<long long>(int_digits - i) : -static_cast<long long>(i - int_digits) + 1;
    }
    return found && first + exponent > 0;
}

bool is_number_character(char c) { return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E'; }

}  // namespace

std::optional<nlohmann::json> parse_settings_json(std::string_view text) {
    // nlohmann skips a byte-order mark and ends the text at a NUL byte; neither belongs in the file.
    if (text.starts_with("\xEF\xBB\xBF") || text.find('\0') != std::string_view::npos || !is_valid_utf8(text)) {
        return std::nullopt;
    }
    SettingsSax sax;
    if (!SaxJson::sax_parse(text, &sax, SaxJson::input_format_t::json, true, false)) return std::nullopt;
    return sax.take();
}

std::optional<float> json_to_float32(const nlohmann::json& value) {
    switch (value.type()) {
        case nlohmann::json::value_t::number_unsigned: return json_number_to_float32(std::to_string(value.get<std::uint64_t>()));
        case nlohmann::json::value_t::number_integer: {
            // Only "-0" is a signed integer that is not negative.
            const auto integer = value.get<std::int64_t>();
            return json_number_to_float32(integer == 0 ? "-0" : std::to_string(integer));
        }
        case nlohmann::json::value_t::number_float: {
            const double number = value.get<double>();
            if (std::isnan(number)) return std::nullopt;
            return static_cast<float>(number);
        }
        default: return std::nullopt;
    }
}

std::optional<std::uint64_t> json_to_unsigned(const nlohmann::json& value, std::uint64_t max) {
    std::uint64_t number = 0;
    if (value.is_number_unsigned()) {
        number = value.get<std::uint64_t>();
    } else if (!value.is_number_integer() || value.get<std::int64_t>() != 0) {  // "-0" is taken as 0
        return std::nullopt;
    }
    if (number > max) return std::nullopt;
    return number;
}

std::optional<float> json_number_to_float32(std::string_view number) {
    if (number.empty()) return std::nullopt;
    const char* first = number.data();
    const char* last = number.data() + number.size();
    const bool negative = number.front() == '-';

    double wide = 0;
    auto [end, ec] = std::from_chars(first, last, wide);
    if (ec == std::errc::result_out_of_range) {
        if (magnitude_above_one(number)) return std::nullopt;
        return negative ? -0.0f : 0.0f;
    }
    if (ec != std::errc() || end != last) return std::nullopt;

    // Rounded once, from the decimal text to the nearest float.
    float narrow = 0;
    auto [end32, ec32] = std::from_chars(first, last, narrow);
    if (ec32 == std::errc::result_out_of_range) {
        const float huge = std::numeric_limits<float>::infinity();
        if (magnitude_above_one(number)) return negative ? -huge : huge;
        return negative ? -0.0f : 0.0f;
    }
    if (ec32 != std::errc() || end32 != last) return std::nullopt;
    return narrow;
}

std::string dump_settings_json(const nlohmann::ordered_json& value) {
    const std::string text = value.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    // nlohmann writes a double's shortest form in its own notation; each float is written again in
    // the settings' form. A float token is a number with a fraction or an exponent; the integers the
    // settings hold have neither.
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        const char c = text[pos];
        if (c == '"') {
            std::size_t end = pos + 1;
            while (text[end] != '"') end += text[end] == '\\' ? 2 : 1;
            out.append(text, pos, end + 1 - pos);
            pos = end + 1;
        } else if (c == '-' || (c >= '0' && c <= '9')) {
            std::size_t end = pos;
            while (end < text.size() && is_number_character(text[end])) ++end;
            const std::string_view token(text.data() + pos, end - pos);
            double number = 0;
            if (token.find_first_of(".eE") != std::string_view::npos &&
                std::from_chars(token.data(), token.data() + token.size(), number).ec == std::errc()) {
                out.append(format_json_float32(static_cast<float>(number)));
            } else {
                out.append(token);
            }
            pos = end;
        } else {
            out.push_back(c);
            ++pos;
        }
    }
    return out;
}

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
