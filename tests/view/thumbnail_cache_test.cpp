// The thumbnail cache's state machine with a fake renderer: four workers at most, one worker per
// pair, two sizes two entries, failures remembered, every worker replying, pixels handed over once.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "view/fixtures.h"
#include "view/thumbnail_cache.h"

namespace quennel::test {
namespace {

using namespace std::chrono_literals;

// A renderer whose calls wait until released; it fails the paths that contain "broken" and throws
// for "throws".
struct FakeRenderer {
    std::mutex mutex;
    std::condition_variable changed;
    bool open = false;
    int calls = 0;

    ThumbnailRenderer renderer() {
        return [this](const ThumbnailJob& job, const CancelToken&) -> std::optional<RgbaImage> {
            std::unique_lock lock(mutex);
            ++calls;
            changed.notify_all();
            changed.wait(lock, [&] { return open; });
            if (job.path.str().find("throws") != std::string::npos) throw std::runtime_error("decoder failure");
            if (job.path.str().find("broken") != std::string::npos) return std::nullopt;
            return RgbaImage{job.size, 1, std::vector<std::uint8_t>(static_cast<std::size_t>(job.size) * 4, 0x80)};
        };
    }
    void release() {
        std::lock_guard lock(mutex);
        open = true;
        changed.notify_all();
    }
    void wait_calls(int n) {
        std::unique_lock lock(mutex);
        changed.wait_for(lock, 10s, [&] { return calls >= n; });
    }
};

LocalPath file(const std::string& name) { return *LocalPath::from_text("/pictures/" + name); }

// Drains until the pair is no longer pending (or the time is up).
ThumbnailStatus settled(ThumbnailCache& cache, const std::string& name, int size) {
    for (int i = 0; i < 5000; ++i) {
        drain_thumbnail_replies(cache);
        const std::optional<ThumbnailStatus> status = thumbnail_status(cache, file(name).str(), size);
        if (status && *status != ThumbnailStatus::Pending) return *status;
        std::this_thread::sleep_for(1ms);
    }
    return ThumbnailStatus::Pending;
}

TEST(ThumbnailCacheStates, SlotLimitSizesAndStickyFailures) {
    TaskService tasks;
    FakeRenderer fake;
    std::atomic<int> repaints{0};
    ThumbnailCache cache = new_thumbnail_cache(tasks, RepaintHandle([&](std::chrono::milliseconds) { ++repaints; }), fake.renderer());

    // Four distinct pairs start four workers; asking again starts nothing more.
    for (const char* name : {"a.png", "b.png", "c.png", "d.png"})
        EXPECT_EQ(request_thumbnail(cache, file(name), "png", 96), ThumbnailStatus::Pending);
    EXPECT_EQ(request_thumbnail(cache, file("a.png"), "png", 96), ThumbnailStatus::Pending);
    fake.wait_calls(4);
    EXPECT_EQ(thumbnails_in_flight(cache), 4u);
    // A fifth while four run: Pending, and nothing recorded.
    EXPECT_EQ(request_thumbnail(cache, file("e.png"), "png", 96), ThumbnailStatus::Pending);
    EXPECT_FALSE(thumbnail_status(cache, file("e.png").str(), 96));
    EXPECT_EQ(cache.entries.size(), 4u);

    fake.release();
    EXPECT_EQ(settled(cache, "a.png", 96), ThumbnailStatus::Ready);
    for (const char* name : {"b.png", "c.png", "d.png"}) EXPECT_EQ(settled(cache, name, 96), ThumbnailStatus::Ready);
    EXPECT_GT(repaints.load(), 0);
    // Now the fifth gets its worker; the same file at another size is another entry and worker.
    EXPECT_EQ(request_thumbnail(cache, file("e.png"), "png", 96), ThumbnailStatus::Pending);
    EXPECT_EQ(request_thumbnail(cache, file("a.png"), "png", 420), ThumbnailStatus::Pending);
    EXPECT_EQ(settled(cache, "e.png", 96), ThumbnailStatus::Ready);
    EXPECT_EQ(settled(cache, "a.png", 420), ThumbnailStatus::Ready);
    EXPECT_EQ(cache.entries.size(), 6u);
    EXPECT_EQ(fake.calls, 6);

    // The pixels are handed over once; the pair stays Ready.
    const std::optional<RgbaImage> pixels = take_thumbnail_pixels(cache, thumbnail_key(file("a.png").str(), 420));
    ASSERT_TRUE(pixels);
    EXPECT_EQ(pixels->width, 420);
    EXPECT_FALSE(take_thumbnail_pixels(cache, thumbnail_key(file("a.png").str(), 420)));
    EXPECT_EQ(request_thumbnail(cache, file("a.png"), "png", 420), ThumbnailStatus::Ready);

    // A failure, and a renderer that throws, both reply Failed; neither is tried again.
    EXPECT_EQ(request_thumbnail(cache, file("broken.png"), "png", 96), ThumbnailStatus::Pending);
    EXPECT_EQ(request_thumbnail(cache, file("throws.png"), "png", 96), ThumbnailStatus::Pending);
    EXPECT_EQ(settled(cache, "broken.png", 96), ThumbnailStatus::Failed);
    EXPECT_EQ(settled(cache, "throws.png", 96), ThumbnailStatus::Failed);
    EXPECT_EQ(request_thumbnail(cache, file("broken.png"), "png", 96), ThumbnailStatus::Failed);
    EXPECT_EQ(fake.calls, 8);
    // Every slot is free again.
    for (int i = 0; i < 2000 && thumbnails_in_flight(cache) > 0; ++i) std::this_thread::sleep_for(1ms);
    EXPECT_EQ(thumbnails_in_flight(cache), 0u);
}

TEST(ThumbnailCacheStates, RepliesNeverAskedForAreStoredAndPathsCompareAsPaths) {
    TaskService tasks;
    ThumbnailCache cache = new_thumbnail_cache(tasks, RepaintHandle(), [](const ThumbnailJob&, const CancelToken&) { return std::nullopt; });
    cache.reply_sender.send(ThumbnailReply{"/pictures/x.png", 112, RgbaImage{1, 1, {1, 2, 3, 4}}});
    EXPECT_EQ(drain_thumbnail_replies(cache), 1u);
    EXPECT_EQ(thumbnail_status(cache, "/pictures//x.png", 112), ThumbnailStatus::Ready);
    EXPECT_FALSE(thumbnail_status(cache, "/pictures/x.png", 96));
}

TEST(ThumbnailCacheStates, AWorkerWithoutAThreadStillReplies) {
    TaskService tasks([](std::function<void()>) -> Result<std::thread> { return make_error("no threads"); });
    ThumbnailCache cache = new_thumbnail_cache(tasks, RepaintHandle(), [](const ThumbnailJob&, const CancelToken&) { return std::nullopt; });
    EXPECT_EQ(request_thumbnail(cache, file("a.png"), "png", 96), ThumbnailStatus::Pending);
    EXPECT_EQ(settled(cache, "a.png", 96), ThumbnailStatus::Failed);
    EXPECT_EQ(thumbnails_in_flight(cache), 0u);
}

// Past the budget, the pictures not asked for in this frame are forgotten, the least recently
// asked first, down to 7/8 of the budget; those in view stay; a forgotten one is made again when
// asked for.
TEST(ThumbnailCacheStates, PicturesOutOfViewAreReleasedOldestFirstBeyondTheBudget) {
    TaskService tasks;
    ThumbnailCache cache = new_thumbnail_cache(tasks, RepaintHandle(), [](const ThumbnailJob&, const CancelToken&) { return std::nullopt; });
    const std::size_t each = 1000 * thumbnail_memory_per_pixel_byte;
    cache.budget = 10 * each;
    const auto name = [](int i) { return "p" + std::to_string(i) + ".png"; };
    for (int i = 0; i < 20; ++i) {
        cache.reply_sender.send(ThumbnailReply{file(name(i)).str(), 96, RgbaImage{25, 10, std::vector<std::uint8_t>(1000, 7)}});
    }
    EXPECT_EQ(drain_thumbnail_replies(cache), 20u);
    EXPECT_EQ(cache.held_bytes, 20 * each);
    // Asked for in frames 1 to 20 in turn; the last five again in frame 21, which is in view.
    for (int i = 0; i < 20; ++i) mark_thumbnail_used(cache, thumbnail_key(file(name(i)).str(), 96), static_cast<std::uint64_t>(i + 1));
    for (int i = 15; i < 20; ++i) mark_thumbnail_used(cache, thumbnail_key(file(name(i)).str(), 96), 21);
    const std::vector<ThumbnailKey> released = release_thumbnails_beyond_budget(cache, 21);
    ASSERT_EQ(released.size(), 12u);
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(released[static_cast<std::size_t>(i)], thumbnail_key(file(name(i)).str(), 96));
        EXPECT_FALSE(thumbnail_status(cache, file(name(i)).str(), 96));
    }
    for (int i = 12; i < 20; ++i) EXPECT_EQ(thumbnail_status(cache, file(name(i)).str(), 96), ThumbnailStatus::Ready);
    EXPECT_EQ(cache.held_bytes, 8 * each);
    // Within the budget nothing more goes, whatever the frame.
    EXPECT_TRUE(release_thumbnails_beyond_budget(cache, 30).empty());
    // The first comes back into view: made again.
    EXPECT_EQ(request_thumbnail(cache, file(name(0)), "png", 96), ThumbnailStatus::Pending);
    EXPECT_EQ(thumbnail_status(cache, file(name(0)).str(), 96), ThumbnailStatus::Pending);
}

}  // namespace
}  // namespace quennel::test
