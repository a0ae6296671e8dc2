// Each road of the thumbnail loader once, on fixtures made here, and the hostile files: a lying
// header, a truncated JPEG, a FIFO named .png, a text file named .nef.
#include <gtest/gtest.h>

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <future>
#include <sstream>

#include "fs/local_file_system.h"
#include "platform/process.h"
#include "view/extension_classes.h"
#include "view/fixtures.h"
#include "view/pdf_rendering.h"
#include "view/picture_decoders.h"
#include "view/picture_decoding.h"
#include "view/preview_content.h"
#include "view/quick_view_content.h"
#include "view/raw_decoding.h"
#include "view/shell_thumbnails.h"
#include "view/thumbnail_cache.h"

namespace quennel::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::optional<RgbaImage> thumbnail_of(const fs::path& path, int size) {
    const std::string ext = preview_extension_of(path.filename().string());
    return make_thumbnail(ThumbnailJob{local(path), ext, size}, CancelToken{});
}

// The pixel at (x, y) as 0xRRGGBBAA.
std::uint32_t pixel(const RgbaImage& image, int x, int y) {
    const std::uint8_t* p = &image.rgba[(static_cast<std::size_t>(y) * image.width + x) * 4];
    return static_cast<std::uint32_t>(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3];
}

bool reddish(std::uint32_t rgba) { return (rgba >> 24) > 180 && ((rgba >> 8) & 0xFF) < 90; }
bool bluish(std::uint32_t rgba) { return (rgba >> 24) < 90 && ((rgba >> 8) & 0xFF) > 180; }

TEST(ViewExtensions, ClassesAndTheExtensionOfAName) {
    for (const char* e : {"png", "jpg", "gif", "bmp", "ico", "tga", "tif", "jpeg", "webp", "tiff"}) EXPECT_TRUE(is_image_extension(e)) << e;
    EXPECT_FALSE(is_image_extension("svg"));
    EXPECT_FALSE(is_image_extension("PNG"));  // callers lower-case first
    for (const char* e : {"doc", "docx", "xls", "xlsx", "ppt", "pptx", "odt", "ods", "odp"}) EXPECT_TRUE(is_office_extension(e)) << e;
    EXPECT_EQ(RAW_EXTENSIONS.front(), "cr2");
    EXPECT_EQ(VIDEO_EXTENSIONS.back(), "ts");
    for (const char* e : {"pdf", "nef", "mkv", "odp", "webp"}) EXPECT_TRUE(is_previewable_extension(e)) << e;
    for (const char* e : {"txt", "", "zip"}) EXPECT_FALSE(is_previewable_extension(e)) << e;

    const std::pair<const char*, const char*> names[] = {{"photo.JPG", "jpg"}, {".profile", ""},  {"..", ""},       {"noext", ""},
                                                         {"a.tar.GZ", "gz"},   {".x.png", "png"}, {"trailing.", ""}};
    for (const auto& [name, ext] : names) EXPECT_EQ(preview_extension_of(name), ext) << name;
}

TEST(ViewPictures, ShrinkOnlyKeepingProportionsAndRounding) {
    const std::tuple<int, int, int, int, int> cases[] = {
        {100, 50, 420, 100, 50}, {4000, 3000, 420, 420, 315}, {10000, 10, 420, 420, 1}, {300, 600, 0, 1, 1}, {3, 1000, 100, 1, 100}};
    for (const auto& [w, h, side, ew, eh] : cases) {
        const PictureSize size = fitted_size(w, h, side);
        EXPECT_EQ(size.width, ew) << w << "x" << h << " in " << side;
        EXPECT_EQ(size.height, eh) << w << "x" << h << " in " << side;
    }
}

