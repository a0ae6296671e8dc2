// Index of this file:
// [SECTION] The cache
// [SECTION] Making one thumbnail
#include "view/thumbnail_cache.h"

#include <algorithm>
#include <memory>

#include "view/bounded_reads.h"
#include "view/extension_classes.h"
#include "view/isolated_pictures.h"
#include "view/pdf_rendering.h"
#include "view/picture_decoding.h"
#include "view/raw_decoding.h"
#include "view/shell_thumbnails.h"

namespace quennel {

//-----------------------------------------------------------------------------
// [SECTION] The cache
//-----------------------------------------------------------------------------

namespace {

// A decode stuck on a dead mount does not hold the program's exit for long.
constexpr std::chrono::milliseconds worker_shutdown_wait{2000};

}  // namespace

// Two overloads share the work: this one fills in the channel, the groups and the callbacks, the
// one below supplies the decoders and the renderer. The cache keeps a bare pointer to `tasks`, so
// the service has to outlive every request made through the cache.
ThumbnailCache new_thumbnail_cache(TaskService& tasks, RepaintHandle repaint, ThumbnailRenderer renderer) {
    // The shared_ptr argument selects the other overload, which calls back here with a renderer
    // that is not empty, so the detour ends after one round.
    if (!renderer) return new_thumbnail_cache(tasks, std::move(repaint), std::make_shared<PictureDecoders>());
    ThumbnailCache cache;
    Channel<ThumbnailReply> channel = make_channel<ThumbnailReply>();
    cache.reply_sender = std::move(channel.sender);
    cache.reply_receiver = std::move(channel.receiver);
    cache.tasks = &tasks;
    cache.group = tasks.group("thumbnails", max_thumbnail_workers);
    cache.document_group = tasks.group("document thumbnails", max_document_thumbnail_workers);
    cache.media_group = tasks.group("video and office thumbnails", max_media_thumbnail_workers);
    cache.repaint = std::move(repaint);
    cache.renderer = std::move(renderer);
    return cache;
}

ThumbnailCache new_thumbnail_cache(TaskService& tasks, RepaintHandle repaint, std::shared_ptr<PictureDecoders> decoders) {
    auto reads = std::make_shared<BoundedReads>(tasks);
    // The renderer gets its copies of both pointers before they are moved into the cache below.
    // Moving them first would leave it with null ones.
    ThumbnailCache cache = new_thumbnail_cache(tasks, std::move(repaint), isolated_thumbnail_renderer(decoders, reads));
    cache.decoders = std::move(decoders);
    cache.reads = std::move(reads);
    return cache;
}

// The arithmetic is unsigned, so large sizes and negative times wrap around instead of
// overflowing.
std::uint64_t file_version(std::uint64_t size, std::optional<std::int64_t> modified) {
    if (size == 0 && !modified) return 0;
    const std::uint64_t time = modified ? static_cast<std::uint64_t>(*modified) : 0;
    // The last term tells a modification time of 0 from no time at all: for size 5 both give the
    // same mixed value, and only the lowest bit differs.
    return (size * 0x9E3779B97F4A7C15ull) ^ (time + 0x632BE59BD9B4E019ull + (size << 6) + (size >> 2)) ^ (modified ? 1 : 0);
}

ThumbnailKey thumbnail_key(const PathString& path, int size, std::uint64_t version) { return ThumbnailKey{normalize_path(path), size, version}; }

ThumbnailStatus request_thumbnail(ThumbnailCache& cache, const LocalPath& path, std::string_view extension, int size, std::uint64_t version) {
    ThumbnailKey key = thumbnail_key(path.str(), size, version);
    // A known entry answers at once, Failed included. A changed file has another version and so
    // another key, which is how it gets a fresh try.
    if (auto it = cache.entries.find(key); it != cache.entries.end()) return it->second.status;
    if (cache.tasks == nullptr) return ThumbnailStatus::Failed;
    const PictureRoad road = picture_road(extension);
    // An extension without a road of its own falls to the picture group as well.
    const TaskGroup group = road == PictureRoad::Pdf || road == PictureRoad::Raw        ? cache.document_group
                            : road == PictureRoad::Video || road == PictureRoad::Office ? cache.media_group
                                                                                        : cache.group;
    // This test stands before the entry is recorded: a Pending entry without a worker would be
    // found by the lookup above on every later frame and never be answered.
    if (!cache.tasks->has_room(group)) return ThumbnailStatus::Pending;
    // Recorded before the start, so that the next frame finds it Pending and does not start a
    // second worker for the same picture.
    cache.entries.emplace(key, ThumbnailEntry{});

    ThumbnailJob job{path, std::string(extension), size, version};
    TaskStart start;
    start.name = "thumbnail";
    start.group = group;
    start.shutdown_wait = worker_shutdown_wait;
    // The body holds copies of the job, the renderer and the sender and no reference to the cache,
    // which may be moved or gone while the worker still runs.
    start.body = [job, renderer = cache.renderer, sender = cache.reply_sender](TaskContext& task) {
        thumbnail_worker(job, renderer, sender, task.cancel_token());
    };
    // Once the slot is free: the frame it brings takes the reply in and may start the next worker.
    start.ended = [repaint = cache.repaint] { repaint.now(); };
    // A task that never starts never runs its body, so the empty reply is sent from here. The
    // drain turns it into Failed; without it the entry would stay Pending.
    start.not_started = [sender = cache.reply_sender, path = path.str(), size, version, repaint = cache.repaint](const Error&) {
        if (sender.send(ThumbnailReply{path, size, std::nullopt, version})) repaint.now();
    };
    cache.tasks->start(std::move(start));
    return ThumbnailStatus::Pending;
}

std::optional<ThumbnailStatus> thumbnail_status(const ThumbnailCache& cache, const PathString& path, int size, std::uint64_t version) {
    const auto it = cache.entries.find(thumbnail_key(path, size, version));
    if (it == cache.entries.end()) return std::nullopt;
    return it->second.status;
}

std::size_t drain_thumbnail_replies(ThumbnailCache& cache) {
    std::size_t taken = 0;
    while (std::optional<ThumbnailReply> reply = cache.reply_receiver.try_recv()) {
        ThumbnailEntry entry;
        entry.status = reply->image ? ThumbnailStatus::Ready : ThumbnailStatus::Failed;
        // Worked out before the picture is moved on the next line. Pixels of 65,536 bytes count as
        // 393,216, six times as much.
        entry.bytes = reply->image ? reply->image->rgba.size() * thumbnail_memory_per_pixel_byte : 0;
        entry.pixels = std::move(reply->image);
        ThumbnailKey key = thumbnail_key(reply->path, reply->size, reply->version);
        if (const auto it = cache.entries.find(key); it != cache.entries.end()) {
            // The new entry starts with a last use of 0, which would put it first in line for
            // release, so the old frame number is carried over.
            entry.last_use = it->second.last_use;
            // What the old entry counted leaves the total before the new bytes enter it, so a
            // second reply for one key is not counted twice.
            cache.held_bytes -= it->second.bytes;
        }
        cache.held_bytes += entry.bytes;
        cache.entries.insert_or_assign(std::move(key), std::move(entry));
        ++taken;
    }
    cache.replies_taken += taken;
    return taken;
}

std::optional<RgbaImage> take_thumbnail_pixels(ThumbnailCache& cache, const ThumbnailKey& key) {
    const auto it = cache.entries.find(key);
    if (it == cache.entries.end() || it->second.status != ThumbnailStatus::Ready || !it->second.pixels) return std::nullopt;
    std::optional<RgbaImage> pixels = std::move(it->second.pixels);
    // A moved-from optional still holds a value, so without the reset a second call would hand out
    // an emptied picture. Status and bytes stay: the bytes now stand for the texture.
    it->second.pixels.reset();
    return pixels;
}

void mark_thumbnail_used(ThumbnailCache& cache, const ThumbnailKey& key, std::uint64_t now) {
    // An unknown key is ignored, as after a request that found no room and recorded nothing.
    if (const auto it = cache.entries.find(key); it != cache.entries.end()) it->second.last_use = now;
}

std::vector<ThumbnailKey> release_thumbnails_beyond_budget(ThumbnailCache& cache, std::uint64_t now) {
    std::vector<ThumbnailKey> released;
    // The frame is noted only when the budget is exceeded, and the later calls of that frame then
    // return here without walking the entries again.
    if (cache.held_bytes <= cache.budget || cache.released_in == now) return released;
    cache.released_in = now;
    std::vector<std::pair<std::uint64_t, const ThumbnailKey*>> candidates;
    for (const auto& [key, entry] : cache.entries) {
        // Pending and Failed entries hold no bytes, so releasing them would free nothing;
        // forgetting a Pending one would also let a second worker start for it.
        if (entry.bytes > 0 && entry.last_use < now) candidates.emplace_back(entry.last_use, &key);
    }
    std::sort(candidates.begin(), candidates.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    // Stopping below the budget leaves room for new pictures before the next release: 256 MiB
    // gives a target of 224 MiB.
    const std::size_t target = cache.budget / 8 * 7;
    std::size_t held = cache.held_bytes;
    for (const auto& [last_use, key] : candidates) {
        if (held <= target) break;
        held -= cache.entries.find(*key)->second.bytes;
        // The key is copied, since the candidates point into the map and the loop below erases
        // those very entries.
        released.push_back(*key);
    }
    for (const ThumbnailKey& key : released) {
        const auto it = cache.entries.find(key);
        cache.held_bytes -= it->second.bytes;
        cache.entries.erase(it);
    }
    return released;
}

std::size_t thumbnails_in_flight(const ThumbnailCache& cache) {
    return cache.tasks ? cache.tasks->running(cache.group) + cache.tasks->running(cache.document_group) + cache.tasks->running(cache.media_group)
                       : 0;
}

//-----------------------------------------------------------------------------
// [SECTION] Making one thumbnail
//-----------------------------------------------------------------------------

std::optional<RgbaImage> make_thumbnail(const ThumbnailJob& job, const CancelToken& cancel) {
    // Only the raster and RAW roads use the raised side; the other two get the size as requested.
    const int side = std::max(job.size, 1);
    switch (picture_road(job.extension)) {
        case PictureRoad::Image: {
            const std::optional<PictureFormat> format = picture_format_of(job.extension);
            if (!format) return std::nullopt;
            return decode_picture_file(job.path, *format, PictureBox{side, thumbnail_max_source_pixels});
        }
        case PictureRoad::Pdf: return render_pdf_first_page(job.path, job.size);
        case PictureRoad::Raw: return render_raw_isolated(job.path, static_cast<unsigned>(side), static_cast<unsigned>(side));
        case PictureRoad::Video:
        case PictureRoad::Office: return render_shell_thumbnail_isolated(job.path, job.size, cancel);
        case PictureRoad::None: return std::nullopt;
    }
    return std::nullopt;
}

ThumbnailRenderer isolated_thumbnail_renderer(std::shared_ptr<PictureDecoders> decoders, std::shared_ptr<BoundedReads> reads) {
    // The closure shares ownership of the helpers, so they live as long as any copy of the
    // renderer, those held by running workers included. `decoders` must not be null, while `reads`
    // may be.
    return [decoders = std::move(decoders), reads = std::move(reads)](const ThumbnailJob& job, const CancelToken& cancel) {
        const int side = std::max(job.size, 1);
        const PictureSizes sizes{side, thumbnail_max_source_pixels, job.size, job.size};
        return isolated_picture(*decoders, job.path, job.extension, sizes, cancel, reads.get());
    };
}

void thumbnail_worker(const ThumbnailJob& job, const ThumbnailRenderer& renderer, const Sender<ThumbnailReply>& reply,
                      const CancelToken& cancel) {
    std::optional<RgbaImage> image;
    try {
        // Whatever the renderer throws ends in the handler below, so the reply is still sent and
        // the entry does not stay Pending.
        image = renderer(job, cancel);
    } catch (...) {
        image.reset();
    }
    // An invalid picture is dropped here, so that the drain records Failed and not a Ready entry
    // nobody can draw.
    if (image && !image->valid()) image.reset();
    end_picture_decoding_on_thread();
    // Path, size and version go back unchanged, because the drain rebuilds from them the key the
    // request was recorded under.
    reply.send(ThumbnailReply{job.path.str(), job.size, std::move(image), job.version});
}

}  // namespace quennel
