// The first page of a PDF file drawn by poppler, its width filling a given number of pixels.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "platform/local_files.h"
#include "view/rgba_image.h"

namespace quennel {

// Files larger than this are not read for a preview.
inline constexpr std::uint64_t pdf_max_file_bytes = 512ull << 20;

// The page as displayed (its crop box turned by its rotation), scaled by size / its width in
// points: size pixels wide, its height in proportion, both fitted within 4,096 pixels (what a
// texture holds), each side at least one pixel (a thinner side is stretched to it), opaque, over
// white. Nothing when the file cannot be read, is not a PDF, or has no pages or more than 50,000.
std::optional<RgbaImage> render_pdf_first_page(const LocalPath& path, int size);
std::optional<RgbaImage> render_pdf_first_page_of(std::span<const std::uint8_t> bytes, int size);
// Through an open descriptor of a regular file: poppler reads only the parts it needs.
std::optional<RgbaImage> render_pdf_first_page_fd(int fd, int size);

// The pixel sides of a page displayed w x h points wide and high, drawn size pixels wide and fitted
// within 4,096 pixels a side, each side at least one pixel.
struct PdfPixelSize {
    int width = 0;
    int height = 0;
    float scale_x = 0.0f;  // pixels per point; the two differ only where a side was raised to a pixel
    float scale_y = 0.0f;
};
PdfPixelSize pdf_pixel_size(double page_width, double page_height, int size);

}  // namespace quennel