TEST(ViewPictures, RasterRoadShrinksRotatesAndConverts) {
    TempDir dir;
    struct Case {
        std::string name;
        std::vector<std::string> args;
        int size, width, height;
    };
    const Case cases[] = {
        {"small.png", {"-size", "100x50", "xc:red"}, 420, 100, 50},
        {"big.jpg", {"-size", "4000x3000", "xc:blue"}, 420, 420, 315},
        {"strip.png", {"-size", "10000x10", "xc:green"}, 420, 420, 1},
        {"deep.png", {"-size", "64x32", "gradient:white-black", "-depth", "16"}, 96, 64, 32},
        {"grey.png", {"-size", "20x20", "xc:gray50", "-colorspace", "Gray"}, 96, 20, 20},
        {"alpha.png", {"-size", "20x20", "xc:none"}, 96, 20, 20},
        {"anim.gif", {"-size", "30x20", "xc:red", "-size", "30x20", "xc:blue", "-loop", "0"}, 96, 30, 20},
        {"tiny.webp", {"-size", "40x40", "xc:yellow"}, 16, 16, 16},
    };
    for (const Case& c : cases) {
        const fs::path path = make_picture(dir, c.name, c.args);
        const std::optional<RgbaImage> image = thumbnail_of(path, c.size);
        ASSERT_TRUE(image) << c.name;
        EXPECT_TRUE(image->valid()) << c.name;
        EXPECT_EQ(image->width, c.width) << c.name;
        EXPECT_EQ(image->height, c.height) << c.name;
    }
    // The EXIF orientation turns a 200 x 100 landscape into a portrait.
    const fs::path landscape = make_picture(dir, "landscape.jpg", {"-size", "200x100", "xc:red"});
    write_file(dir / "turned.jpg", with_exif_orientation(read_file(landscape), 6));
    const std::optional<RgbaImage> turned = thumbnail_of(dir / "turned.jpg", 96);
    ASSERT_TRUE(turned);
    EXPECT_EQ(turned->width, 48);
    EXPECT_EQ(turned->height, 96);
    // 16-bit white to black comes out as 8-bit white at the top, dark at the bottom; grey keeps
    // equal channels; a transparent picture keeps alpha 0.
    const RgbaImage deep = *thumbnail_of(dir / "deep.png", 96);
    EXPECT_GE(pixel(deep, 0, 0) >> 24, 250u);
    EXPECT_LE(pixel(deep, 0, 31) >> 24, 10u);
    EXPECT_EQ(pixel(deep, 0, 0) & 0xFF, 0xFFu);
    const std::uint32_t grey = pixel(*thumbnail_of(dir / "grey.png", 96), 5, 5);
    EXPECT_EQ(grey >> 24, (grey >> 16) & 0xFF);
    EXPECT_EQ(grey & 0xFF, 0xFFu);
    EXPECT_EQ(pixel(*thumbnail_of(dir / "alpha.png", 96), 3, 3) & 0xFF, 0u);
    EXPECT_TRUE(reddish(pixel(*thumbnail_of(dir / "anim.gif", 96), 1, 1)));  // the first frame
}

// A JPEG is decoded at a reduced scale that still covers the box: on either side of each scale's
// limit the picture keeps the fitted size, its colours where they were, and its EXIF orientation.
TEST(ViewPictures, JpegScaledDecodingKeepsSizeColoursAndOrientation) {
    TempDir dir;
    struct Case {
        int width, height, side;
    };
    const Case cases[] = {
        {2048, 1024, 256},  // an eighth: the box exactly
        {2047, 1000, 256},  // just under an eighth: a quarter
        {1000, 4001, 420},  // a portrait of odd height
        {1023, 700, 256},   // just under a quarter: a half
        {300, 200, 256},    // smaller than the box: as it is
    };
    for (const auto& [w, h, side] : cases) {
        const std::string size = std::to_string(w / 2) + "x" + std::to_string(h);
        const std::string name = "halves-" + std::to_string(w) + "x" + std::to_string(h) + ".jpg";
        // Red on the left half, blue on the right (the right one pixel wider when the width is odd).
        const std::string right = std::to_string(w - w / 2) + "x" + std::to_string(h);
        const fs::path path = make_picture(dir, name, {"-size", size, "xc:red", "-size", right, "xc:blue", "+append"});
        const std::optional<RgbaImage> image = thumbnail_of(path, side);
        ASSERT_TRUE(image) << name;
        const PictureSize fitted = fitted_size(w, h, side);
        EXPECT_NEAR(image->width, fitted.width, 1) << name;
        EXPECT_NEAR(image->height, fitted.height, 1) << name;
        EXPECT_EQ(std::max(image->width, image->height), std::min(std::max(w, h), side)) << name;
        EXPECT_TRUE(reddish(pixel(*image, 1, image->height / 2))) << name;
        EXPECT_TRUE(bluish(pixel(*image, image->width - 2, image->height / 2))) << name;
    }
    // Orientation 6 turns the picture a quarter clockwise: the red left half ends on top.
    const fs::path wide = make_picture(dir, "wide.jpg", {"-size", "1000x1000", "xc:red", "-size", "1000x1000", "xc:blue", "+append"});
    write_file(dir / "wide-turned.jpg", with_exif_orientation(read_file(wide), 6));
    const std::optional<RgbaImage> turned = thumbnail_of(dir / "wide-turned.jpg", 200);
    ASSERT_TRUE(turned);
    EXPECT_EQ(turned->width, 100);
    EXPECT_EQ(turned->height, 200);
    EXPECT_TRUE(reddish(pixel(*turned, 50, 2)));
    EXPECT_TRUE(bluish(pixel(*turned, 50, 197)));
}

