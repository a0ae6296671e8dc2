// Large blocks asked to come in huge pages before they are first written. Filling a fresh block
// costs the kernel a fault and a page clearing per 4 KiB page; in huge pages, one per 2 MiB. Where
// the system gives huge pages only on request (transparent huge pages in "madvise" mode), this is
// most of the cost of filling the arrays of a large listing.
#pragma once

#include <cstddef>
#include <memory>
#include <type_traits>
#include <vector>

namespace quennel {

// Asks for huge pages for the whole pages inside the block; nothing for blocks under 4 MiB, and
// nothing where the system refuses.
void advise_huge_pages(const void* data, std::size_t bytes);

// Fills the page tables of the whole pages of a block about to be written, in one call instead of
// one fault per page. Only for a block that will be written through, since every page is made.
void populate_for_writing(void* data, std::size_t bytes);

// Room for `count` elements, asked in huge pages when the room is new and large.
template <class T>
void reserve_in_huge_pages(std::vector<T>& v, std::size_t count) {
    if (count <= v.capacity()) return;
    v.reserve(count);
    advise_huge_pages(v.data(), v.capacity() * sizeof(T));
}

// Room for `count` values left unset (default-initialised), asked in huge pages when large: the
// pages are made where each value is first written, on whichever thread writes it.
template <class T>
std::unique_ptr<T[]> huge_page_array(std::size_t count) {
    static_assert(std::is_trivially_default_constructible_v<T> && std::is_trivially_destructible_v<T>);
    std::unique_ptr<T[]> array(new T[count]);
    advise_huge_pages(array.get(), count * sizeof(T));
    return array;
}

}  // namespace quennel
