/*
 * Turns picture files, encoded bytes or raw pixels into RGBA pictures that fit a square box. The
 * format chooses the road: libvips reading through a VipsSource, or stb_image working on the whole
 * file in memory. Both roads test the first bytes and the pixel count before decoding pixels, and
 * both end in to_rgba, because what stb_image decodes is handed to shrink_pixels. The libvips
 * setup is shared by the process and runs once, on first need, while
 * end_picture_decoding_on_thread releases what libvips holds for one thread. A picture that fails
 * gives an empty result.
 */
#include "view/picture_decoding.h"

#include <fcntl.h>
#include <stb_image.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vips/vips.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace quennel {

namespace {

// Owns one reference of a GObject.
template <class T>
struct Ref {
    T* p = nullptr;
    Ref() = default;
    explicit Ref(T* object) : p(object) {}
    // A copy would release the same reference a second time, so ownership moves by hand: reset()
    // on the new owner, then p of the old one set to null.
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    ~Ref() { reset(); }
    // Takes over the reference passed in without adding one. The old object is released first, so
    // passing the object already held would leave a dangling pointer.
    void reset(T* object = nullptr) {
        if (p != nullptr) g_object_unref(p);
        p = object;
    }
    // For libvips output arguments: the held reference is dropped first, so the call writes into a
    // null pointer and nothing leaks.
    T** out() {
        reset();
        return &p;
    }
    explicit operator bool() const { return p != nullptr; }
};

// Swallows the message. It is registered for warnings, messages and info of the VIPS domain;
// critical messages still reach GLib's default handler.
void ignore_log(const gchar*, GLogLevelFlags, const gchar*, gpointer) {}

// Needs just the header, no pixels. The product is taken in 64 bits because two int sides can
// overflow: 50,000 x 50,000 is 2,500,000,000, above the int maximum of 2,147,483,647.
bool header_acceptable(VipsImage* header, const PictureBox& box) {
    const int width = vips_image_get_width(header);
    const int height = vips_image_get_height(header);
    if (width < 1 || height < 1) return false;
    return static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) <= box.max_source_pixels;
}

// The picture as 8-bit sRGB with alpha, written out to memory (this is where it is decoded).
std::optional<RgbaImage> to_rgba(VipsImage* in) {
    Ref<VipsImage> image(in);
    // The Ref above will release one reference when it ends, so one is added here and the caller
    // keeps its own.
    g_object_ref(in);
    if (vips_image_get_interpretation(image.p) != VIPS_INTERPRETATION_sRGB || vips_image_get_format(image.p) != VIPS_FORMAT_UCHAR) {
        Ref<VipsImage> converted;
        if (vips_colourspace(image.p, converted.out(), VIPS_INTERPRETATION_sRGB, nullptr) != 0) return std::nullopt;
        image.reset(converted.p);
        // The reference now belongs to image. Without this line both Refs would release it; the
        // same hand-over follows each step below.
        converted.p = nullptr;
    }
    // Tested apart from the colour space, since a picture already marked sRGB can still hold
    // samples wider than 8 bits.
    if (vips_image_get_format(image.p) != VIPS_FORMAT_UCHAR) {
        Ref<VipsImage> cast;
        if (vips_cast_uchar(image.p, cast.out(), nullptr) != 0) return std::nullopt;
        image.reset(cast.p);
        cast.p = nullptr;
    }
    // The output needs exactly four bands: three get an opaque alpha of 255, more than four are
    // cut to the first four, and one or two are refused.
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
    // libvips works lazily, so damage past the header, such as a truncated file, may show up first
    // here as a null result.
    void* memory = vips_image_write_to_memory(image.p, &size);
    if (memory == nullptr) return std::nullopt;
    const std::size_t expected = static_cast<std::size_t>(out.width) * static_cast<std::size_t>(out.height) * 4;
    // The bytes are copied out so that libvips' buffer can be freed on the next line whether or
    // not the size matched.
    if (size == expected) out.rgba.assign(static_cast<const std::uint8_t*>(memory), static_cast<const std::uint8_t*>(memory) + size);
    g_free(memory);
    if (!out.valid()) return std::nullopt;
    return out;
}

