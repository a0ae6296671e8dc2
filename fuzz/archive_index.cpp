// The archive readers on hostile bytes: the first byte picks ZIP or 7z, the rest is the archive.
// Every entry the index lists has a name that is neither empty nor starts or ends with "/", and
// reading the entries' data ends (an error or the end) within the entry's stated size.
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "archive/archive_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quennel;
    if (size < 1) return 0;
    const ArchiveFormat format = (data[0] & 1) != 0 ? ArchiveFormat::SevenZip : ArchiveFormat::Zip;
    const std::span<const char> bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    Result<std::vector<ArchiveEntry>> index = read_archive_index_of(bytes, format, quennel::TaskContext::outside_services());
    if (index.ok()) {
        for (const ArchiveEntry& entry : *index) {
            if (entry.path.empty() || entry.path.front() == '/' || entry.path.back() == '/') std::abort();
        }
    }
    Result<std::unique_ptr<ArchiveWalk>> walk = ArchiveWalk::open_memory(bytes, format);
    if (!walk) return 0;
    std::string block(64 * 1024, '\0');
    std::uint64_t budget = 16u << 20;  // bytes decoded per input at most
    for (int entries = 0; entries < 10'000; ++entries) {
        errno = ENOMEM;  // as a failed allocation leaves it: no step may depend on it
        Result<std::optional<WalkEntry>> next = (*walk)->next();
        if (!next || !*next) break;
        const std::optional<std::uint64_t> stated = (**next).size;
        std::uint64_t got_total = 0;
        for (;;) {
            Result<std::size_t> got = (*walk)->read(block);
            if (!got || *got == 0) break;
            got_total += *got;
            if (stated && got_total > *stated) std::abort();  // the reader lets no entry outgrow its size
            if (got_total >= budget) return 0;
        }
        budget -= got_total;
        (void)zip_extraction_target((**next).stored_name);
        (void)sevenz_extraction_target((**next).stored_name);
    }
    return 0;
}
