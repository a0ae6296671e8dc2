// The records of video outputs, read from the data folder when the compression window starts, on
// hostile bytes: a record gives an absolute output path, and a run owner that reads back the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "video/output_records.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (const auto record = quennel::parse_output_record(text)) {
        if (record->output.empty() || record->output.front() != '/') std::abort();
        if (record->owner && quennel::parse_run_owner(quennel::run_owner_text(*record->owner)) != record->owner) std::abort();
    }
    return 0;
}
