// Hostile bytes for the previews' own readers: the PNG text chunks of the desktop's thumbnail
// cache, the office document reader (a ZIP from the bytes) and the hover preview's text sample.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

#include "view/preview_content.h"
#include "view/shell_thumbnails.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    (void)quennel::png_text_chunks(bytes);
    (void)quennel::embedded_thumbnail_bytes_of(bytes);
    (void)quennel::preview_content_of_sample(bytes.first(std::min<std::size_t>(size, quennel::preview_sample_bytes)));
    return 0;
}
