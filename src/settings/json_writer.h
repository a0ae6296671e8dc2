// A pretty-printing JSON writer: two spaces per level, "{" or "[" ending its line, one member or
// element per line, ": " between a key and its value, "[]" / "{}" for empty containers, and nothing
// after the last closing bracket.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quennel {

class JsonWriter {
public:
    void begin_object() { open('{'); }
    void end_object() { close('}'); }
    void begin_array() { open('['); }
    void end_array() { close(']'); }

    // The key of the next member of the open object.
    void key(std::string_view name);

    void string(std::string_view text);
    void boolean(bool value);
    void null();
    void unsigned_integer(std::uint64_t value);
    // The shortest text that reads back as the same float, always with a fraction or an exponent.
    // The value must be finite.
    void float32(float value);

    const std::string& text() const { return out_; }
    std::string take() { return std::move(out_); }

private:
    void open(char bracket);
    void close(char bracket);
    void before_value();
    void indent();

    std::string out_;
    std::vector<bool> has_items_;  // per open container
    bool after_key_ = false;
};

// A JSON string literal: the quotation mark, the reverse solidus and control characters escaped
// (short forms for \b \t \n \f \r, else \u00xx in lower case), everything else as it stands.
void append_json_string(std::string& out, std::string_view text);

// The text JsonWriter::float32 writes.
std::string format_json_float32(float value);

}  // namespace quennel