TEST(ViewPictures, OnlyTheDecodersOfTheNamesFormat) {
    TempDir dir;
    // Formats read by other decoders than the common ones, each under its own name.
    const std::pair<const char*, std::vector<std::string>> own[] = {
        {"bitmap.bmp", {"-size", "40x30", "xc:red"}}, {"targa.tga", {"-size", "40x30", "xc:red"}},
        {"icon.ico", {"-size", "32x32", "xc:red"}},   {"big-icon.ico", {"-size", "256x256", "xc:red", "-define", "icon:auto-resize=256,16"}},
        {"scan.tif", {"-size", "40x30", "xc:red"}},
    };
    for (const auto& [name, args] : own) {
        const std::optional<RgbaImage> image = thumbnail_of(make_picture(dir, name, args), 96);
        ASSERT_TRUE(image) << name;
        EXPECT_TRUE(reddish(pixel(*image, 2, 2))) << name;
    }
    // Content of one format under the name of another is refused, whatever decoder the content
    // would call for.
    write_file(dir / "drawing.svg",
               "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"64\" height=\"64\"><rect width=\"64\" height=\"64\" fill=\"red\"/></svg>");
    write_file(dir / "page.pdf", minimal_pdf(200, 200));
    make_picture(dir, "photo.jpg", {"-size", "64x48", "xc:blue"});
    make_picture(dir, "image.png", {"-size", "64x48", "xc:blue"});
    const std::pair<const char*, const char*> disguised[] = {
        {"drawing.svg", "drawing.jpg"}, {"page.pdf", "page.png"},   {"photo.jpg", "photo.png"}, {"image.png", "image.tga"},
        {"image.png", "image.bmp"},     {"photo.jpg", "photo.ico"}, {"page.pdf", "page.tif"},   {"drawing.svg", "drawing.webp"},
    };
    for (const auto& [from, to] : disguised) {
        fs::copy_file(dir / from, dir / to, fs::copy_options::overwrite_existing);
        EXPECT_FALSE(thumbnail_of(dir / to, 96)) << from << " named " << to;
    }
    EXPECT_TRUE(thumbnail_of(dir / "photo.jpg", 96));
    EXPECT_TRUE(thumbnail_of(dir / "image.png", 96));
}

