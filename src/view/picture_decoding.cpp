#include "view/picture_decoding.h"

#include "view/file_reading.h"

#include <vips/vips.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>

namespace quennel {

namespace {

// Owns one reference of a GObject.
template <class T>
struct Ref {
    T* p = nullptr;
    Ref() = default;
    explicit Ref(T* object) : p(object) {}
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    ~Ref() { reset(); }
    void reset(T* object = nullptr) {
        if (p != nullptr) g_object_unref(p);
        p = object;
    }
    T** out() {
        reset();
        return &p;
    }
    explicit operator bool() const { return p != nullptr; }
};

void ignore_log(const gchar*, GLogLevelFlags, const gchar*, gpointer) {}

bool header_acceptable(VipsImage* header, const PictureBox& box) {
    const int width = vips_image_get_width(header);
    const int height = vips_image_get_height(header);
    if (width < 1 || height < 1) return false;
    return static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) <= box.max_source_pixels;
}

// The picture as 8-bit sRGB with alpha, written out to memory (this is where it is decoded).
std::optional<RgbaImage> to_rgba(VipsImage* in) {
    Ref<VipsImage> image(in);
    g_object_ref(in);
    if (vips_image_get_interpretation(image.p) != VIPS_INTERPRETATION_sRGB || vips_image_get_format(image.p) != VIPS_FORMAT_UCHAR) {
        Ref<VipsImage> converted;
        if (vips_colourspace(image.p, converted.out(), VIPS_INTERPRETATION_sRGB, nullptr) != 0) return std::nullopt;
        image.reset(converted.p);
        converted.p = nullptr;
    }
    if (vips_image_get_format(image.p) != VIPS_FORMAT_UCHAR) {
        Ref<VipsImage> cast;
        if (vips_cast_uchar(image.p, cast.out(), nullptr) != 0) return std::nullopt;
        image.reset(cast.p);
        cast.p = nullptr;
    }
    const int bands = vips_image_get_bands(image.p);
    if (bands == 3) {
        Ref<VipsImage> joined;
        if (vips_bandjoin_const1(image.p, joined.out(), 255.0, nullptr) != 0) return std::nullopt;
        image.reset(joined.p);
        joined.p = nullptr;
    } else if (bands > 4) {
        Ref<VipsImage> first;
        if (vips_extract_band(image.p, first.out(), 0, "n", 4, nullptr) != 0) return std::nullopt;
        image.reset(first.p);
        first.p = nullptr;
    } else if (bands != 4) {
        return std::nullopt;
    }
    RgbaImage out;
    out.width = vips_image_get_width(image.p);
    out.height = vips_image_get_height(image.p);
    std::size_t size = 0;
    void* memory = vips_image_write_to_memory(image.p, &size);
    if (memory == nullptr) return std::nullopt;
    const std::size_t expected = static_cast<std::size_t>(out.width) * static_cast<std::size_t>(out.height) * 4;
    if (size == expected) out.rgba.assign(static_cast<const std::uint8_t*>(memory), static_cast<const std::uint8_t*>(memory) + size);
    g_free(memory);
    if (!out.valid()) return std::nullopt;
    return out;
}

VipsAngle clockwise_angle(int turns) {
    switch (((turns % 4) + 4) % 4) {
        case 1: return VIPS_ANGLE_D90;
        case 2: return VIPS_ANGLE_D180;
        case 3: return VIPS_ANGLE_D270;
        default: return VIPS_ANGLE_D0;
    }
}

std::optional<RgbaImage> thumbnail_of(VipsSource* source, const PictureBox& box, int clockwise_turns = 0) {
    {
        Ref<VipsImage> header(vips_image_new_from_source(source, "", "access", VIPS_ACCESS_SEQUENTIAL, nullptr));
        if (!header || !header_acceptable(header.p, box)) return std::nullopt;
    }
    const int side = std::max(box.side, 1);
    Ref<VipsImage> thumbnail;
    if (vips_thumbnail_source(source, thumbnail.out(), side, "height", side, "size", VIPS_SIZE_DOWN, "option_string", "fail_on=truncated",
                              nullptr) != 0) {
        return std::nullopt;
    }
    if (clockwise_angle(clockwise_turns) != VIPS_ANGLE_D0) {
        Ref<VipsImage> turned;
        if (vips_rot(thumbnail.p, turned.out(), clockwise_angle(clockwise_turns), nullptr) != 0) return std::nullopt;
        return to_rgba(turned.p);
    }
    return to_rgba(thumbnail.p);
}

}  // namespace

std::atomic<bool> vips_ready{false};

void prepare_picture_decoding() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (VIPS_INIT("quennel") != 0) return;
        vips_ready.store(true);
        // Nothing is kept between pictures: no open files, no cached pixels.
        vips_cache_set_max(0);
        vips_cache_set_max_files(0);
        // Several pictures are decoded at once, one per worker: one thread each is enough.
        vips_concurrency_set(1);
        // Damaged files are refused quietly.
        g_log_set_handler("VIPS", static_cast<GLogLevelFlags>(G_LOG_LEVEL_WARNING | G_LOG_LEVEL_MESSAGE | G_LOG_LEVEL_INFO), ignore_log,
                          nullptr);
    });
}

void end_picture_decoding_on_thread() {
    if (!vips_ready.load()) return;
    vips_error_clear();
    vips_thread_shutdown();
}

std::optional<RgbaImage> decode_picture_file(const LocalPath& path, const PictureBox& box) {
    // The file is read whole first: only a regular file is opened, and libvips never sees a path.
    const std::optional<std::vector<std::uint8_t>> bytes = read_regular_file(path, picture_max_file_bytes);
    if (!bytes) return std::nullopt;
    return decode_picture_bytes(*bytes, box);
}

std::optional<RgbaImage> decode_picture_bytes(std::span<const std::uint8_t> bytes, const PictureBox& box, int clockwise_turns) {
    if (bytes.empty()) return std::nullopt;
    prepare_picture_decoding();
    Ref<VipsSource> source(vips_source_new_from_memory(bytes.data(), bytes.size()));
    if (!source) return std::nullopt;
    std::optional<RgbaImage> image = thumbnail_of(source.p, box, clockwise_turns);
    vips_error_clear();
    return image;
}

std::optional<RgbaImage> shrink_pixels(std::span<const std::uint8_t> pixels, int width, int height, int bands, int side) {
    if (width < 1 || height < 1 || (bands != 3 && bands != 4)) return std::nullopt;
    if (pixels.size() < static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * static_cast<std::size_t>(bands)) return std::nullopt;
    prepare_picture_decoding();
    Ref<VipsImage> image(vips_image_new_from_memory(pixels.data(), pixels.size(), width, height, bands, VIPS_FORMAT_UCHAR));
    if (!image) return std::nullopt;
    const int box = std::max(side, 1);
    Ref<VipsImage> thumbnail;
    if (vips_thumbnail_image(image.p, thumbnail.out(), box, "height", box, "size", VIPS_SIZE_DOWN, nullptr) != 0) return std::nullopt;
    std::optional<RgbaImage> out = to_rgba(thumbnail.p);
    vips_error_clear();
    return out;
}

PictureSize fitted_size(int width, int height, int side) {
    side = std::max(side, 1);
    if (width <= side && height <= side) return {width, height};
    const double ratio = std::min(static_cast<double>(side) / width, static_cast<double>(side) / height);
    const auto scaled = [&](int length) { return std::max(1, static_cast<int>(std::lround(length * ratio))); };
    return {scaled(width), scaled(height)};
}

}  // namespace quennel
