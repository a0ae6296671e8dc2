// The decoder helpers: pictures decoded through them and the helper kept for the next one; a helper
// that aborts or never ends costs its picture alone, within the time limit, and is replaced; what a
// helper is allowed; slow documents never hold up pictures in the thumbnail loader.
#include <gtest/gtest.h>

#include <fcntl.h>

#include <chrono>
#include <future>

#include "core/sanitizers.h"
#include "view/fixtures.h"
#include "view/picture_decoders.h"
#include "view/thumbnail_cache.h"

namespace quennel::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

PictureDecoderOptions faulty_helpers(std::chrono::milliseconds limit) {
    PictureDecoderOptions options;
    options.arguments = {"--test-faults"};
    options.time_limit = limit;
    return options;
}

std::optional<RgbaImage> decode(PictureDecoders& decoders, const fs::path& path, DecodeRoad road = DecodeRoad::Picture) {
    Result<UniqueFd> fd = open_picture_file(local(path));
    if (!fd) return std::nullopt;
    return decoders.decode(DecodeRequest{road, PictureFormat::Jpeg, 96}, fd->get(), no_cancel);
}

TEST(PictureDecoderHelpers, AbortsAndEndlessLoopsCostOnePicture) {
    TempDir dir;
    const fs::path photo = make_picture(dir, "photo.jpg", {"-size", "300x200", "xc:red"});
    write_file(dir / "abort.jpg", "QUENNEL-TEST-ABORT");
    write_file(dir / "loop.jpg", "QUENNEL-TEST-LOOP");
    write_file(dir / "loop.pdf", "QUENNEL-TEST-LOOP");
    PictureDecoders decoders(faulty_helpers(1500ms));

    const std::optional<RgbaImage> first = decode(decoders, photo);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->width, 96);
    EXPECT_EQ(first->height, 64);
    // The helper is kept between requests.
    ASSERT_TRUE(decode(decoders, photo));
    EXPECT_EQ(decoders.helpers_started(), 1u);

    struct Fault {
        const char* name;
        DecodeRoad road;
        std::chrono::milliseconds at_least, at_most;
    };
    const Fault faults[] = {
        {"abort.jpg", DecodeRoad::Picture, 0ms, 1500ms},
        {"loop.jpg", DecodeRoad::Picture, 1400ms, 4000ms},
        {"loop.pdf", DecodeRoad::Pdf, 1400ms, 4000ms},
    };
    std::uint64_t started = decoders.helpers_started();
    for (const Fault& fault : faults) {
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(decode(decoders, dir / fault.name, fault.road)) << fault.name;
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_GE(took, fault.at_least) << fault.name;
        EXPECT_LT(took, fault.at_most) << fault.name;
        // The next picture decodes, in a new helper.
        const std::optional<RgbaImage> next = decode(decoders, photo);
        ASSERT_TRUE(next) << "after " << fault.name;
        EXPECT_EQ(next->width, 96);
        EXPECT_EQ(decoders.helpers_started(), ++started) << fault.name;
    }
    // Bytes in memory reach a helper too.
    const std::string bytes = read_file(photo);
    EXPECT_TRUE(decoders.decode_bytes(DecodeRequest{DecodeRoad::Picture, PictureFormat::Jpeg, 48},
                                      std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), no_cancel));
    // No helper program: no picture, and no failure beyond that.
    PictureDecoderOptions missing;
    missing.program = local(dir / "no-such-helper");
    PictureDecoders none(missing);
    EXPECT_FALSE(decode(none, photo));
}

TEST(PictureDecoderHelpers, NoNetworkNoInheritedDescriptorsAndAMemoryLimit) {
    TempDir dir;
    write_file(dir / "probe.jpg", "QUENNEL-TEST-PROBE");
    // A descriptor of the program left open across programs it starts.
    const int leaked = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(leaked, 0);
    PictureDecoders decoders(faulty_helpers(5s));
    const std::optional<RgbaImage> probe = decode(decoders, dir / "probe.jpg");
    ::close(leaked);
    ASSERT_TRUE(probe);
    ASSERT_EQ(probe->width, 3);
    EXPECT_EQ(probe->rgba[0], 255) << "a network socket could be made";
    EXPECT_EQ(probe->rgba[4], 255) << "the program's descriptor reached the helper";
    if (!address_space_is_sanitized) {
        EXPECT_EQ(probe->rgba[8], 255) << "no address-space limit";
    }
}

