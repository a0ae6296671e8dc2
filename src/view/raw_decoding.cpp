/*
 * Reads a camera RAW photo with LibRaw, from bytes or through a descriptor, and returns its pixels
 * fitted in a box. decode_opened tries in turn the embedded preview if it is large enough, the
 * developed sensor data, and the preview at whatever size it has; the first result wins. The photo
 * travels as RGB. The two render functions add an opaque alpha at the end and turn exceptions into
 * an empty result, while decode_raw_photo lets them through to its caller. Calls share no state,
 * since each makes its own decoder.
 */
#include "view/raw_decoding.h"

#include <libraw/libraw.h>

#include <algorithm>
#include <memory>
#include <string>

#include <sys/stat.h>

#include "view/file_reading.h"
#include "view/picture_decoding.h"

namespace quennel {

namespace {

// LibRaw's orientation as clockwise quarter turns: 3 is upside down, 5 turned left, 6 turned right.
int clockwise_turns_of_flip(int flip) {
    switch (flip) {
        case 3: return 2;
        case 5: return 3;
        case 6: return 1;
        // Other values, 0 included, leave the picture unturned.
        default: return 0;
    }
}

// Owns a block LibRaw allocated, so early returns free it too. Pixels have to be copied out before
// it leaves scope, and the struct itself must not be copied, or the block would be freed twice.
struct MemImage {
    libraw_processed_image_t* p = nullptr;
    ~MemImage() {
        if (p != nullptr) LibRaw::dcraw_clear_mem(p);
    }
};

// Shrinks a developed picture (RGB) into the box; the aspect is kept within the maxima.
std::optional<DevelopedPhoto> fit_rgb(const std::uint8_t* rgb, int width, int height, unsigned max_width, unsigned max_height) {
    // shrink_pixels takes a single side, so the longer maximum goes first, held to 1..65535 to fit
    // an int. A 4000 x 6000 photo for a 300 x 200 box becomes 200 x 300 here; that is too high, so
    // the second pass with side 200 gives about 133 x 200.
    const int side = static_cast<int>(std::max(1u, std::min(std::max(max_width, max_height), 65535u)));
    std::optional<RgbaImage> fitted = shrink_pixels(
        std::span<const std::uint8_t>(rgb, static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3), width, height, 3, side);
    if (!fitted) return std::nullopt;
    // A box that is not square: shrink again into the smaller maximum.
    if (static_cast<unsigned>(fitted->width) > max_width || static_cast<unsigned>(fitted->height) > max_height) {
        const int smaller = static_cast<int>(std::max(1u, std::min(max_width, max_height)));
        // The first pass returned RGBA, hence 4 channels here instead of 3.
        fitted = shrink_pixels(fitted->rgba, fitted->width, fitted->height, 4, smaller);
        if (!fitted) return std::nullopt;
    }
    DevelopedPhoto out;
    out.width = fitted->width;
    out.height = fitted->height;
    out.rgb.reserve(static_cast<std::size_t>(out.width) * static_cast<std::size_t>(out.height) * 3);
    // Takes three bytes of every four and drops the alpha, which DevelopedPhoto has no room for.
    for (std::size_t i = 0; i + 3 < fitted->rgba.size(); i += 4) out.rgb.insert(out.rgb.end(), &fitted->rgba[i], &fitted->rgba[i] + 3);
    return out;
}

// An empty image passes through as an empty photo, so a decoder's result can be handed in
// untested.
std::optional<DevelopedPhoto> from_rgba(std::optional<RgbaImage> image) {
    if (!image) return std::nullopt;
    DevelopedPhoto out;
    out.width = image->width;
    out.height = image->height;
    out.rgb.reserve(static_cast<std::size_t>(out.width) * static_cast<std::size_t>(out.height) * 3);
    for (std::size_t i = 0; i + 3 < image->rgba.size(); i += 4) out.rgb.insert(out.rgb.end(), &image->rgba[i], &image->rgba[i] + 3);
    return out;
}

// The embedded preview, when there is one the decoders read.
std::optional<DevelopedPhoto> embedded_preview(LibRaw& raw, unsigned max_width, unsigned max_height, bool must_fill) {
    if (raw.unpack_thumb() != LIBRAW_SUCCESS) return std::nullopt;
    const unsigned long long longer = std::max(raw.imgdata.thumbnail.twidth, raw.imgdata.thumbnail.theight);
    // With must_fill, a preview whose longer side is under the longer maximum is refused: 160 x
    // 120 is not enough for a 256 x 256 box, and decode_opened goes on to the sensor data.
    if (must_fill && longer < std::max(max_width, max_height)) return std::nullopt;
    int error = 0;
    MemImage thumb{raw.dcraw_make_mem_thumb(&error)};
    if (thumb.p == nullptr || error != LIBRAW_SUCCESS) return std::nullopt;
    // The orientation comes from the RAW file's own sizes and goes to the JPEG decoder as quarter
    // turns, flip 6 as 1.
    const int turns = clockwise_turns_of_flip(raw.imgdata.sizes.flip);
    // One side has to satisfy both maxima, turned or not, so the shorter one is taken: 200 for a
    // 300 x 200 box.
    const int side = static_cast<int>(std::max(1u, std::min(max_width, max_height)));
    if (thumb.p->type == LIBRAW_IMAGE_JPEG) {
        const PictureBox box{side, thumbnail_max_source_pixels};
        return from_rgba(
            decode_picture_bytes(std::span<const std::uint8_t>(thumb.p->data, thumb.p->data_size), PictureFormat::Jpeg, box, turns));
    }
    if (thumb.p->type == LIBRAW_IMAGE_BITMAP && thumb.p->colors == 3 && thumb.p->bits == 8) {
        // fit_rgb trusts width and height, so the block must really hold three bytes for each
        // pixel; 160 x 120 needs 57600.
        if (static_cast<std::size_t>(thumb.p->width) * thumb.p->height * 3 > thumb.p->data_size) return std::nullopt;
        return fit_rgb(thumb.p->data, thumb.p->width, thumb.p->height, max_width, max_height);
    }
    return std::nullopt;
}

std::optional<DevelopedPhoto> developed(LibRaw& raw, unsigned max_width, unsigned max_height) {
    // Half size halves both sides without demosaicing: enough when it still fills the box.
    const unsigned half_longer = std::max(raw.imgdata.sizes.iwidth, raw.imgdata.sizes.iheight) / 2u;
    // A 6000 x 4000 sensor halves to 3000, so a 256 box takes half size and a 4000 box full size.
    // The parameters have to be set before the unpacking and processing below.
    raw.imgdata.params.half_size = half_longer >= std::max(max_width, max_height) ? 1 : 0;
    raw.imgdata.params.use_camera_wb = 1;
    // Asks for the 8-bit samples that the check on the finished image requires.
    raw.imgdata.params.output_bps = 8;
    if (raw.unpack() != LIBRAW_SUCCESS) return std::nullopt;
    if (raw.dcraw_process() != LIBRAW_SUCCESS) return std::nullopt;
    int error = 0;
    MemImage image{raw.dcraw_make_mem_image(&error)};
    if (image.p == nullptr || error != LIBRAW_SUCCESS) return std::nullopt;
    if (image.p->type != LIBRAW_IMAGE_BITMAP || image.p->colors != 3 || image.p->bits != 8) return std::nullopt;
    if (static_cast<std::size_t>(image.p->width) * image.p->height * 3 > image.p->data_size) return std::nullopt;
    return fit_rgb(image.p->data, image.p->width, image.p->height, max_width, max_height);
}

// open: (re)opens the photo in the decoder; true on success.
template <class Open>
std::optional<DevelopedPhoto> decode_opened(const Open& open, unsigned max_width, unsigned max_height) {
    // Refused before a decoder is made, so the helpers can count on maxima of at least 1.
    if (max_width == 0 || max_height == 0) return std::nullopt;
    // On the heap because a LibRaw object is too large to put on the stack lightly.
    auto raw = std::make_unique<LibRaw>(LIBRAW_OPTIONS_NONE);
    if (!open(*raw)) return std::nullopt;
    if (std::optional<DevelopedPhoto> preview = embedded_preview(*raw, max_width, max_height, true)) return preview;
    if (std::optional<DevelopedPhoto> photo = developed(*raw, max_width, max_height)) return photo;
    // A small preview is better than none.
    raw->recycle();
    // recycle dropped the opened photo, so it is opened anew; this is why open is a callable that
    // has to work twice.
    if (!open(*raw)) return std::nullopt;
    return embedded_preview(*raw, max_width, max_height, false);
}

std::optional<RgbaImage> opaque_rgba(const std::optional<DevelopedPhoto>& photo) {
    if (!photo || photo->width <= 0 || photo->height <= 0) return std::nullopt;
    const std::size_t pixels = static_cast<std::size_t>(photo->width) * static_cast<std::size_t>(photo->height);
    if (photo->rgb.size() < pixels * 3) return std::nullopt;
    RgbaImage out;
    out.width = photo->width;
    out.height = photo->height;
    out.rgba.resize(pixels * 4);
    // Pixel 2 moves from bytes 6..8 to bytes 8..10, and its alpha goes to byte 11.
    for (std::size_t i = 0; i < pixels; ++i) {
        out.rgba[4 * i + 0] = photo->rgb[3 * i + 0];
        out.rgba[4 * i + 1] = photo->rgb[3 * i + 1];
        out.rgba[4 * i + 2] = photo->rgb[3 * i + 2];
        out.rgba[4 * i + 3] = 0xFF;
    }
    return out;
}

}  // namespace

// The span must stay valid for the whole call, as the decoder may open it a second time.
std::optional<DevelopedPhoto> decode_raw_photo(std::span<const std::uint8_t> file, unsigned max_width, unsigned max_height) {
    if (file.empty()) return std::nullopt;
    // LibRaw reads the buffer and never writes it.
    const auto open = [&](LibRaw& raw) { return raw.open_buffer(const_cast<std::uint8_t*>(file.data()), file.size()) == LIBRAW_SUCCESS; };
    return decode_opened(open, max_width, max_height);
}

std::optional<RgbaImage> render_raw_fd(int fd, unsigned max_width, unsigned max_height) {
    try {
        struct stat st {};
        // Checked before LibRaw sees the file; a file of exactly the maximum size still passes.
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size == 0 || static_cast<std::uint64_t>(st.st_size) > raw_max_file_bytes) {
            return std::nullopt;
        }
        // LibRaw opens files by name only: the descriptor's own name in /proc reaches this very file.
        const std::string name = "/proc/self/fd/" + std::to_string(fd);
        const auto open = [&](LibRaw& raw) { return raw.open_file(name.c_str()) == LIBRAW_SUCCESS; };
        return opaque_rgba(decode_opened(open, max_width, max_height));
    } catch (...) {
        // Also catches what LibRaw or a failed allocation throws, so callers see one kind of
        // failure.
        return std::nullopt;
    }
}

std::optional<RgbaImage> render_raw_isolated(const LocalPath& path, unsigned max_width, unsigned max_height) {
    try {
        // Loads the whole file into memory first, unlike render_raw_fd, where LibRaw does its own
        // reading.
        const std::optional<std::vector<std::uint8_t>> file = read_regular_file(path, raw_max_file_bytes);
        if (!file) return std::nullopt;
        return opaque_rgba(decode_raw_photo(*file, max_width, max_height));
    } catch (...) {
        return std::nullopt;
    }
}

}  // namespace quennel