// Any whole number of quarter turns, negative too. C++ keeps the sign of a remainder, hence the
// added 4: -1 gives -1 + 4 = 3, which is 270 degrees, and 5 gives 1, which is 90.
VipsAngle clockwise_angle(int turns) {
    switch (((turns % 4) + 4) % 4) {
        case 1: return VIPS_ANGLE_D90;
        case 2: return VIPS_ANGLE_D180;
        case 3: return VIPS_ANGLE_D270;
        default: return VIPS_ANGLE_D0;
    }
}

// The libvips loader a format admits; none for the formats decoded by stb_image.
const char* vips_loader_of(PictureFormat format) {
    switch (format) {
        case PictureFormat::Jpeg: return "jpegload_source";
        case PictureFormat::Png: return "pngload_source";
        case PictureFormat::Gif: return "gifload_source";
        case PictureFormat::Webp: return "webpload_source";
        case PictureFormat::Tiff: return "tiffload_source";
        case PictureFormat::Bmp:
        case PictureFormat::Tga:
        case PictureFormat::Ico: return nullptr;
    }
    return nullptr;
}

// The nickname of the loader libvips would pick for the source ("jpegload_source"), from its first bytes.
std::string loader_of_content(VipsSource* source) {
    // This gives a type name, such as VipsForeignLoadJpegSource, while the callers compare
    // nicknames; the lookup below translates it. An empty string means that no loader recognised
    // the content.
    const char* name = vips_foreign_find_load_source(source);
    if (name == nullptr) return {};
    const GType type = g_type_from_name(name);
    if (type != 0) {
        if (const char* nickname = vips_nickname_find(type)) return nickname;
    }
    return name;
}

// Compares the loader libvips recorded in the image itself, so it tells what really opened the
// picture. The field's presence is tested first, as asking for a missing one is an error in
// libvips.
bool loaded_by(VipsImage* image, const char* loader) {
    const char* used = nullptr;
    return vips_image_get_typeof(image, VIPS_META_LOADER) != 0 && vips_image_get_string(image, VIPS_META_LOADER, &used) == 0 &&
           used != nullptr && std::strcmp(used, loader) == 0;
}

// Turning comes after fitting. The box is square, so a quarter turn cannot push the picture out of
// it.
std::optional<RgbaImage> turned(VipsImage* image, int clockwise_turns) {
    if (clockwise_angle(clockwise_turns) == VIPS_ANGLE_D0) return to_rgba(image);
    Ref<VipsImage> out;
    if (vips_rot(image, out.out(), clockwise_angle(clockwise_turns), nullptr) != 0) return std::nullopt;
    return to_rgba(out.p);
}

// The first bytes of the formats libvips reads here.
bool has_signature(VipsSource* source, const char* loader) {
    unsigned char* start = nullptr;
    // Twelve bytes are enough for the longest test, WEBP at offset 8 after RIFF. Sniffing leaves
    // the source's read position for the loader, and a shorter file simply gives fewer bytes.
    const gint64 length = vips_source_sniff_at_most(source, &start, 12);
    if (length < 4 || start == nullptr) return false;
    const std::span<const std::uint8_t> bytes(start, static_cast<std::size_t>(length));
    const auto is = [&](std::string_view prefix, std::size_t at = 0) {
        return bytes.size() >= at + prefix.size() && std::memcmp(bytes.data() + at, prefix.data(), prefix.size()) == 0;
    };
    const std::string_view name = loader;
    if (name == "jpegload_source") return is("\xFF\xD8\xFF");
    if (name == "pngload_source") return is("\x89PNG\r\n\x1A\n");
    if (name == "gifload_source") return is("GIF8");
    if (name == "webpload_source") return is("RIFF") && is("WEBP", 8);
    // These signatures contain a zero byte, so their length of 4 is given; built from the plain
    // literal, the view would stop at the zero.
    if (name == "tiffload_source")
        return is(std::string_view("II*\0", 4)) || is(std::string_view("MM\0*", 4)) || is(std::string_view("II+\0", 4)) ||
               is(std::string_view("MM\0+", 4));
    return false;
}

