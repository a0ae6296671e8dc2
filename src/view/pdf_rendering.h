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
// points: size pixels wide, its height in proportion (at least 1), both fitted within 4,096 pixels
// (what a texture holds), opaque, over white. Nothing when the file cannot be read, is not a PDF,
// has no pages or more than 50,000, or when the fitted page is under one pixel wide.
std::optional<RgbaImage> render_pdf_first_page(const LocalPath& path, int size);
std::optional<RgbaImage> render_pdf_first_page_of(std::span<const std::uint8_t> bytes, int size);
// Through an open descriptor of a regular file: poppler reads only the parts it needs.
std::optional<RgbaImage> render_pdf_first_page_fd(int fd, int size);

// The pixel sides of a page displayed w x h points wide and high, drawn size pixels wide and fitted
// within 4,096 pixels a side; a width of 0 when the fitted page is under one pixel wide.
struct PdfPixelSize {
    int width = 0;
    int height = 0;
    float scale = 0.0f;  // pixels per point
};
PdfPixelSize pdf_pixel_size(double page_width, double page_height, int size);

}  // namespace quennel
