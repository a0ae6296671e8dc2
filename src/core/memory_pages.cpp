/*
 * Gives the kernel madvise hints for the whole pages inside a block, ignoring refusals because the
 * memory works without them.
 */
#include "core/memory_pages.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace quennel {

void advise_huge_pages(const void* data, std::size_t bytes) {
    if (data == nullptr || bytes < (std::size_t{4} << 20)) return;
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto start = reinterpret_cast<std::uintptr_t>(data);
    // Rounds inwards so that partial edge pages are left out: with 4096-byte pages, 10,000 bytes
    // at 5000 give 8192 to 12288.
    const std::uintptr_t begin = (start + page - 1) / page * page;
    const std::uintptr_t end = (start + bytes) / page * page;
    if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

void populate_for_writing(void* data, std::size_t bytes) {
    if (data == nullptr) return;
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto start = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t begin = (start + page - 1) / page * page;
    const std::uintptr_t end = (start + bytes) / page * page;
    // A block holding no whole page can put end below begin, where the unsigned length would wrap.
    if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
}

}  // namespace quennel