// The JPEG decoder's scale (1/1, 1/2, 1/4 or 1/8) for a picture fitted in side x side: the largest
// that leaves the picture at least as large as the box on its longer side.
int jpeg_shrink_for(int width, int height, int side) {
    // The longer side is compared. For 6000 x 4000 and a side of 420, 6000 / 8 = 750 still covers
    // the box, so the scale is 1/8; for a side of 1000, 750 is too small and 6000 / 4 = 1500 gives
    // 1/4.
    const int longer = std::max(width, height);
    for (int shrink : {8, 4, 2}) {
        if (longer / shrink >= side) return shrink;
    }
    return 1;
}

// Fits the picture in the box and turns it, for the one loader its format admits. VIPS_SIZE_DOWN
// on every path means that a picture smaller than the box keeps its size.
std::optional<RgbaImage> thumbnail_of(VipsSource* source, const char* loader, const PictureBox& box, int clockwise_turns) {
    // The extension does not decide alone: a PNG file named .jpg fails here and gets no picture,
    // instead of being decoded by another loader than the one asked for.
    if (!has_signature(source, loader) || loader_of_content(source) != loader) return std::nullopt;
    // The header, opened once: the loader and the number of pixels are checked before any decoding.
    Ref<VipsImage> header(vips_image_new_from_source(source, "", "access", VIPS_ACCESS_SEQUENTIAL, "fail_on", VIPS_FAIL_ON_TRUNCATED, nullptr));
    // The pixel limit applies to the full size in the header, before any reduction, so a huge
    // picture is refused even when its thumbnail would be tiny.
    if (!header || !loaded_by(header.p, loader) || !header_acceptable(header.p, box)) return std::nullopt;
    const int side = std::max(box.side, 1);
    Ref<VipsImage> thumbnail;
    if (std::strcmp(loader, "jpegload_source") == 0) {
        // Decoded again at the smallest scale the decoder offers that still covers the box (its
        // scaled transform costs a fraction of a full decode), then fitted.
        const int shrink = jpeg_shrink_for(vips_image_get_width(header.p), vips_image_get_height(header.p), side);
        // The two sides were read just above; the header image is released before the same source
        // is loaded again.
        header.reset();
        Ref<VipsImage> scaled;
        if (vips_jpegload_source(source, scaled.out(), "shrink", shrink, "access", VIPS_ACCESS_SEQUENTIAL, "fail_on", VIPS_FAIL_ON_TRUNCATED,
                                 nullptr) != 0 ||
            !loaded_by(scaled.p, loader) ||
            vips_thumbnail_image(scaled.p, thumbnail.out(), side, "height", side, "size", VIPS_SIZE_DOWN, nullptr) != 0) {
            return std::nullopt;
        }
    } else if (std::strcmp(loader, "webpload_source") == 0) {
        // Opened again at a fraction of its size, so that only that much is decoded.
        header.reset();
        // This call chooses its loader itself, which is why the loader is checked once more on the
        // result.
        if (vips_thumbnail_source(source, thumbnail.out(), side, "height", side, "size", VIPS_SIZE_DOWN, "option_string", "fail_on=truncated",
                                  nullptr) != 0 ||
            !loaded_by(thumbnail.p, loader)) {
            return std::nullopt;
        }
    } else if (vips_thumbnail_image(header.p, thumbnail.out(), side, "height", side, "size", VIPS_SIZE_DOWN, nullptr) != 0) {
        return std::nullopt;
    }
    return turned(thumbnail.p, clockwise_turns);
}

//-----------------------------------------------------------------------------
// The formats stb_image reads (BMP, TGA, and the pictures inside ICO files)
//-----------------------------------------------------------------------------

bool starts_with(std::span<const std::uint8_t> bytes, std::string_view prefix) {
    return bytes.size() >= prefix.size() && std::memcmp(bytes.data(), prefix.data(), prefix.size()) == 0;
}

// stb_image tries its decoders in turn; a TGA has no signature, so content that another of them
// reads is no TGA.
bool other_stb_format(std::span<const std::uint8_t> start) {
    // Prefixes of the other formats stb_image may recognise. A TGA whose first bytes happen to
    // match one of them is refused too.
    static constexpr std::string_view signatures[] = {"\xFF\xD8",         "\x89PNG", "BM", "GIF8",       "8BPS",
                                                      "\x53\x80\xF6\x34", "P5",      "P6", "#?RADIANCE", "#?RGBE"};
    for (std::string_view signature : signatures) {
        if (starts_with(start, signature)) return true;
    }
    return false;
}

