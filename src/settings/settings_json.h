// The JSON text of the settings file, through nlohmann/json: a strict reader on its SAX interface and
// its pretty printer, with the number rules of the settings (32-bit floats read from the number's
// text, written in their shortest form).
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quennel {

inline constexpr int json_max_depth = 64;

// The value of the whole text (white space around it allowed, nothing else): standard JSON only (no
// comments, no trailing commas, no byte-order mark), white space limited to space, tab, line feed
// and carriage return, valid UTF-8, no key twice in one object, at most json_max_depth nested
// arrays and objects. None when the text is not such a value.
//
// Numbers are held as the settings read them: an integer as nlohmann holds it (number_unsigned, or
// number_integer when written with a minus sign), any other number already converted to the nearest
// 32-bit float of its text (json_number_to_float32), or NaN when it exceeds the 64-bit float range.
std::optional<nlohmann::json> parse_settings_json(std::string_view text);

// A number of that tree as a 32-bit float; none when the value is not a number or exceeds even the
// 64-bit float range.
std::optional<float> json_to_float32(const nlohmann::json& value);

// An integer of that tree written without fraction or exponent, not negative and at most `max`;
// else none.
std::optional<std::uint64_t> json_to_unsigned(const nlohmann::json& value, std::uint64_t max);

// A JSON number's text converted to the nearest 32-bit float, rounded once from the decimal text;
// beyond the float range it becomes an infinity. None when the text exceeds even the 64-bit float
// range or is not a number.
std::optional<float> json_number_to_float32(std::string_view number);

// The value pretty-printed: two spaces per level, "{" or "[" ending its line, one member or element
// per line, ": " between a key and its value, "[]" / "{}" for empty containers, nothing after the
// last closing bracket. Strings must be valid UTF-8: the quotation mark, the reverse solidus and
// control characters are escaped (short forms for \b \t \n \f \r, else \u00xx in lower case),
// everything else is written as it stands. Every floating-point number must hold a finite 32-bit
// float and is written as format_json_float32 gives it.
std::string dump_settings_json(const nlohmann::ordered_json& value);

// The shortest text that reads back as the same float, always with a fraction or an exponent: plain
// notation for magnitudes from 1e-5 up to below 1e16, else "d.ddde[-]x". The value must be finite.
std::string format_json_float32(float value);

}  // namespace quennel
