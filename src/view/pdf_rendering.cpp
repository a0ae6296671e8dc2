/*
 * Draws page one of a PDF with poppler and returns opaque RGBA pixels. The entry points differ in
 * how the document arrives, by path, bytes or descriptor, and meet in render_first_page, which
 * takes the size and both scales from pdf_pixel_size, renders, and lays the result on white. The
 * path version reads the file before the mutex is taken. The two that load a document hold the
 * mutex from loading until the document is destroyed, so render_first_page has to be called with
 * it held.
 */
#include "view/pdf_rendering.h"

#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-global.h>
#include <poppler/cpp/poppler-image.h>
#include <poppler/cpp/poppler-page-renderer.h>
#include <poppler/cpp/poppler-page.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>
#include <string>

#include <sys/stat.h>

#include "view/file_reading.h"

namespace quennel {

namespace {

constexpr int max_pages = 50'000;
// Despite its name this bounds the requested size, which is a width; the drawn sides are bounded
// by max_pixel_side.
constexpr int max_pixel_height = 65'535;
constexpr double max_pixel_side = 4096.0;

// Takes poppler's messages about damaged files and drops them, which keeps them off stderr.
void ignore_message(const std::string&, void*) {}

// One document at a time: poppler's global state is shared between documents.
std::mutex& poppler_mutex() {
    static std::mutex mutex;
    return mutex;
}

}  // namespace

// A 612 x 792 page at size 300 gets the scale 0.490 and becomes 300 x 388. At size 5000 the height
// decides: 4096 / 792 = 5.172, which gives 3165 x 4096.
PdfPixelSize pdf_pixel_size(double page_width, double page_height, int size) {
    const double width = std::max(page_width, 1.0);
    const double height = std::max(page_height, 1.0);
    double scale = static_cast<double>(std::max(size, 1)) / width;
    // Within a texture's sides, proportions kept.
    scale = std::min({scale, max_pixel_side / width, max_pixel_side / height});
    // A side that would fall under a pixel is drawn one pixel across.
    const auto side = [scale](double points, float& axis_scale) {
        // A page of 10,000 x 2 points at size 100 has the scale 0.01, so its height would be 0.02
        // pixels: it gets one pixel and a scale of its own, 1 / 2 = 0.5.
        const double pixels = points * scale;
        if (pixels < 1.0) {
            axis_scale = static_cast<float>(1.0 / points);
            return 1;
        }
        axis_scale = static_cast<float>(scale);
        return static_cast<int>(std::clamp(std::round(pixels), 1.0, max_pixel_side));
    };
    PdfPixelSize out;
    out.width = side(width, out.scale_x);
    out.height = side(height, out.scale_y);
    return out;
}

std::optional<RgbaImage> render_pdf_first_page(const LocalPath& path, int size) {
    const std::optional<std::vector<std::uint8_t>> bytes = read_regular_file(path, pdf_max_file_bytes);
    if (!bytes) return std::nullopt;
    return render_pdf_first_page_of(*bytes, size);
}

namespace {

std::optional<RgbaImage> render_first_page(poppler::document* document, int size) {
    // A null document is one poppler could not load; a locked one still needs a password.
    if (document == nullptr || document->is_locked()) return std::nullopt;
    const int pages = document->pages();
    if (pages < 1 || pages > max_pages) return std::nullopt;
    std::unique_ptr<poppler::page> page(document->create_page(0));
    if (!page) return std::nullopt;
    const poppler::rectf box = page->page_rect(poppler::crop_box);
    double width = std::abs(box.width());
    double height = std::abs(box.height());
    const poppler::page::orientation_enum orientation = page->orientation();
    // The crop box is given unturned, so a page turned by a quarter swaps its sides: 612 x 792 is
    // displayed as 792 x 612.
    if (orientation == poppler::page::landscape || orientation == poppler::page::seascape) std::swap(width, height);
    const PdfPixelSize pixels = pdf_pixel_size(width, height, size);

    poppler::page_renderer renderer;
    renderer.set_paper_color(0xFFFFFFFF);
    renderer.set_render_hint(poppler::page_renderer::antialiasing, true);
    renderer.set_render_hint(poppler::page_renderer::text_antialiasing, true);
    renderer.set_image_format(poppler::image::format_argb32);
    // At 72 dots per inch one point is one pixel, so the scale 0.490 asks for about 35 dots per
    // inch.
    const poppler::image drawn = renderer.render_page(page.get(), 72.0 * static_cast<double>(pixels.scale_x),
                                                      72.0 * static_cast<double>(pixels.scale_y), 0, 0, pixels.width, pixels.height);
    if (!drawn.is_valid() || drawn.format() != poppler::image::format_argb32) return std::nullopt;

    // Whatever the renderer drew is put on the white page; parts it did not reach stay white.
    RgbaImage out;
    out.width = pixels.width;
    out.height = pixels.height;
    out.rgba.assign(static_cast<std::size_t>(out.width) * static_cast<std::size_t>(out.height) * 4, 0xFF);
    // The copy keeps to the smaller of both sizes, so it neither reads past the drawn image nor
    // writes past the output.
    const int rows = std::min(drawn.height(), out.height);
    const int columns = std::min(drawn.width(), out.width);
    const char* data = drawn.const_data();
    for (int y = 0; y < rows; ++y) {
        // Rows are stepped by poppler's own row length, which may differ from width x 4.
        const auto* src = reinterpret_cast<const std::uint8_t*>(data + static_cast<std::ptrdiff_t>(y) * drawn.bytes_per_row());
        std::uint8_t* dst = out.rgba.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(out.width) * 4;
        for (int x = 0; x < columns; ++x) {
            // Premultiplied BGRA in memory; over opaque white.
            const std::uint8_t a = src[4 * x + 3];
            // The colour already carries its alpha, so white adds the rest: 64 at alpha 128 gives
            // 64 + 127 = 191. The minimum catches a colour larger than its alpha.
            const auto over_white = [a](std::uint8_t c) { return static_cast<std::uint8_t>(std::min(255, c + (255 - a))); };
            dst[4 * x + 0] = over_white(src[4 * x + 2]);
            dst[4 * x + 1] = over_white(src[4 * x + 1]);
            dst[4 * x + 2] = over_white(src[4 * x + 0]);
            dst[4 * x + 3] = 0xFF;
        }
    }
    return out;
}

}  // namespace

std::optional<RgbaImage> render_pdf_first_page_of(std::span<const std::uint8_t> bytes, int size) {
    // The size bound also keeps the cast to int below in range: 512 MiB is 536,870,912.
    if (bytes.empty() || bytes.size() > pdf_max_file_bytes || size > max_pixel_height) return std::nullopt;
    std::lock_guard lock(poppler_mutex());
    poppler::set_debug_error_function(ignore_message, nullptr);
    // poppler reads from the caller's bytes without copying them. Declared after the lock, the
    // document is destroyed before the mutex is released.
    std::unique_ptr<poppler::document> document(
        poppler::document::load_from_raw_data(reinterpret_cast<const char*>(bytes.data()), static_cast<int>(bytes.size())));
    return render_first_page(document.get(), size);
}

std::optional<RgbaImage> render_pdf_first_page_fd(int fd, int size) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size == 0 || size > max_pixel_height) return std::nullopt;
    std::lock_guard lock(poppler_mutex());
    poppler::set_debug_error_function(ignore_message, nullptr);
    // poppler opens files by name only: the descriptor's own name in /proc reaches this very file.
    std::unique_ptr<poppler::document> document(poppler::document::load_from_file("/proc/self/fd/" + std::to_string(fd)));
    return render_first_page(document.get(), size);
}

}  // namespace quennel