// Decodes with whichever stb_image decoder accepts the bytes, so callers must have tested the
// format beforehand.
std::optional<RgbaImage> stb_picture(std::span<const std::uint8_t> bytes, const PictureBox& box) {
    // stb_image takes the length as an int.
    if (bytes.empty() || bytes.size() > static_cast<std::size_t>(INT32_MAX)) return std::nullopt;
    const auto* data = reinterpret_cast<const stbi_uc*>(bytes.data());
    const int length = static_cast<int>(bytes.size());
    int width = 0, height = 0, channels = 0;
    // Reads the header alone, so that the pixel limit is applied before stb_image allocates the
    // full picture.
    if (stbi_info_from_memory(data, length, &width, &height, &channels) == 0 || width < 1 || height < 1) return std::nullopt;
    if (static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) > box.max_source_pixels) return std::nullopt;
    // The final 4 asks for RGBA whatever the file holds. channels still reports the file's own
    // count, so the size below uses 4 instead.
    std::unique_ptr<stbi_uc, void (*)(void*)> pixels(stbi_load_from_memory(data, length, &width, &height, &channels, 4), stbi_image_free);
    if (!pixels) return std::nullopt;
    const std::size_t size = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
    return shrink_pixels(std::span<const std::uint8_t>(pixels.get(), size), width, height, 4, box.side);
}

// Assembled byte by byte, so neither the alignment of p nor the machine's byte order matters. The
// caller guarantees four readable bytes.
std::uint32_t le32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 | static_cast<std::uint32_t>(p[2]) << 16 |
           static_cast<std::uint32_t>(p[3]) << 24;
}

void put_le32(std::uint8_t* p, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// The largest picture of an icon: a PNG, or a device-independent bitmap made into a BMP file (its
// height counts the mask too: only the colour half is kept).
std::optional<RgbaImage> icon_picture(std::span<const std::uint8_t> file, const PictureBox& box) {
    // The first four bytes must be 00 00 01 00: a zero word, then type 1 for icons. A cursor file,
    // type 2, is refused.
    if (file.size() < 6 || le32(file.data()) != 0x00010000u) return std::nullopt;
    const std::size_t count = static_cast<std::size_t>(file[4]) | static_cast<std::size_t>(file[5]) << 8;
    // The directory has 16 bytes per picture after a 6-byte header; checking its full length here
    // lets the loop index without further tests.
    if (count == 0 || file.size() < 6 + count * 16) return std::nullopt;
    std::size_t best = count;
    int best_side = -1;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* entry = &file[6 + i * 16];
        // A side is stored in one byte, where 0 stands for 256. Between pictures of equal side the
        // first wins, as the comparison below is strict.
        const int side = std::max(entry[0] == 0 ? 256 : entry[0], entry[1] == 0 ? 256 : entry[1]);
        if (side > best_side) best_side = side, best = i;
    }
    const std::uint8_t* entry = &file[6 + best * 16];
    const std::uint64_t size = le32(entry + 8), offset = le32(entry + 12);
    // At least 40 bytes, so the header fields read below are in range. The offset is tested before
    // the subtraction, which would otherwise wrap round.
    if (size < 40 || offset > file.size() || size > file.size() - offset) return std::nullopt;
    const std::span<const std::uint8_t> image = file.subspan(offset, size);
    if (starts_with(image, "\x89PNG")) return decode_picture_bytes(image, PictureFormat::Png, box);
    const std::uint32_t header_size = le32(image.data());
    const std::uint16_t bits = static_cast<std::uint16_t>(image[14] | image[15] << 8);
    if (header_size < 40 || header_size > size) return std::nullopt;
    std::uint32_t colours = le32(&image[32]);
    // A count of 0 means the full palette for that depth: 4 bits give 16 colours, 8 bits give 256.
    if (colours == 0 && bits <= 8) colours = 1u << bits;
    std::vector<std::uint8_t> bmp(14 + image.size());
    bmp[0] = 'B', bmp[1] = 'M';
    put_le32(&bmp[2], static_cast<std::uint32_t>(bmp.size()));
    // Where the pixels start: after the 14-byte file header, the bitmap header and the palette of
    // 4 bytes a colour. An 8-bit icon with a 40-byte header and 256 colours gives 14 + 40 + 1024 =
    // 1078.
    put_le32(&bmp[10], 14 + header_size + colours * 4);
    std::memcpy(&bmp[14], image.data(), image.size());
    // A 32 x 32 icon stores a height of 64, which becomes 32. Halving it as a signed number keeps
    // the sign, which tells the row order in a BMP.
    put_le32(&bmp[14 + 8], static_cast<std::uint32_t>(static_cast<std::int32_t>(le32(&image[8])) / 2));
    return stb_picture(bmp, box);
}

