#include "core/temporary_names.h"

#include <cstdint>
#include <random>

#include "core/unicode_text.h"

namespace quennel {

std::string transfer_temporary_name(std::string_view name) {
    name = utf8_prefix(name, 200);
    static thread_local std::mt19937_64 random(std::random_device{}());
    static constexpr char digits[] = "0123456789abcdef";
    std::uint64_t value = random();
    std::string suffix(16, '0');
    for (char& c : suffix) {
        c = digits[value & 0xF];
        value >>= 4;
    }
    std::string temporary;
    temporary.append(".").append(name).append(".quennel-part-").append(suffix);
    return temporary;
}

}  // namespace quennel
