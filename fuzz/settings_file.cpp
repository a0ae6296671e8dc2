// The settings file: any bytes are either refused or read into a record whose written form reads
// back to a record that writes the same bytes (numbers read as infinite are written as defaults).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "settings/config_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::optional<quennel::AppConfig> config = quennel::parse_config_text(text);
    if (!config) return 0;
    const std::string written = quennel::serialize_config(*config);
    const std::optional<quennel::AppConfig> again = quennel::parse_config_text(written);
    if (!again || quennel::serialize_config(*again) != written) std::abort();
    return 0;
}