// The whole file, for the formats stb_image reads from memory (at most the limit).
std::optional<std::vector<std::uint8_t>> read_fd(int fd, std::uint64_t limit) {
    struct stat st {};
    // The size is checked before the buffer is allocated.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<std::uint64_t>(st.st_size) > limit) return std::nullopt;
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(st.st_size));
    std::size_t done = 0;
    while (done < bytes.size()) {
        // pread names its own offset, so the descriptor's position neither matters nor moves.
        const ssize_t n = ::pread(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        // A result of 0 means the file became shorter after fstat; a partial picture is not
        // returned.
        if (n <= 0) return std::nullopt;
        done += static_cast<std::size_t>(n);
    }
    return bytes;
}

// stb_image goes by content and not by the format asked for, so the signature is tested here for
// BMP and TGA.
std::optional<RgbaImage> stb_format(std::span<const std::uint8_t> bytes, PictureFormat format, const PictureBox& box) {
    switch (format) {
        case PictureFormat::Bmp: return starts_with(bytes, "BM") ? stb_picture(bytes, box) : std::nullopt;
        case PictureFormat::Tga: return other_stb_format(bytes) ? std::nullopt : stb_picture(bytes, box);
        case PictureFormat::Ico: return icon_picture(bytes, box);
        default: return std::nullopt;
    }
}

// BMP, TGA and ICO files are read whole, up to this size.
constexpr std::uint64_t stb_max_file_bytes = 64ull << 20;

}  // namespace

// Set once VIPS_INIT has succeeded, so that a thread's end can tell whether there is any libvips
// state to release.
std::atomic<bool> vips_ready{false};

void prepare_picture_decoding() {
    static std::once_flag once;
    std::call_once(once, [] {
        // A failure is final: call_once counts this as done, so no later call tries again and
        // vips_ready stays false.
        if (VIPS_INIT("quennel") != 0) return;
        vips_ready.store(true);
        // Nothing is kept between pictures: no open files, no cached pixels.
        vips_cache_set_max(0);
        vips_cache_set_max_files(0);
        // Several pictures are decoded at once, one per worker: a second thread each lets the
        // shrinking and colour steps run beside the decoder's, no more.
        vips_concurrency_set(2);
        // Loaders of formats outside the common ones are never reached: every loader is blocked
        // but those of the formats read here.
        vips_block_untrusted_set(TRUE);
        // Order matters: blocking a class covers its subclasses, so the five loaders have to be
        // unblocked afterwards. They are the source variants, which is why files and bytes alike
        // are wrapped in a VipsSource.
        vips_operation_block_set("VipsForeignLoad", TRUE);
        for (const char* loader : {"VipsForeignLoadJpegSource", "VipsForeignLoadPngSource", "VipsForeignLoadNsgifSource",
                                   "VipsForeignLoadWebpSource", "VipsForeignLoadTiffSource"}) {
            vips_operation_block_set(loader, FALSE);
        }
        // Damaged files are refused quietly.
        g_log_set_handler("VIPS", static_cast<GLogLevelFlags>(G_LOG_LEVEL_WARNING | G_LOG_LEVEL_MESSAGE | G_LOG_LEVEL_INFO), ignore_log,
                          nullptr);
    });
}

// To be called on the decoding thread itself, once its last picture is done, because libvips keeps
// buffers per thread. It does nothing if libvips was never started.
void end_picture_decoding_on_thread() {
    if (!vips_ready.load()) return;
    vips_error_clear();
    vips_thread_shutdown();
}

// Compared exactly, so the caller passes lower case without a dot: "JPG" or ".jpg" gives none.
std::optional<PictureFormat> picture_format_of(std::string_view extension) {
    if (extension == "jpg" || extension == "jpeg") return PictureFormat::Jpeg;
    if (extension == "png") return PictureFormat::Png;
    if (extension == "gif") return PictureFormat::Gif;
    if (extension == "webp") return PictureFormat::Webp;
    if (extension == "tif" || extension == "tiff") return PictureFormat::Tiff;
    if (extension == "bmp") return PictureFormat::Bmp;
    if (extension == "tga") return PictureFormat::Tga;
    if (extension == "ico") return PictureFormat::Ico;
    return std::nullopt;
}

