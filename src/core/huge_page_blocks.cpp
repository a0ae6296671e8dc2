#include "core/huge_page_blocks.h"

#include <sys/mman.h>

#include <cstdint>

namespace quennel {

namespace {

constexpr std::size_t huge_page = std::size_t{2} << 20;

std::size_t whole_huge_pages(std::size_t bytes) { return (bytes + huge_page - 1) / huge_page * huge_page; }

}  // namespace

void* map_huge_page_block(std::size_t bytes, bool reserve_only) {
    if (bytes == 0 || bytes > SIZE_MAX - 2 * huge_page) return nullptr;
    const std::size_t size = whole_huge_pages(bytes);
    // One frame more than asked, so that an aligned start is inside; what lies outside goes back.
    const int flags = MAP_PRIVATE | MAP_ANONYMOUS | (reserve_only ? MAP_NORESERVE : 0);
    void* mapped = ::mmap(nullptr, size + huge_page, PROT_READ | PROT_WRITE, flags, -1, 0);
    if (mapped == MAP_FAILED) return nullptr;
    const auto start = reinterpret_cast<std::uintptr_t>(mapped);
    const std::uintptr_t aligned = (start + huge_page - 1) / huge_page * huge_page;
    if (aligned > start) ::munmap(mapped, aligned - start);
    const std::uintptr_t end = start + size + huge_page;
    if (end > aligned + size) ::munmap(reinterpret_cast<void*>(aligned + size), end - (aligned + size));
    // Where the system refuses huge pages, the block is an ordinary one.
    ::madvise(reinterpret_cast<void*>(aligned), size, MADV_HUGEPAGE);
    return reinterpret_cast<void*>(aligned);
}

void unmap_huge_page_block(void* data, std::size_t bytes) {
    if (data != nullptr && bytes > 0) ::munmap(data, whole_huge_pages(bytes));
}

}  // namespace quennel
