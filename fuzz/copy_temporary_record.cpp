// The records of copies' temporaries, read at start from the data folder, and the run owner they
// name, on hostile bytes: a record gives an absolute temporary path, and a run owner that reads back
// the same once written.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/own_files.h"
#include "quennelops/copy_temporaries.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (const auto record = quennelops::parse_copy_temporary_record(text)) {
        if (record->temporary.empty() || record->temporary.front() != '/') std::abort();
        if (record->owner && quennel::parse_run_owner(quennel::run_owner_text(*record->owner)) != record->owner) std::abort();
    }
    if (const auto owner = quennel::parse_run_owner(text)) {
        if (quennel::parse_run_owner(quennel::run_owner_text(*owner)) != owner) std::abort();
    }
    return 0;
}