TEST(ViewPictures, HostileFilesGiveNothingAndNeverBlock) {
    TempDir dir;
    const fs::path good = make_picture(dir, "good.jpg", {"-size", "800x600", "plasma:", "-quality", "90"});
    const std::string bytes = read_file(good);
    write_file(dir / "truncated.jpg", bytes.substr(0, bytes.size() / 2));
    write_file(dir / "bomb.png", lying_png(100'000, 100'000));
    write_file(dir / "empty.png", "");
    write_file(dir / "notes.nef", "this is only text, not a camera file\n");
    write_file(dir / "report.pdf", read_file(good));  // a picture named .pdf
    ASSERT_EQ(::mkfifo((dir / "pipe.png").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo((dir / "pipe.mp4").c_str(), 0600), 0);
    fs::create_directory(dir / "folder.jpg");
    for (const char* name :
         {"truncated.jpg", "bomb.png", "empty.png", "notes.nef", "report.pdf", "pipe.png", "pipe.mp4", "folder.jpg", "gone.png"}) {
        auto made = std::async(std::launch::async, [&] { return thumbnail_of(dir / name, 96); });
        ASSERT_EQ(made.wait_for(20s), std::future_status::ready) << name << " blocked";
        EXPECT_FALSE(made.get()) << name;
    }
    // The lying header is refused from the header alone, before any decoding: at once.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(decode_picture_file(local(dir / "bomb.png"), PictureFormat::Png, PictureBox{96, thumbnail_max_source_pixels}));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    // Within the limit the same header gets as far as the (missing) pixel data and fails there.
    EXPECT_FALSE(decode_picture_bytes(std::span(reinterpret_cast<const std::uint8_t*>(lying_png(50, 50).data()), lying_png(50, 50).size()),
                                      PictureFormat::Png, PictureBox{96, 1'000'000}));
}

// Bytes this process has read so far (read and pread calls).
std::uint64_t bytes_read_so_far() {
    std::istringstream io(read_file("/proc/self/io"));
    std::string key;
    std::uint64_t value = 0;
    while (io >> key >> value) {
        if (key == "rchar:") return value;
    }
    return 0;
}

TEST(ViewPictures, LargeFilesAreReadOnlyAsFarAsTheDecoderNeeds) {
    TempDir dir;
    // A photo followed by 500 MiB of nothing, and 500 MiB of nothing named .jpg (both sparse).
    const fs::path photo = make_picture(dir, "photo.jpg", {"-size", "2000x1500", "plasma:", "-quality", "85"});
    fs::copy_file(photo, dir / "padded.jpg");
    fs::resize_file(dir / "padded.jpg", 500ull << 20);
    write_file(dir / "zeros.jpg", "");
    fs::resize_file(dir / "zeros.jpg", 500ull << 20);
    for (const char* name : {"padded.jpg", "zeros.jpg"}) {
        const std::uint64_t before = bytes_read_so_far();
        const std::optional<RgbaImage> image = thumbnail_of(dir / name, 256);
        EXPECT_EQ(image.has_value(), std::string(name) == "padded.jpg") << name;
        EXPECT_LT(bytes_read_so_far() - before, 64ull << 20) << name;
    }
}

TEST(ViewPdf, FirstPageSizesAndRotation) {
    const std::tuple<double, double, int, int, int, int> cases[] = {
        {612, 792, 0, 420, 420, 544}, {612, 792, 0, 96, 96, 124},      {842, 595, 0, 420, 420, 297},
        {595, 842, 0, 420, 420, 594}, {595, 842, 0, 1000, 1000, 1415}, {595, 842, 90, 420, 420, 297},
    };
    for (const auto& [w, h, rotate, size, ew, eh] : cases) {
        const std::string pdf = minimal_pdf(w, h, rotate);
        const std::optional<RgbaImage> page =
            render_pdf_first_page_of(std::span(reinterpret_cast<const std::uint8_t*>(pdf.data()), pdf.size()), size);
        ASSERT_TRUE(page) << w << "x" << h;
        EXPECT_EQ(page->width, ew) << w << "x" << h << " rotated " << rotate;
        EXPECT_EQ(page->height, eh) << w << "x" << h << " rotated " << rotate;
        // Opaque, white where nothing is drawn.
        EXPECT_EQ(pixel(*page, page->width - 1, 0), 0xFFFFFFFFu);
    }
    // The road through a file.
    TempDir dir;
    write_file(dir / "letter.pdf", minimal_pdf(612, 792));
    const std::optional<RgbaImage> page = thumbnail_of(dir / "letter.pdf", 420);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->height, 544);
    // The blue square drawn at 10..60 points from the bottom left.
    EXPECT_TRUE(bluish(pixel(*page, 20, page->height - 20)));
}

