// Blocks of memory in a mapping of their own, aligned to 2 MiB and asked in huge pages, for large
// arrays filled once from the start. A block from malloc starts anywhere in a 2 MiB frame, and the
// frame it starts in cannot be a huge page: every 4 KiB page there costs a fault and a clearing,
// which on some systems is most of the cost of filling the array. Here the first frame is whole.
#pragma once

#include <cstddef>
#include <new>

namespace quennel {

// At least `bytes` bytes of fresh zeroed memory, none when the mapping fails. `reserve_only`: room
// asked for in case, mostly never written, not counted against the system's commit limit.
void* map_huge_page_block(std::size_t bytes, bool reserve_only = false);
void unmap_huge_page_block(void* data, std::size_t bytes);

// The room of a vector: blocks of 1 MiB and more are mapped as above, smaller ones come from new.
template <class T>
struct HugePageAllocator {
    using value_type = T;
    static constexpr std::size_t mapped_from = std::size_t{1} << 20;

    HugePageAllocator() = default;
    template <class U>
    HugePageAllocator(const HugePageAllocator<U>&) {}

    T* allocate(std::size_t n) {
        const std::size_t bytes = n * sizeof(T);
        if (bytes < mapped_from) return static_cast<T*>(::operator new(bytes));
        void* data = map_huge_page_block(bytes);
        if (data == nullptr) throw std::bad_alloc();
        return static_cast<T*>(data);
    }
    void deallocate(T* data, std::size_t n) {
        const std::size_t bytes = n * sizeof(T);
        if (bytes < mapped_from) {
            ::operator delete(data);
        } else {
            unmap_huge_page_block(data, bytes);
        }
    }
    template <class U>
    bool operator==(const HugePageAllocator<U>&) const {
        return true;
    }
};

}  // namespace quennel
