// The thumbnail loader: small pictures of images, PDF documents, camera RAW photos, videos and
// office documents, made in the background, one per (file, version, size): a file's version is its
// size and modification time as its listing gives them, so a replaced file is made anew.
// Pictures are made in the "thumbnails" group of the task service (at most four at once); PDFs and
// RAW photos, which can be slow, in a group of their own ("document thumbnails", two at once), and
// videos and office documents, which run ffmpeg or read archives, in a third ("video and office
// thumbnails", two at once), so that pictures never wait behind either. Every decoder runs in a
// helper process (view/picture_decoders.h). The cache holds what the workers
// made; the drawing side turns a ready picture into a texture once and takes its pixels out of the
// cache then (view/thumbnail_ui.h). Their memory is bounded: past the budget, the pictures and
// textures not drawn in the current frame are released, the least recently drawn first, and made
// again when their cells come back into view.
//
// Index of this file:
// [SECTION] The cache
// [SECTION] Making one thumbnail
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/channel.h"
#include "core/path_text.h"
#include "core/task_service.h"
#include "platform/local_files.h"
#include "view/rgba_image.h"

namespace quennel {

class BoundedReads;
class PictureDecoders;

//-----------------------------------------------------------------------------
// [SECTION] The cache
//-----------------------------------------------------------------------------

inline constexpr std::size_t max_thumbnail_workers = 4;
inline constexpr std::size_t max_document_thumbnail_workers = 2;
inline constexpr std::size_t max_media_thumbnail_workers = 2;
// The memory the pictures and textures kept may take (a software renderer's textures are the
// program's own memory), and what one takes per byte of its pixels: measured with llvmpipe, about
// six times (textures in tiles, their smaller levels, the renderer's copies).
inline constexpr std::size_t thumbnail_memory_budget = 256u << 20;
inline constexpr std::size_t thumbnail_memory_per_pixel_byte = 6;

// What one worker is given: copies only.
struct ThumbnailJob {
    LocalPath path;
    std::string extension;  // lower case, without the dot, as the caller gave it
    int size = 0;           // the requested size in pixels, as requested
    std::uint64_t version = 0;
};

// What a worker sends back: the picture, or none when it could not be made.
struct ThumbnailReply {
    PathString path;
    int size = 0;
    std::optional<RgbaImage> image;
    std::uint64_t version = 0;
};

enum class ThumbnailStatus : std::uint8_t {
    Pending,  // a worker makes it
    Ready,    // made; its texture is made from it when it is first drawn
    Failed,   // no picture; never tried again this run
};

struct ThumbnailKey {
    PathString path;  // normalized
    int size = 0;
    std::uint64_t version = 0;  // file_version
    bool operator==(const ThumbnailKey&) const = default;
};
struct ThumbnailKeyHash {
    std::size_t operator()(const ThumbnailKey& key) const noexcept {
        return std::hash<std::string_view>{}(key.path) ^ (std::hash<int>{}(key.size) * 0x9E3779B97F4A7C15ull) ^
               (std::hash<std::uint64_t>{}(key.version) * 0xC2B2AE3D27D4EB4Full);
    }
};

// The version of a file by its size and modification time (from its listing): 0 for neither.
std::uint64_t file_version(std::uint64_t size, std::optional<std::int64_t> modified);

struct ThumbnailEntry {
    ThumbnailStatus status = ThumbnailStatus::Pending;
    std::optional<RgbaImage> pixels;  // Ready and not yet taken for its texture
    std::size_t bytes = 0;            // the memory of its pixels, then of its texture
    std::uint64_t last_use = 0;       // the frame that last asked for it (0: none)
};

// Makes the picture of a job; the real one is make_thumbnail, tests give their own.
using ThumbnailRenderer = std::function<std::optional<RgbaImage>(const ThumbnailJob& job, const CancelToken& cancel)>;

struct ThumbnailCache {
    Sender<ThumbnailReply> reply_sender;      // one copy per worker
    Receiver<ThumbnailReply> reply_receiver;  // read by drain_thumbnail_replies only
    std::unordered_map<ThumbnailKey, ThumbnailEntry, ThumbnailKeyHash> entries;
    TaskService* tasks = nullptr;               // none: nothing is ever made
    TaskGroup group;                            // pictures
    TaskGroup document_group;                   // PDFs and RAW photos
    TaskGroup media_group;                      // videos and office documents
    std::shared_ptr<PictureDecoders> decoders;  // the helpers the default renderer uses
    std::shared_ptr<BoundedReads> reads;        // how the default renderer opens files
    RepaintHandle repaint;                      // asked for once a reply waits
    ThumbnailRenderer renderer;
    std::uint64_t replies_taken = 0;
    std::size_t held_bytes = 0;  // the entries' bytes, against the budget
    std::size_t budget = thumbnail_memory_budget;
    std::uint64_t released_in = 0;  // the frame release_thumbnails_beyond_budget last looked in
};

// Without a renderer: every picture is decoded by helper processes of its own.
ThumbnailCache new_thumbnail_cache(TaskService& tasks, RepaintHandle repaint, ThumbnailRenderer renderer = {});
// Pictures decoded by those helpers (the quick view uses the same ones).
ThumbnailCache new_thumbnail_cache(TaskService& tasks, RepaintHandle repaint, std::shared_ptr<PictureDecoders> decoders);

ThumbnailKey thumbnail_key(const PathString& path, int size, std::uint64_t version = 0);

// The state of (path, version, size), starting a worker when the pair is unknown and its group has room.
// When it has none, Pending is returned and nothing is recorded: the caller asks again on a later
// frame. UI thread only; never decodes.
ThumbnailStatus request_thumbnail(ThumbnailCache& cache, const LocalPath& path, std::string_view extension, int size, std::uint64_t version = 0);

// The state without asking for anything; none when the pair is unknown.
std::optional<ThumbnailStatus> thumbnail_status(const ThumbnailCache& cache, const PathString& path, int size, std::uint64_t version = 0);

// Every reply waiting, stored under its key in place of what stood there (a reply that was
// never asked for too). Called once per logic pass; the number taken.
std::size_t drain_thumbnail_replies(ThumbnailCache& cache);

// The pixels of a Ready pair, handed over once (for its texture).
std::optional<RgbaImage> take_thumbnail_pixels(ThumbnailCache& cache, const ThumbnailKey& key);

// Records that frame `now` asks for the key (it is in view).
void mark_thumbnail_used(ThumbnailCache& cache, const ThumbnailKey& key, std::uint64_t now);

// Past the budget: forgets Ready entries not asked for in frame `now`, the least recently asked
// first, until their bytes are within 7/8 of the budget (a later request makes them again); looks
// once per frame. The keys forgotten, whose textures the caller releases.
std::vector<ThumbnailKey> release_thumbnails_beyond_budget(ThumbnailCache& cache, std::uint64_t now);

// Workers running now, of every group.
std::size_t thumbnails_in_flight(const ThumbnailCache& cache);

//-----------------------------------------------------------------------------
// [SECTION] Making one thumbnail
//-----------------------------------------------------------------------------

// The road by the extension: an image through the raster decoder at max(size, 1); a PDF's first
// page size pixels wide; a camera RAW photo within max(size, 1) on both sides; a video frame or a
// document's thumbnail at size. Nothing for other extensions and every failure. In this process.
std::optional<RgbaImage> make_thumbnail(const ThumbnailJob& job, const CancelToken& cancel);

// The same roads and sizes through the helper processes, each file opened through `reads` (none:
// on the worker's thread).
ThumbnailRenderer isolated_thumbnail_renderer(std::shared_ptr<PictureDecoders> decoders, std::shared_ptr<BoundedReads> reads = {});

// The body of one worker: the picture (an exception of the renderer counts as none), then exactly
// one reply. Sending fails quietly once the cache is gone.
void thumbnail_worker(const ThumbnailJob& job, const ThumbnailRenderer& renderer, const Sender<ThumbnailReply>& reply,
                      const CancelToken& cancel);

}  // namespace quennel
