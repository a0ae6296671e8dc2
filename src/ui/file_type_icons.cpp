/*
 * Chooses and draws the picture of a file by its type. Two functions map an extension to a line
 * icon name or an emoji through shared extension lists, while FileIconTextures asks the desktop
 * theme once per key and remembers the answer, a refusal included. show_file_icon_cell joins them:
 * it tries the thumbnail, then the cached theme icon, then the line icon, and stops at the first
 * it gets. It runs again on each frame that shows the cell, so a thumbnail that is still pending
 * simply replaces the icon later.
 */
#include "ui/file_type_icons.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <initializer_list>

#include "core/unicode_text.h"
#include "platform/file_icons.h"
#include "ui/appearance.h"
#include "ui/lucide.h"

namespace quennel {

namespace {

template <std::size_t N>
bool one_of(std::string_view extension, const std::array<std::string_view, N>& list) {
    return std::find(list.begin(), list.end(), extension) != list.end();
}
// Takes the short lists written in place: a braced list cannot be deduced as a std::array, so the
// template above does not accept it.
bool one_of(std::string_view extension, std::initializer_list<std::string_view> list) {
    return std::find(list.begin(), list.end(), extension) != list.end();
}

// These lists serve both the line icons and the emoji, so a change here alters both. Entries must
// be lower case without a dot, as the comparison is exact.
constexpr std::array<std::string_view, 8> archive_extensions = {"7z", "gz", "xz", "zip", "rar", "tar", "bz2", "cab"};
constexpr std::array<std::string_view, 10> image_extensions = {"png", "jpg", "gif", "bmp", "svg", "ico", "tif", "jpeg", "webp", "tiff"};
constexpr std::array<std::string_view, 6> audio_extensions = {"mp3", "wav", "ogg", "m4a", "aac", "flac"};
constexpr std::array<std::string_view, 6> video_extensions = {"mp4", "mkv", "avi", "mov", "wmv", "webm"};
constexpr std::array<std::string_view, 3> system_extensions = {"lnk", "sys", "dll"};

ImVec2 add(ImVec2 a, ImVec2 b) { return ImVec2(a.x + b.x, a.y + b.y); }

}  // namespace

ImVec2 fitted_picture_size(int width, int height, float max_width, float max_height, bool enlarge) {
    // A side of zero or less counts as 1, which keeps the divisions below defined.
    const float w = static_cast<float>(std::max(width, 1));
    const float h = static_cast<float>(std::max(height, 1));
    // The tighter side decides: 400 x 100 in a 96 x 96 box gives min(0.24, 0.96) = 0.24, so 96 x
    // 24. A 16 x 16 picture has scale 6 and stays 16 x 16 unless enlarging is allowed.
    float scale = std::min(max_width / w, max_height / h);
    if (!enlarge) scale = std::min(scale, 1.0f);
    // 1000 x 2 in the same box would be 0.192 high; it is raised to 1, at a small cost in
    // proportion.
    return ImVec2(std::max(w * scale, 1.0f), std::max(h * scale, 1.0f));
}

namespace {

// Draws a texture at its own aspect ratio, fitted in a square of side pixels centred on centre.
void draw_fitted(ImDrawList* draw_list, const Texture& texture, ImVec2 centre, float side) {
    if (texture.id == nullptr || texture.width < 1 || texture.height < 1) return;
    const ImVec2 size = fitted_picture_size(texture.width, texture.height, side, side, true);
    // The corner is rounded down to a whole pixel, so that the picture does not start between two
    // pixels and blur.
    const ImVec2 min(std::floor(centre.x - size.x * 0.5f), std::floor(centre.y - size.y * 0.5f));
    draw_list->AddImage(texture.id, min, add(min, size));
}

}  // namespace

std::string_view file_type_icon_name(bool is_dir, bool is_parent, std::string_view extension) {
    if (is_parent) return "corner-left-up";
    if (is_dir) return "folder";
    if (one_of(extension, archive_extensions)) return "file-archive";
    if (one_of(extension, {"exe", "msi"})) return "file-cog";
    if (one_of(extension, {"sh", "bat", "cmd", "ps1"})) return "terminal";
    if (one_of(extension, image_extensions)) return "image";
    if (one_of(extension, audio_extensions)) return "music";
    if (one_of(extension, video_extensions)) return "film";
    if (one_of(extension, system_extensions)) return "file-lock";
    return "file-text";
}

// Follows the order of file_type_icon_name but groups differently: programs and scripts share one
// picture, and PDF, text, table and slide documents have their own. The font sets bake these
// characters up front from the ranges in fonts.cpp; one outside them is merged only by a later
// build, after it was first measured or drawn.
FileTypeEmoji file_type_emoji(bool is_dir, bool is_parent, std::string_view extension) {
    if (is_parent) return {"\u2B06"};
    if (is_dir) return {"\U0001F4C1"};
    if (one_of(extension, archive_extensions)) return {"\U0001F4E6"};
    if (one_of(extension, {"sh", "exe", "msi", "bat", "cmd", "ps1"})) return {"\u2699"};
    if (one_of(extension, image_extensions)) return {"\U0001F5BC"};
    if (one_of(extension, audio_extensions)) return {"\U0001F3B5"};
    if (one_of(extension, video_extensions)) return {"\U0001F3AC"};
    if (extension == "pdf") return {"\U0001F4D5"};
    if (one_of(extension, {"doc", "odt", "rtf", "docx"})) return {"\U0001F4D8"};
    if (one_of(extension, {"xls", "ods", "csv", "xlsx"})) return {"\U0001F4D7"};
    if (one_of(extension, {"ppt", "odp", "pptx"})) return {"\U0001F4D9"};
    if (one_of(extension, system_extensions)) return {"\U0001F512"};
    return {"\U0001F4C4"};
}

FileIconTextures::FileIconTextures(TextureFactory& factory, std::unique_ptr<FileTypeIconLookup> lookup)
    : factory_(factory), lookup_(std::move(lookup)) {}

// Defined here because the header only declares FileTypeIconLookup, and destroying the unique_ptr
// needs the complete type.
FileIconTextures::~FileIconTextures() = default;

std::string FileIconTextures::cache_key(bool is_dir, std::string_view extension, bool large) {
    // The extension is ignored for folders. "PDF" and "pdf" share "file.pdf", and the "file."
    // prefix keeps files with the extension "folder" apart from real folders.
    std::string key = is_dir ? "folder" : extension.empty() ? "file" : "file." + ascii_lower(extension);
    if (large) key += "@large";
    return key;
}

std::optional<Texture> FileIconTextures::get(bool is_dir, std::string_view extension, bool large) {
    std::string key = cache_key(is_dir, extension, large);
    // A hit may hold an empty optional: the type is known to have no icon, and the theme is not
    // asked again.
    if (auto it = entries_.find(key); it != entries_.end()) return it->second;
    std::optional<Texture> texture;
    if (lookup_) {
        const int size = large ? large_file_icon_pixels : small_file_icon_pixels;
        if (auto pixels = lookup_->file_type_icon(is_dir, is_dir ? std::string_view() : extension, size)) {
            Texture made = factory_.create_texture(*pixels);
            // A texture that could not be made is recorded like a missing icon, so it is not tried
            // again either.
            if (made.id != nullptr) texture = made;
        }
    }
    entries_.emplace(std::move(key), texture);
    return texture;
}

std::optional<Texture> shell_file_type_icon(FileIconTextures& cache, bool is_dir, std::string_view extension, bool large) {
    return cache.get(is_dir, extension, large);
}

bool show_file_icon_cell(const FileIconEntry& entry, bool thumbnails, ThumbnailSource* loader, float cell_size, FileIconTextures& cache) {
    const float side = px(cell_size);
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    // The cell takes its room before anything is drawn, so the grid keeps its layout whichever
    // picture is used. The position was read first, because this moves the cursor.
    ImGui::Dummy(ImVec2(side, side));
    // A cell scrolled out of view stops here and asks for neither a thumbnail nor a theme icon.
    if (!ImGui::IsItemVisible()) return false;
    ImDrawList* draw_list = ImGui::GetWindowDrawList();
    const ImVec2 centre(pos.x + side * 0.5f, pos.y + side * 0.5f);

    if (!entry.is_parent) {
        if (!entry.is_dir && thumbnails && loader != nullptr && loader->is_previewable(entry.extension)) {
            // No result means pending or failed; the code then falls through to the theme icon.
            // The size asked for is the cell side cut to whole pixels, 80.5 becoming 80.
            if (auto thumbnail = loader->thumbnail(entry.path, entry.extension, static_cast<int>(side), entry.version)) {
                draw_fitted(draw_list, *thumbnail, centre, side);
                return true;
            }
        }
        if (auto icon = shell_file_type_icon(cache, entry.is_dir, entry.extension, true)) {
            draw_fitted(draw_list, *icon, centre, side * 0.85f);
            return false;
        }
    }
    // Reached by the parent row and by types without a theme icon. It passes the unscaled
    // cell_size, unlike the pictures above, which are fitted to side in pixels.
    const LucideImage image =
        lucide_icon(file_type_icon_name(entry.is_dir, entry.is_parent, entry.extension), file_type_tint, cell_size * 0.55f);
    draw_lucide_image(draw_list, ImVec2(centre.x - image.size * 0.5f, centre.y - image.size * 0.5f), image);
    return false;
}

}  // namespace quennel