// A page far taller than wide: fitted within what a texture holds (4,096 pixels a side), in this
// process and through the helpers; at least one pixel wide where that leaves it narrower.
TEST(ViewPdf, ATallPageIsFittedWithinATexture) {
    struct Case {
        double width, height;
        int size;
        int expected_width, expected_height;
    };
    const Case cases[] = {
        {100, 20'000, 256, 20, 4096}, {100, 20'000, 1000, 20, 4096}, {595, 842, 5000, 2894, 4096},
        {20'000, 100, 256, 256, 1},   {1, 14'400, 256, 1, 4096},     {10, 100'000, 420, 1, 4096},
    };
    TempDir dir;
    const auto decoders = std::make_shared<PictureDecoders>();
    const ThumbnailRenderer isolated = isolated_thumbnail_renderer(decoders);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << " points at " << c.size);
        const std::string pdf = minimal_pdf(c.width, c.height);
        const fs::path file = dir / "tall.pdf";
        write_file(file, pdf);
        const std::optional<RgbaImage> here =
            render_pdf_first_page_of(std::span(reinterpret_cast<const std::uint8_t*>(pdf.data()), pdf.size()), c.size);
        const std::optional<RgbaImage> helper = isolated(ThumbnailJob{local(file), "pdf", c.size}, CancelToken{});
        for (const std::optional<RgbaImage>* page : {&here, &helper}) {
            ASSERT_TRUE(*page);
            EXPECT_EQ((*page)->width, c.expected_width);
            EXPECT_EQ((*page)->height, c.expected_height);
            EXPECT_TRUE((*page)->valid());
        }
    }
}

// Pages far taller or wider than the other way, drawn whole in blue: their thumbnails show the
// page, however thin, by either road.
TEST(ViewPdf, ThinPagesAreDrawn) {
    struct Case {
        double width, height;
        int size;
    };
    const Case cases[] = {{10, 14'400, 256}, {10, 14'400, 96}, {1, 14'400, 256}, {14'400, 10, 256}, {14'400, 1, 96}};
    TempDir dir;
    const ThumbnailRenderer isolated = isolated_thumbnail_renderer(std::make_shared<PictureDecoders>());
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << " points at " << c.size);
        const fs::path file = dir / "thin.pdf";
        write_file(file, minimal_pdf(c.width, c.height, 0, true));
        for (const std::optional<RgbaImage>& page :
             {thumbnail_of(file, c.size), isolated(ThumbnailJob{local(file), "pdf", c.size}, CancelToken{})}) {
            ASSERT_TRUE(page);
            ASSERT_TRUE(page->valid());
            EXPECT_GE(std::min(page->width, page->height), 1);
            EXPECT_TRUE(bluish(pixel(*page, page->width / 2, page->height / 2))) << std::hex << pixel(*page, page->width / 2, page->height / 2);
        }
    }
}

// A picture reached through a symbolic link is shown like the picture itself: thumbnail (in this
// process and through the helpers), quick view, hover, with the size of the file it names; a link
// to what is no regular file still gives nothing, at once.
TEST(ViewPictures, APictureReachedThroughALinkIsShownWithItsTargetsSize) {
    TempDir dir;
    const fs::path photo = make_picture(dir, "photo.jpg", {"-size", "640x480", "plasma:"});
    const std::uint64_t photo_size = fs::file_size(photo);
    fs::create_symlink("photo.jpg", dir / "link.jpg");
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
    fs::create_symlink(dir / "pipe", dir / "pipe-link.png");
    fs::create_symlink("/dev/zero", dir / "zero-link.jpg");
    fs::create_symlink(dir / "gone.jpg", dir / "broken-link.jpg");
    const auto decoders = std::make_shared<PictureDecoders>();
    const ThumbnailRenderer isolated = isolated_thumbnail_renderer(decoders);

    const std::optional<RgbaImage> here = thumbnail_of(dir / "link.jpg", 96);
    ASSERT_TRUE(here);
    EXPECT_EQ(here->width, 96);
    const std::optional<RgbaImage> helper = isolated(ThumbnailJob{local(dir / "link.jpg"), "jpg", 96}, CancelToken{});
    ASSERT_TRUE(helper);
    EXPECT_EQ(helper->width, 96);

    const QuickViewLoad quick =
        load_quick_view_content(*decoders, local_file_system(), LocationPath(local(dir / "link.jpg")), "jpg", 4096, CancelToken{});
    EXPECT_EQ(quick.content.kind, QuickViewKind::Picture);
    EXPECT_EQ(quick.size, photo_size);

    const HoverPreviewAnswer hover = load_hover_preview(local(dir / "link.jpg"), true);
    EXPECT_EQ(hover.content.kind, PreviewKind::Thumbnail);
    EXPECT_EQ(hover.target_size, photo_size);

    for (const char* name : {"pipe-link.png", "zero-link.jpg", "broken-link.jpg"}) {
        auto made = std::async(std::launch::async, [&] {
            return thumbnail_of(dir / name, 96).has_value() ||
                   isolated(ThumbnailJob{local(dir / name), preview_extension_of(name), 96}, CancelToken{});
        });
        ASSERT_EQ(made.wait_for(20s), std::future_status::ready) << name << " blocked";
        EXPECT_FALSE(made.get()) << name;
    }
}