Result<UniqueFd> open_picture_file(const LocalPath& path) {
    // O_NONBLOCK keeps the open from waiting for a writer when the path is a FIFO, and O_NOCTTY
    // keeps a terminal from becoming the controlling one.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return make_error(os_error_text(errno));
    UniqueFd file(fd);
    struct stat st {};
    // The type is asked of the open descriptor and not of the path, so the file tested is the file
    // that will be read even if the path is replaced meanwhile.
    if (::fstat(fd, &st) != 0) return make_error(os_error_text(errno));
    if (!S_ISREG(st.st_mode)) return make_error(os_error_text(EINVAL));
    return file;
}

std::optional<RgbaImage> decode_picture_file(const LocalPath& path, PictureFormat format, const PictureBox& box) {
    Result<UniqueFd> fd = open_picture_file(path);
    if (!fd) return std::nullopt;
    return decode_picture_fd(fd->get(), format, box);
}

// Works from the start of the file wherever the descriptor stands. The libvips road moves its
// position, so two threads must not decode through the same descriptor at once.
std::optional<RgbaImage> decode_picture_fd(int fd, PictureFormat format, const PictureBox& box) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size == 0) return std::nullopt;
    const char* loader = vips_loader_of(format);
    if (loader == nullptr) {
        const std::optional<std::vector<std::uint8_t>> bytes = read_fd(fd, stb_max_file_bytes);
        if (!bytes) return std::nullopt;
        return stb_format(*bytes, format, box);
    }
    prepare_picture_decoding();
    if (::lseek(fd, 0, SEEK_SET) != 0) return std::nullopt;
    Ref<VipsSource> source(vips_source_new_from_descriptor(fd));
    if (!source) return std::nullopt;
    std::optional<RgbaImage> image = thumbnail_of(source.p, loader, box, 0);
    // libvips appends its messages to one error buffer; emptying it keeps those of refused files
    // from piling up.
    vips_error_clear();
    return image;
}

// The bytes are not copied for libvips, so they must stay unchanged until this returns; the result
// has its own pixels. clockwise_turns applies to the formats libvips reads and is not used for
// BMP, TGA and ICO.
std::optional<RgbaImage> decode_picture_bytes(std::span<const std::uint8_t> bytes, PictureFormat format, const PictureBox& box,
                                              int clockwise_turns) {
    if (bytes.empty()) return std::nullopt;
    const char* loader = vips_loader_of(format);
    if (loader == nullptr) return stb_format(bytes, format, box);
    prepare_picture_decoding();
    Ref<VipsSource> source(vips_source_new_from_memory(bytes.data(), bytes.size()));
    if (!source) return std::nullopt;
    std::optional<RgbaImage> image = thumbnail_of(source.p, loader, box, clockwise_turns);
    vips_error_clear();
    return image;
}

// Takes 8-bit pixels packed without row padding, 3 or 4 bands: 100 x 50 with 3 bands needs 15,000
// bytes. More is accepted, less is refused.
std::optional<RgbaImage> shrink_pixels(std::span<const std::uint8_t> pixels, int width, int height, int bands, int side) {
    if (width < 1 || height < 1 || (bands != 3 && bands != 4)) return std::nullopt;
    if (pixels.size() < static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * static_cast<std::size_t>(bands))
        return std::nullopt;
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

// Computes the size alone, keeping proportions and not enlarging. 6000 x 4000 in 256 has the ratio
// 256 / 6000, giving 256 x 171; 10,000 x 10 in 100 would round to a height of 0, which is raised
// to 1.
PictureSize fitted_size(int width, int height, int side) {
    side = std::max(side, 1);
    if (width <= side && height <= side) return {width, height};
    const double ratio = std::min(static_cast<double>(side) / width, static_cast<double>(side) / height);
    const auto scaled = [&](int length) { return std::max(1, static_cast<int>(std::lround(length * ratio))); };
    return {scaled(width), scaled(height)};
}

}  // namespace quennel
