// Camera RAW photos developed by LibRaw: the photo's embedded preview when it is large enough,
// otherwise the sensor data demosaiced (at half size when that still fills the box), turned upright
// by the photo's orientation and shrunk to fit the maxima.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/local_files.h"
#include "view/rgba_image.h"

namespace quennel {

// RAW files larger than this are not read.
inline constexpr std::uint64_t raw_max_file_bytes = 1ull << 30;

// What the pipeline delivers: 8-bit RGB, three bytes a pixel, rows from the top.
struct DevelopedPhoto {
    std::vector<std::uint8_t> rgb;
    int width = 0;
    int height = 0;
};

// The photo fitted in maximum width x maximum height, or nothing (its error text is dropped).
std::optional<DevelopedPhoto> decode_raw_photo(std::span<const std::uint8_t> file, unsigned max_width, unsigned max_height);

// The photo at the path as an opaque RgbaImage, or nothing: a file that is not a regular file, is
// not a RAW photo the decoder knows, is damaged, or that the decoder fails on in any way (an
// exception inside it included).
std::optional<RgbaImage> render_raw_isolated(const LocalPath& path, unsigned max_width, unsigned max_height);
// The same through an open descriptor of a regular file: LibRaw reads only the parts it needs.
std::optional<RgbaImage> render_raw_fd(int fd, unsigned max_width, unsigned max_height);

}  // namespace quennel
