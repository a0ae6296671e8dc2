// Raster pictures decoded by libvips: the header is read first and a picture with too many pixels
// is refused before anything is decoded; then the picture is shrunk while it loads (a JPEG decodes
// straight at a fraction of its size), turned upright by its orientation tag, and converted to
// 8-bit RGBA whatever it was (grey, 16-bit, CMYK, floating point). Small pictures are never
// enlarged. Only the decoders of the format a file's name gives are reached: content of another
// format is refused, and libvips's untrusted loaders are blocked. The file is read through its
// descriptor, only as far as the decoder needs.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "platform/local_files.h"
#include "view/rgba_image.h"

namespace quennel {

// At most this many pixels in a picture's header for a thumbnail (100 megapixels).
inline constexpr std::uint64_t thumbnail_max_source_pixels = 100'000'000;
// Picture files larger than this are not read.
inline constexpr std::uint64_t picture_max_file_bytes = 512ull << 20;

// The raster formats by the extensions of their names; each admits its own decoders only.
enum class PictureFormat : std::uint8_t { Jpeg, Png, Gif, Webp, Tiff, Bmp, Tga, Ico };
std::optional<PictureFormat> picture_format_of(std::string_view extension);

// The file opened for decoding (a symbolic link's target too), never blocking, a regular file only:
// what the descriptor reaches is checked after the open.
Result<UniqueFd> open_picture_file(const LocalPath& path);

struct PictureBox {
    int side = 0;                     // the result fits in side x side (at least 1)
    std::uint64_t max_source_pixels;  // the header's width x height above this: refused
};

// Only a regular file is opened (never a FIFO, socket or device). Nothing for every failure: not a
// regular file, unreadable, not a picture, too many pixels, damaged or truncated data.
std::optional<RgbaImage> decode_picture_file(const LocalPath& path, PictureFormat format, const PictureBox& box);
// The picture read through an open descriptor of a regular file (from its start; the descriptor
// stays open).
std::optional<RgbaImage> decode_picture_fd(int fd, PictureFormat format, const PictureBox& box);
// clockwise_turns: quarter turns applied after decoding (a RAW file's orientation for its preview).
std::optional<RgbaImage> decode_picture_bytes(std::span<const std::uint8_t> bytes, PictureFormat format, const PictureBox& box,
                                              int clockwise_turns = 0);

// Pixels of 8-bit bands (3: RGB, 4: RGBA), rows from the top, shrunk to fit side x side.
std::optional<RgbaImage> shrink_pixels(std::span<const std::uint8_t> pixels, int width, int height, int bands, int side);

// Makes libvips ready (once) and frees what it keeps for the calling thread; every thread that
// decoded calls the latter before it ends.
void prepare_picture_decoding();
void end_picture_decoding_on_thread();

// The new sides of a width x height picture shrunk to fit in side x side, proportions kept: each
// side times min(side / width, side / height), rounded half away from zero, at least 1; unchanged
// when both already fit.
struct PictureSize {
    int width = 0;
    int height = 0;
};
PictureSize fitted_size(int width, int height, int side);

}  // namespace quennel
