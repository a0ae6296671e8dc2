// File-type icons of listing entries: a line icon and an emoji chosen by extension, the desktop
// theme's icon of the type as a cached texture, and the icon cell of the icon views, which picks a
// thumbnail of the file, the theme's icon or the line icon.
#pragma once

#include <imgui.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "ui/texture_factory.h"

namespace quennel {

class FileTypeIconLookup;

// The colour of the fallback type icons and emoji, in both themes.
inline constexpr ImU32 file_type_tint = IM_COL32(0x8A, 0x90, 0x9E, 0xFF);

// The line icon of an entry (is_parent, the ".." row, wins over is_dir); the extension is lower
// case without the dot and is compared exactly.
std::string_view file_type_icon_name(bool is_dir, bool is_parent, std::string_view extension);

struct FileTypeEmoji {
    std::string_view emoji;  // UTF-8, one character
    ImU32 colour = file_type_tint;
};
FileTypeEmoji file_type_emoji(bool is_dir, bool is_parent, std::string_view extension);

// Small icons (the details view) and large icons (the icon views) of the desktop theme, at these
// pixel sizes; the texture keeps the picture's own size.
inline constexpr int small_file_icon_pixels = 32;
inline constexpr int large_file_icon_pixels = 96;

// The cache of theme icons: one texture, or the record that the theme has none, per key; kept for
// the whole run and never asked twice. Textures are made through the factory and live as long as
// the GL context (the cache does not delete them).
class FileIconTextures {
public:
    // A null lookup means no desktop icon theme: every type falls back to the line icon.
    FileIconTextures(TextureFactory& factory, std::unique_ptr<FileTypeIconLookup> lookup);
    ~FileIconTextures();
    FileIconTextures(const FileIconTextures&) = delete;
    FileIconTextures& operator=(const FileIconTextures&) = delete;

    // "folder", "file.{extension in lower case}" or "file", followed by "@large" for a large icon.
    static std::string cache_key(bool is_dir, std::string_view extension, bool large);

    std::optional<Texture> get(bool is_dir, std::string_view extension, bool large);
    std::size_t size() const { return entries_.size(); }

private:
    TextureFactory& factory_;
    std::unique_ptr<FileTypeIconLookup> lookup_;
    std::map<std::string, std::optional<Texture>, std::less<>> entries_;
};

// The theme's icon of a folder or of files of the extension (as the entry gives it), or none.
std::optional<Texture> shell_file_type_icon(FileIconTextures& cache, bool is_dir, std::string_view extension, bool large);

// The size a picture of width x height pixels is shown at within max_width x max_height, its
// proportions kept (enlarged to fill the box only when `enlarge`), each side at least one pixel, so
// that the thinnest page still shows.
ImVec2 fitted_picture_size(int width, int height, float max_width, float max_height, bool enlarge);

// What the icon cell needs of the thumbnail loader.
class ThumbnailSource {
public:
    virtual ~ThumbnailSource() = default;
    // Whether the loader makes thumbnails for files of this (lower-case) extension.
    virtual bool is_previewable(std::string_view extension) const = 0;
    // The finished thumbnail of the file at size_pixels (the cell side in whole pixels), asking for it when it is not there yet;
    // none while it is pending or when it failed. Never waits. `version` tells the file's content apart
    // from what stood under its path before (its size and modification time).
    virtual std::optional<Texture> thumbnail(std::string_view path, std::string_view extension, int size_pixels, std::uint64_t version) = 0;
};

struct FileIconEntry {
    bool is_dir = false;
    bool is_parent = false;
    std::string_view extension;  // lower case, empty for folders and names without one
    std::string_view path;
    std::uint64_t version = 0;  // ThumbnailSource::thumbnail's
};

// Draws the picture of one icon-grid cell as an item of cell_size x cell_size points at the cursor,
// centred both ways: the thumbnail (when thumbnails are on and the type is previewable), else the
// large theme icon at 0.85 x cell size, else the line icon at 0.55 x cell size tinted file_type_tint.
// The ".." row always gets the line icon "corner-left-up". True when the thumbnail was drawn.
bool show_file_icon_cell(const FileIconEntry& entry, bool thumbnails, ThumbnailSource* loader, float cell_size, FileIconTextures& cache);

}  // namespace quennel
