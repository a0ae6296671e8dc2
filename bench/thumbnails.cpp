// Thumbnails of 256 pixels of a folder of JPEG photos made by the thumbnail loader (read, decode,
// shrink, with all its workers), timed from the first request to the last reply; requests are made
// by frames that a finished worker asks for, as in the window. With --generate
// FOLDER COUNT it writes COUNT photos of 12 megapixels (4000 x 3000) first.
#include <vips/vips.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "view/picture_decoding.h"
#include "view/thumbnail_cache.h"

namespace {

namespace fs = std::filesystem;
using namespace quennel;

int generate(const fs::path& folder, int count) {
    prepare_picture_decoding();
    fs::create_directories(folder);
    // A photo-like picture: smooth colour ramps with fine noise, so the JPEG holds detail.
    VipsImage *xyz = nullptr, *noise = nullptr, *mixed = nullptr, *rgb = nullptr, *bands[3] = {};
    if (vips_xyz(&xyz, 4000, 3000, nullptr) != 0 || vips_gaussnoise(&noise, 4000, 3000, "sigma", 12.0, nullptr) != 0) return 1;
    VipsImage *x = nullptr, *y = nullptr;
    vips_extract_band(xyz, &x, 0, nullptr);
    vips_extract_band(xyz, &y, 1, nullptr);
    vips_linear1(x, &bands[0], 255.0 / 4000.0, 0.0, nullptr);
    vips_linear1(y, &bands[1], 255.0 / 3000.0, 0.0, nullptr);
    vips_add(bands[0], bands[1], &mixed, nullptr);
    VipsImage* b2 = nullptr;
    vips_linear1(mixed, &b2, 0.5, 0.0, nullptr);
    VipsImage* joined = nullptr;
    VipsImage* in[3] = {bands[0], bands[1], b2};
    vips_bandjoin(in, &joined, 3, nullptr);
    VipsImage* noisy = nullptr;
    vips_add(joined, noise, &noisy, nullptr);
    vips_cast_uchar(noisy, &rgb, nullptr);
    const std::string first = (folder / "photo-000.jpg").string();
    if (vips_jpegsave(rgb, first.c_str(), "Q", 90, nullptr) != 0) return 1;
    for (int i = 1; i < count; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "photo-%03d.jpg", i);
        fs::copy_file(first, folder / name, fs::copy_options::overwrite_existing);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 4 && std::string(argv[1]) == "--generate") return generate(argv[2], std::stoi(argv[3]));
    if (argc < 2) return 2;
    std::vector<LocalPath> files;
    for (const auto& entry : fs::directory_iterator(fs::absolute(argv[1]))) {
        if (entry.path().extension() == ".jpg") files.push_back(*LocalPath::from_text(entry.path().string()));
    }
    TaskService tasks;
    // The window's part: a finished worker asks for a frame (once its slot is free), and the frame
    // takes the replies in and asks for what is still missing.
    std::mutex mutex;
    std::condition_variable woken;
    bool frame_wanted = false;
    RepaintHandle repaint([&](std::chrono::milliseconds) {
        {
            std::lock_guard lock(mutex);
            frame_wanted = true;
        }
        woken.notify_one();
    });
    ThumbnailCache cache = new_thumbnail_cache(tasks, repaint);
    std::size_t done = 0, failed = 0;
    std::vector<bool> asked(files.size(), false);
    while (done < files.size()) {
        while (std::optional<ThumbnailReply> reply = cache.reply_receiver.try_recv()) {
            ++done;
            if (!reply->image) ++failed;
        }
        // The UI asks every frame for what it shows; here, for every file not started yet.
        for (std::size_t i = 0; i < files.size(); ++i) {
            if (asked[i]) continue;
            request_thumbnail(cache, files[i], "jpg", 256);
            asked[i] = thumbnail_status(cache, files[i].str(), 256).has_value();
        }
        if (done == files.size()) break;
        std::unique_lock lock(mutex);
        woken.wait_for(lock, std::chrono::milliseconds(50), [&] { return frame_wanted; });
        frame_wanted = false;
    }
    if (failed > 0) std::fprintf(stderr, "%zu thumbnails failed\n", failed);
    return failed > 0 ? 1 : 0;
}