TEST(PictureDecoderHelpers, SlowDocumentsNeverHoldUpPictures) {
    TempDir dir;
    for (int i = 0; i < 5; ++i) write_file(dir / ("slow-" + std::to_string(i) + ".pdf"), "QUENNEL-TEST-LOOP");
    const fs::path photo = make_picture(dir, "photo-0.jpg", {"-size", "800x600", "plasma:"});
    for (int i = 1; i < 3; ++i) fs::copy_file(photo, dir / ("photo-" + std::to_string(i) + ".jpg"));
    const auto decoders = std::make_shared<PictureDecoders>(faulty_helpers(3000ms));
    {
        // The helpers' starts are not what is measured: five wait, started by requests at once.
        std::vector<std::future<bool>> warming;
        for (int i = 0; i < 5; ++i) warming.push_back(std::async(std::launch::async, [&] { return decode(*decoders, photo).has_value(); }));
        for (std::future<bool>& warmed : warming) ASSERT_TRUE(warmed.get());
    }
    TaskService tasks;
    ThumbnailCache cache = new_thumbnail_cache(tasks, RepaintHandle(), decoders);
    std::vector<fs::path> documents, pictures;
    for (int i = 0; i < 5; ++i) documents.push_back(dir / ("slow-" + std::to_string(i) + ".pdf"));
    for (int i = 0; i < 3; ++i) pictures.push_back(dir / ("photo-" + std::to_string(i) + ".jpg"));
    const auto status = [&](const fs::path& path) { return thumbnail_status(cache, local(path).str(), 256); };
    const auto settled = [&](const std::vector<fs::path>& paths) {
        return std::all_of(paths.begin(), paths.end(), [&](const fs::path& p) { return status(p) && *status(p) != ThumbnailStatus::Pending; });
    };
    const auto start = std::chrono::steady_clock::now();
    std::optional<std::chrono::steady_clock::duration> pictures_done;
    // As the icon view asks every frame: the documents first, then the pictures beside them.
    while (!settled(documents) && std::chrono::steady_clock::now() - start < 20s) {
        for (const std::vector<fs::path>* group : {&documents, &pictures}) {
            for (const fs::path& path : *group) request_thumbnail(cache, local(path), path.extension().string().substr(1), 256);
        }
        drain_thumbnail_replies(cache);
        if (!pictures_done && settled(pictures)) pictures_done = std::chrono::steady_clock::now() - start;
        std::this_thread::sleep_for(5ms);
    }
    ASSERT_TRUE(pictures_done);
    EXPECT_LT(*pictures_done, 1s);
    for (const fs::path& path : pictures) EXPECT_EQ(status(path), ThumbnailStatus::Ready) << path;
    // Each document answers nothing once its time is up.
    for (const fs::path& path : documents) EXPECT_EQ(status(path), ThumbnailStatus::Failed) << path;
}

// Videos (an ffmpeg that takes its time) and office documents beside photos: the photos' thumbnails
// come at once, whatever the videos ask of their slots.
TEST(PictureDecoderHelpers, SlowVideosNeverHoldUpPictures) {
    TempDir dir;
    const fs::path tools = dir / "tools";
    for (const char* name : {"ffmpeg", "ffprobe"}) {
        write_file(tools / name, "#!/bin/sh\nexec sleep 30\n");
        fs::permissions(tools / name, fs::perms::owner_all);
    }
    const std::string path_value = tools.string() + ":/usr/bin:/bin";
    ScopedEnv path("PATH", path_value.c_str());
    std::vector<fs::path> videos, pictures;
    write_file(dir / "clip.mp4", std::string(4096, 'v'));
    for (int i = 0; i < 6; ++i) {
        videos.push_back(dir / ("link-" + std::to_string(i) + ".mp4"));
        fs::create_symlink(dir / "clip.mp4", videos.back());
    }
    const fs::path photo = make_picture(dir, "photo-0.jpg", {"-size", "1600x1200", "plasma:"});
    for (int i = 1; i < 3; ++i) fs::copy_file(photo, dir / ("photo-" + std::to_string(i) + ".jpg"));
    for (int i = 0; i < 3; ++i) pictures.push_back(dir / ("photo-" + std::to_string(i) + ".jpg"));

    TaskService tasks;
    ThumbnailCache cache = new_thumbnail_cache(tasks, RepaintHandle(), std::make_shared<PictureDecoders>());
    const auto status = [&](const fs::path& p) { return thumbnail_status(cache, local(p).str(), 256); };
    const auto settled = [&](const std::vector<fs::path>& paths) {
        return std::all_of(paths.begin(), paths.end(), [&](const fs::path& p) { return status(p) && *status(p) != ThumbnailStatus::Pending; });
    };
    const auto start = std::chrono::steady_clock::now();
    // As the icon view asks every frame: the videos first, then the photos beside them.
    while (!settled(pictures) && std::chrono::steady_clock::now() - start < 20s) {
        for (const std::vector<fs::path>* group : {&videos, &pictures}) {
            for (const fs::path& p : *group) request_thumbnail(cache, local(p), p.extension().string().substr(1), 256);
        }
        drain_thumbnail_replies(cache);
        std::this_thread::sleep_for(5ms);
    }
    const auto pictures_done = std::chrono::steady_clock::now() - start;
    for (const fs::path& p : pictures) EXPECT_EQ(status(p), ThumbnailStatus::Ready) << p;
    EXPECT_LT(pictures_done, 2s);
    for (const fs::path& p : videos) EXPECT_NE(status(p), ThumbnailStatus::Ready) << p;
}

}  // namespace
}  // namespace quennel::test
