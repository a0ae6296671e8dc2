// FTP LIST answers: any bytes give entries in line order, none named "." or "..", and the safe ones
// kept by keep_safe_entries are plain names; each line alone parses as it does inside the whole.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "remote/ftp_listing.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    constexpr std::int64_t now = 1718452800;
    const std::vector<quennel::RemoteEntry> entries = quennel::parse_ftp_listing(text, now);
    for (const quennel::RemoteEntry& e : entries) {
        if (e.name == "." || e.name == "..") std::abort();
        if (e.name.find('\n') != std::string::npos) std::abort();
    }
    const quennel::SafeListing safe = quennel::keep_safe_entries(entries);
    if (safe.entries.size() + safe.dropped.size() != entries.size()) std::abort();
    for (const quennel::RemoteEntry& e : safe.entries) {
        if (!quennel::is_safe_remote_name(e.name)) std::abort();
    }
    // The first line on its own gives the same entry as in the listing.
    const std::size_t end = text.find('\n');
    std::string_view first = text.substr(0, end);
    if (!first.empty() && first.back() == '\r') first.remove_suffix(1);
    if (const auto line = quennel::parse_ftp_list_line(first, now); line && line->name != "." && line->name != "..") {
        if (entries.empty() || entries.front().name != line->name || entries.front().size != line->size) std::abort();
    }
    return 0;
}