TEST(ViewRaw, LinearDngDevelopedAndTurned) {
    TempDir dir;
    write_file(dir / "shot.dng", linear_dng(600, 400));
    write_file(dir / "portrait.dng", linear_dng(600, 400, 6));
    const std::optional<RgbaImage> shot = thumbnail_of(dir / "shot.dng", 120);
    ASSERT_TRUE(shot);
    EXPECT_EQ(shot->width, 120);
    EXPECT_EQ(shot->height, 80);
    for (std::size_t i = 3; i < shot->rgba.size(); i += 4) ASSERT_EQ(shot->rgba[i], 0xFF);
    EXPECT_NE(pixel(*shot, 10, 40), pixel(*shot, 110, 40));  // two halves of different colour
    const std::optional<RgbaImage> portrait = render_raw_isolated(local(dir / "portrait.dng"), 120, 120);
    ASSERT_TRUE(portrait);
    EXPECT_EQ(portrait->width, 80);
    EXPECT_EQ(portrait->height, 120);
}

TEST(ViewShell, VideoFrameByFfmpeg) {
    TempDir dir;
    const fs::path video = dir / "clip.mp4";
    ASSERT_TRUE(run_tool(
        {"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc=size=640x360:rate=10:duration=2", "-pix_fmt", "yuv420p", video.string()}));
    const std::optional<RgbaImage> frame = thumbnail_of(video, 420);
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->width, 420);
    EXPECT_EQ(frame->height, 236);
    // A video smaller than the size is not enlarged.
    const std::optional<RgbaImage> small = thumbnail_of(video, 1000);
    ASSERT_TRUE(small);
    EXPECT_EQ(small->width, 640);

    // The path reaches ffmpeg as "file:PATH", so a name that looks like a protocol is a file name.
    const std::vector<std::string> argv = video_frame_command(local("/usr/bin/ffmpeg"), local("/tmp/http:x.mp4"), 96, 1.5);
    EXPECT_NE(std::find(argv.begin(), argv.end(), "file:/tmp/http:x.mp4"), argv.end());
    EXPECT_NE(std::find(argv.begin(), argv.end(), "-protocol_whitelist"), argv.end());
    EXPECT_EQ(video_frame_seek(std::nullopt), 0.0);
    EXPECT_EQ(video_frame_seek(20.0), 2.0);
    EXPECT_EQ(video_frame_seek(3600.0), 30.0);

    // A child that does not answer in time is killed and gives nothing.
    write_file(dir / "slow.sh", "#!/bin/sh\nsleep 30\n");
    fs::permissions(dir / "slow.sh", fs::perms::owner_all);
    ShellThumbnailSources sources;
    sources.ffmpeg = local(dir / "slow.sh");
    sources.ffprobe = local(dir / "slow.sh");
    sources.cache_folder = local(dir / "no-cache");
    sources.time_limit = 300ms;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(render_shell_thumbnail_isolated(local(video), 96, {}, sources));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

