// The hover preview's tooltip content: the file's name, its picture, text lines or a notice, then
// its size and date.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "core/format.h"
#include "platform/local_files.h"
#include "ui/appearance.h"
#include "ui/picture_textures.h"
#include "view/preview_content.h"
#include "view/thumbnail_cache.h"

namespace quennel {

// What the tooltip shows of the entry.
struct PreviewEntry {
    std::string_view name;
    std::string_view extension;  // lower case, without the dot
    std::uint64_t size = 0;
    std::optional<FileTime> modified;
    bool is_dir = false;
    bool is_link = false;  // its size is the link's own: the one shown is its target's
};

// Everything the tooltip uses besides the entry: the preview cache, the thumbnail loader and its
// textures (the loader absent: no pictures).
struct PreviewSources {
    HoverPreviewCache& previews;
    ThumbnailCache* thumbnails = nullptr;
    PictureTextures* textures = nullptr;
    RepaintHandle repaint;
};

// Content width 340; the name and a separator; the picture (asked at 420 pixels, fitted within
// 300 x 240), the text or the notice; then, unless the entry is a folder, its size and
// "  -  {date}" when it has a modification time. local: the entry's local path, none in a remote
// or archive tab.
void show_hover_preview(PreviewSources& sources, const PreviewEntry& entry, const PathString& path, const std::optional<LocalPath>& local,
                        const ThemePalette& palette);

// A spinner and "Loading...", in one row.
void show_preview_loading(const ThemePalette& palette);

}  // namespace quennel
