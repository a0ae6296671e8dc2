/*
 * Turns finished thumbnails into textures while the icon cells are drawn. Each call first releases
 * what the memory budget pushes out, then asks the cache for the picture, marks it as used and
 * looks for its texture, making one from the cached pixels when there is none yet. The cache and
 * the texture store are tied together only by keys built from the same path, size and version.
 */
#include "view/thumbnail_ui.h"

#include <imgui.h>

#include <chrono>
#include <string>

#include "platform/file_icons.h"
#include "view/extension_classes.h"

namespace quennel {

namespace {

// The frame that makes the textures the budget left over.
constexpr std::chrono::milliseconds budget_retry_delay{1};

}  // namespace

std::string thumbnail_texture_key(const PathString& path, int size, std::uint64_t version) {
    return "thumb-" + std::to_string(size) + "-" + std::to_string(version) + "-" + normalize_path(path);
}

ThumbnailTexture thumbnail_texture(ThumbnailCache& cache, PictureTextures& textures, const RepaintHandle& repaint, const LocalPath& path,
                                   std::string_view extension, int size, std::uint64_t version) {
    ThumbnailTexture out;
    // Frames count from 1 here, because 0 stands for "no frame" in the cache's fields.
    const auto now = static_cast<std::uint64_t>(ImGui::GetFrameCount()) + 1;
    for (const ThumbnailKey& released : release_thumbnails_beyond_budget(cache, now)) {
        textures.release(thumbnail_texture_key(released.path, released.size, released.version));
    }
    out.status = request_thumbnail(cache, path, extension, size, version);
    const ThumbnailKey cache_key = thumbnail_key(path.str(), size, version);
    // Comes after the request, which may just have created the entry to be marked.
    mark_thumbnail_used(cache, cache_key, now);
    if (out.status != ThumbnailStatus::Ready) return out;
    const std::string key = thumbnail_texture_key(path.str(), size, version);
    // Looked up before the pixels, which are gone from the cache once the texture exists.
    if ((out.texture = textures.find(key))) return out;
    const auto entry = cache.entries.find(cache_key);
    if (entry == cache.entries.end() || !entry->second.pixels) return out;
    // Asked before the pixels are taken: they are handed over only once, and after a refusal they
    // must still be there for the next frame.
    if (!textures.may_make(entry->second.pixels->rgba.size())) {
        repaint.after(budget_retry_delay);
        return out;
    }
    std::optional<RgbaImage> pixels = take_thumbnail_pixels(cache, cache_key);
    if (!pixels) return out;
    const Texture made = textures.make(key, IconPixels{pixels->width, pixels->height, std::move(pixels->rgba)});
    if (made.id != nullptr) out.texture = made;
    return out;
}

bool CachedThumbnails::is_previewable(std::string_view extension) const { return is_previewable_extension(extension); }

std::optional<Texture> CachedThumbnails::thumbnail(std::string_view path, std::string_view extension, int size_pixels, std::uint64_t version) {
    const std::optional<LocalPath> local = LocalPath::from_text(path);
    if (!local) return std::nullopt;
    return thumbnail_texture(cache_, textures_, repaint_, *local, extension, size_pixels, version).texture;
}

}  // namespace quennel
