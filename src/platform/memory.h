// Advice to the system about large blocks of fresh memory.
#pragma once

#include <cstddef>

namespace quennel {

// Asks for 2 MiB pages under the whole 2 MiB extents of a block about to be filled: a fault per
// 2 MiB rather than per page. Nothing for a smaller block.
void advise_huge_pages(const void* data, std::size_t bytes);

// Fills the page tables of the whole pages of a block about to be written, in one call instead of
// one fault per page. Only for a block that will be written through, since every page is made.
void populate_for_writing(void* data, std::size_t bytes);

}  // namespace quennel
