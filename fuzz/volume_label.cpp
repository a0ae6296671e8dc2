// Volume label link names of /dev/disk/by-label: any bytes decode to at most as many bytes, a name
// without a backslash is its own label, and any label escaped as udev writes it ("\xHH" for each
// byte) decodes back to itself byte for byte.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/drives.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::string label = quennel::unescape_udev(text);
    if (label.size() > text.size()) std::abort();
    if (text.find('\\') == std::string_view::npos && label != text) std::abort();

    std::string escaped;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Every byte escaped, in either letter case of the hexadecimal digits.
        char code[5];
        std::snprintf(code, sizeof code, i % 2 == 0 ? "\\x%02x" : "\\x%02X", static_cast<unsigned char>(text[i]));
        escaped += code;
    }
    if (quennel::unescape_udev(escaped) != text) std::abort();
    return 0;
}