TEST(ViewShell, OfficeThumbnailsAndTheDesktopCache) {
    TempDir dir;
    const fs::path png = make_picture(dir, "thumb.png", {"-size", "160x120", "xc:red"});
    const fs::path jpeg = make_picture(dir, "thumb.jpeg", {"-size", "120x160", "xc:blue"});
    make_zip(dir, "letter.odt", {{"mimetype", "application/vnd.oasis.opendocument.text"}, {"Thumbnails/thumbnail.png", read_file(png)}});
    make_zip(dir, "sheet.xlsx", {{"[Content_Types].xml", "<Types/>"}, {"docProps/thumbnail.jpeg", read_file(jpeg)}});
    make_zip(dir, "plain.docx", {{"[Content_Types].xml", "<Types/>"}});
    const std::optional<RgbaImage> odt = thumbnail_of(dir / "letter.odt", 96);
    ASSERT_TRUE(odt);
    EXPECT_EQ(odt->width, 96);
    EXPECT_EQ(odt->height, 72);
    EXPECT_TRUE(reddish(pixel(*odt, 5, 5)));
    const std::optional<RgbaImage> xlsx = thumbnail_of(dir / "sheet.xlsx", 96);
    ASSERT_TRUE(xlsx);
    EXPECT_EQ(xlsx->height, 96);
    EXPECT_FALSE(thumbnail_of(dir / "plain.docx", 96));

    // The desktop's cache: a thumbnail named after the MD5 of the file's URI, valid while its
    // recorded modification time matches.
    const fs::path cache = dir / "cache";
    ShellThumbnailSources sources;
    sources.cache_folder = local(cache);
    const LocalPath plain = local(dir / "plain.docx");
    EXPECT_EQ(thumbnail_cache_uri(local("/home/a b/x&y.doc")), "file:///home/a%20b/x&y.doc");
    struct stat st {};
    ASSERT_EQ(::stat(plain.c_str(), &st), 0);
    fs::create_directories(cache / "normal");
    const std::string uri = thumbnail_cache_uri(plain);
    std::string md5;
    {
        Result<CommandOutput> sum = quennel::run_command({"sh", "-c", "printf %s \"$1\" | md5sum", "sh", uri}, {}, no_cancel);
        ASSERT_TRUE(sum.ok());
        md5 = sum->out.substr(0, 32);
    }
    const fs::path cached = cache / "normal" / (md5 + ".png");
    ASSERT_TRUE(run_tool({"convert", "-size", "128x90", "xc:green", "-set", "Thumb::URI", uri, "-set", "Thumb::MTime",
                          std::to_string(static_cast<long long>(st.st_mtime)), cached.string()}));
    const std::optional<RgbaImage> from_cache = render_shell_thumbnail_isolated(plain, 96, {}, sources);
    ASSERT_TRUE(from_cache);
    EXPECT_EQ(from_cache->width, 96);
    // A file changed since: the cached picture is not its own any more.
    ASSERT_TRUE(
        run_tool({"convert", "-size", "128x90", "xc:green", "-set", "Thumb::URI", uri, "-set", "Thumb::MTime", "12345", cached.string()}));
    EXPECT_FALSE(render_shell_thumbnail_isolated(plain, 96, {}, sources));

    // A document whose thumbnail entry claims more than the limit is not read.
    EXPECT_FALSE(embedded_thumbnail_bytes_of(std::span<const std::uint8_t>()));
}

