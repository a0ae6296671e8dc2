// Thumbnails as textures: a ready picture of the thumbnail cache is made into a texture the first
// time it is drawn (within the frame's budget of the picture textures; the next frame makes the
// rest), and its pixels leave the cache then.
#pragma once

#include <optional>
#include <string_view>

#include "core/channel.h"
#include "platform/local_files.h"
#include "ui/file_type_icons.h"
#include "ui/picture_textures.h"
#include "view/thumbnail_cache.h"

namespace quennel {

struct ThumbnailTexture {
    ThumbnailStatus status = ThumbnailStatus::Pending;
    std::optional<Texture> texture;  // Ready and made
};

// request_thumbnail, then the texture of a Ready picture (made now when the budget allows; asks for
// a frame when it does not).
ThumbnailTexture thumbnail_texture(ThumbnailCache& cache, PictureTextures& textures, const RepaintHandle& repaint, const LocalPath& path,
                                   std::string_view extension, int size, std::uint64_t version = 0);

// The texture's key: "thumb-{size}-{version}-{path}".
std::string thumbnail_texture_key(const PathString& path, int size, std::uint64_t version = 0);

// The loader as the icon cells of the icon views ask it (paths of local files only).
class CachedThumbnails final : public ThumbnailSource {
public:
    CachedThumbnails(ThumbnailCache& cache, PictureTextures& textures, RepaintHandle repaint)
        : cache_(cache), textures_(textures), repaint_(std::move(repaint)) {}

    bool is_previewable(std::string_view extension) const override;
    std::optional<Texture> thumbnail(std::string_view path, std::string_view extension, int size_pixels, std::uint64_t version) override;

    ThumbnailCache& cache() { return cache_; }
    PictureTextures& textures() { return textures_; }
    const RepaintHandle& repaint() const { return repaint_; }

private:
    ThumbnailCache& cache_;
    PictureTextures& textures_;
    RepaintHandle repaint_;
};

}  // namespace quennel
