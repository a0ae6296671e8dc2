// The reader of the recorded leftover temporaries on hostile file text: every record it gives is
// a temporary's absolute path, and what it gives reads back the same once written.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "remote/leftover_temporaries.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto records = quennel::parse_leftover_temporaries(text);
    for (const quennel::LeftoverTemporary& r : records) {
        if (r.path.empty() || r.path.front() != '/' || r.path.find(".quennel-part-") == std::string::npos) std::abort();
    }
    if (quennel::parse_leftover_temporaries(quennel::format_leftover_temporaries(records)) != records) std::abort();
    return 0;
}