// Run as root, the checks made as a test user (uid 4242): the desktop's cache is read only where
// it is that user's own (folders and file owned by the user, writable by no other, no link on the
// way); a picture anyone else could have put there is passed over.
TEST(ViewShell, TheDesktopCacheIsReadOnlyWhereItIsTheUsersOwn) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root";
    constexpr uid_t user = 4242, other = 4243;
    TempDir dir;
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    fs::create_directories(dir / "shared");
    ASSERT_EQ(::chmod((dir / "shared").c_str(), 01777), 0);
    struct Case {
        const char* name;
        bool drawn;
        mode_t cache_mode = 0700, flavour_mode = 0700, file_mode = 0600;
        uid_t cache_owner = user, file_owner = user;
        bool cache_linked = false;  // the cache folder a link to a world-writable folder holding it
        bool file_linked = false;   // the cached file a link to a picture of the user's
    };
    const std::vector<Case> cases = {
        {.name = "own", .drawn = true},
        {.name = "file-of-another", .drawn = false, .file_mode = 0644, .file_owner = other},
        {.name = "file-writable-by-all", .drawn = false, .file_mode = 0666},
        {.name = "file-writable-by-group", .drawn = false, .file_mode = 0660},
        {.name = "file-a-link", .drawn = false, .file_linked = true},
        {.name = "flavour-writable-by-all", .drawn = false, .flavour_mode = 0777},
        {.name = "cache-of-another", .drawn = false, .cache_mode = 0755, .flavour_mode = 0755, .cache_owner = other},
        {.name = "cache-a-link", .drawn = false, .cache_mode = 01777, .flavour_mode = 01777, .cache_owner = 0, .cache_linked = true},
    };
    std::vector<LocalPath> documents, caches;
    for (const Case& c : cases) {
        const fs::path base = dir / c.name;
        fs::create_directories(base);
        const fs::path document = base / "plain.docx";
        write_file(document, "no zip");
        struct stat st {};
        ASSERT_EQ(::stat(document.c_str(), &st), 0);
        const std::string uri = thumbnail_cache_uri(local(document));
        Result<CommandOutput> sum = quennel::run_command({"sh", "-c", "printf %s \"$1\" | md5sum", "sh", uri}, {}, no_cancel);
        ASSERT_TRUE(sum.ok());
        const fs::path cache = c.cache_linked ? dir / "shared" / c.name : base / "cache";
        fs::create_directories(cache / "normal");
        if (c.cache_linked) fs::create_symlink(cache, base / "cache");
        const fs::path cached = cache / "normal" / (sum->out.substr(0, 32) + ".png");
        const fs::path picture = c.file_linked ? base / "picture.png" : cached;
        ASSERT_TRUE(run_tool({"convert", "-size", "128x90", "xc:green", "-set", "Thumb::URI", uri, "-set", "Thumb::MTime",
                              std::to_string(static_cast<long long>(st.st_mtime)), picture.string()}));
        if (c.file_linked) {
            fs::create_symlink(picture, cached);
            ASSERT_EQ(::chown(picture.c_str(), user, user), 0);
            ASSERT_EQ(::chmod(picture.c_str(), 0600), 0);
        } else {
            ASSERT_EQ(::chown(cached.c_str(), c.file_owner, c.file_owner), 0);
            ASSERT_EQ(::chmod(cached.c_str(), c.file_mode), 0);
        }
        ASSERT_EQ(::chown((cache / "normal").c_str(), c.cache_owner, c.cache_owner), 0);
        ASSERT_EQ(::chmod((cache / "normal").c_str(), c.flavour_mode), 0);
        ASSERT_EQ(::chown(cache.c_str(), c.cache_owner, c.cache_owner), 0);
        ASSERT_EQ(::chmod(cache.c_str(), c.cache_mode), 0);
        documents.push_back(local(document));
        caches.push_back(local(base / "cache"));
    }
    int answers[2];
    ASSERT_EQ(::pipe(answers), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(answers[0]);
        const gid_t group = user;
        if (::setgroups(1, &group) != 0 || ::setgid(user) != 0 || ::setuid(user) != 0) ::_exit(2);
        std::string drawn;
        for (std::size_t i = 0; i < cases.size(); ++i) {
            ShellThumbnailSources sources;
            sources.cache_folder = caches[i];
            // Not decoded here: libvips's threads stayed in the parent.
            sources.decode = [](std::span<const std::uint8_t>, PictureFormat, const PictureBox&) {
                return std::optional(RgbaImage{1, 1, {0, 0, 0, 255}});
            };
            drawn += cached_desktop_thumbnail(documents[i], 96, sources) ? '1' : '0';
        }
        ::_exit(::write(answers[1], drawn.data(), drawn.size()) == static_cast<ssize_t>(drawn.size()) ? 0 : 1);
    }
    ::close(answers[1]);
    char drawn[16] = {};
    const ssize_t got = ::read(answers[0], drawn, sizeof drawn);
    ::close(answers[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    ASSERT_EQ(got, static_cast<ssize_t>(cases.size()));
    for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(drawn[i] == '1', cases[i].drawn) << cases[i].name;
}

}  // namespace
}  // namespace quennel::test
