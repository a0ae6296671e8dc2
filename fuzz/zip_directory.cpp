// The ZIP central-directory reader on hostile bytes: whatever the end records and central headers
// claim, every entry it gives lies inside the file, finding an entry's data never reads past it, and
// reading a stored or deflated entry never gives more than its stated size; entries flagged as not
// overlapping never share a byte of their local header and data.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "archive/zip_directory.h"
#include "core/unicode_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quennel;
    const ZipMemorySource source(std::span<const char>(reinterpret_cast<const char*>(data), size));
    Result<std::vector<ZipDirectoryEntry>> entries = read_zip_directory(source, quennel::TaskContext::outside_services());
    if (!entries) return 0;
    if (entries->size() > size / 46) std::abort();  // more entries than the bytes could hold
    const std::vector<bool> overlapping = overlapping_zip_entries(*entries);
    if (overlapping.size() != entries->size()) std::abort();
    std::uint64_t last_end = 0;
    bool any = false;
    std::vector<const ZipDirectoryEntry*> alone;
    for (std::size_t i = 0; i < entries->size(); ++i) {
        if (!overlapping[i]) alone.push_back(&(*entries)[i]);
    }
    std::sort(alone.begin(), alone.end(),
              [](const ZipDirectoryEntry* a, const ZipDirectoryEntry* b) { return a->local_header_offset < b->local_header_offset; });
    for (const ZipDirectoryEntry* entry : alone) {
        if (any && entry->local_header_offset < last_end) std::abort();
        last_end = std::max(last_end, entry->local_header_offset + 30 + entry->compressed_size);
        any = true;
    }
    static char block[64 * 1024];
    std::uint64_t budget = 16u << 20;  // bytes inflated per input at most
    for (const ZipDirectoryEntry& entry : *entries) {
        if (entry.local_header_offset > size || entry.compressed_size > size - entry.local_header_offset) std::abort();
        if (!is_valid_utf8(zip_name_text(entry))) std::abort();
        Result<std::uint64_t> at = zip_data_offset(source, entry);
        if (at && (*at > size || entry.compressed_size > size - *at)) std::abort();
        if (!at || entry.encrypted() || !ZipEntryData::readable(entry)) continue;
        Result<std::unique_ptr<ZipEntryData>> data = ZipEntryData::open(source, entry);
        if (!data) continue;
        std::uint64_t total = 0;
        for (;;) {
            Result<std::size_t> got = (*data)->read(block);
            if (!got || *got == 0) break;
            total += *got;
            if (total > entry.size) std::abort();
            if (total >= budget) return 0;
        }
        budget -= total;
    }
    return 0;
}
