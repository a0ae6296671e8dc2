// A strict JSON reader into a small value tree: standard JSON only (no comments, no trailing commas,
// no byte-order mark), white space limited to space, tab, line feed and carriage return, valid UTF-8,
// no key twice in one object, nesting limited so that a hostile file cannot exhaust the stack.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quennel {

struct JsonValue {
    enum class Kind : std::uint8_t { Null, Bool, Number, String, Array, Object };

    Kind kind = Kind::Null;
    bool boolean = false;
    std::string text;  // a string's decoded content, or a number exactly as written
    std::vector<JsonValue> items;
    std::vector<std::pair<std::string, JsonValue>> members;  // in the order of the text

    bool is(Kind k) const { return kind == k; }
};

inline constexpr int json_max_depth = 64;

// The value of the whole text (white space around it allowed, nothing else); none when the text is
// not such a JSON value.
std::optional<JsonValue> parse_json(std::string_view text);

// A number converted to the nearest 32-bit float; beyond the float range it becomes an infinity.
// None when the value is not a number or exceeds even the 64-bit float range.
std::optional<float> json_to_float32(const JsonValue& value);

// An integer written without fraction or exponent, not negative and at most `max`; else none.
std::optional<std::uint64_t> json_to_unsigned(const JsonValue& value, std::uint64_t max);

}  // namespace quennel
