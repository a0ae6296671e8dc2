// File-type icons from the desktop's icon theme, as the freedesktop specifications define them:
// the MIME type of an extension from the shared MIME database's glob list, the icon names of that
// type, and the PNG file of the nearest size in the user's icon theme, the themes it inherits and
// "hicolor". Only PNG icons are loaded (scalable SVG icons are skipped). GUI-free: the result is
// RGBA pixels; making a texture of them is the caller's business.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quennel {

// Pixels of one icon: width x height, 4 bytes per pixel (red, green, blue, straight alpha), rows
// top first.
struct IconPixels {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;
};

// Where the lookup searches.
struct IconThemeSearch {
    std::vector<std::string> data_dirs;    // holding mime/ (globs2, icons, generic-icons), most important first
    std::vector<std::string> icon_dirs;    // holding the theme folders, most important first
    std::vector<std::string> pixmap_dirs;  // icons outside any theme, looked at last
    std::string theme;                     // the user's icon theme

    // From the environment: $XDG_DATA_HOME (or ~/.local/share) then $XDG_DATA_DIRS (or
    // /usr/local/share:/usr/share); icon folders ~/.icons then {data dir}/icons; /usr/share/pixmaps;
    // the theme named by gtk-icon-theme-name in $XDG_CONFIG_HOME/gtk-3.0 (or gtk-4.0)/settings.ini,
    // else "Adwaita".
    static IconThemeSearch from_environment();
};

// A theme name usable as a folder name: not empty, no "/", not "." or "..", no control character.
bool is_valid_theme_name(std::string_view name);

class FileTypeIconLookup {
public:
    explicit FileTypeIconLookup(IconThemeSearch search = IconThemeSearch::from_environment());
    ~FileTypeIconLookup();
    FileTypeIconLookup(const FileTypeIconLookup&) = delete;
    FileTypeIconLookup& operator=(const FileTypeIconLookup&) = delete;

    // The icon of a folder (is_dir) or of files with the extension (as given, without the dot; empty
    // for none), at the size nearest to size_pixels; none when the theme has no PNG icon for it.
    std::optional<IconPixels> file_type_icon(bool is_dir, std::string_view extension, int size_pixels);

    // The steps, for callers and tests.
    // MIME type of files with the extension: the best "*.ext" glob (case-insensitive unless the glob
    // is marked case-sensitive); "application/octet-stream" when none matches or there is none.
    std::string mime_type_for_extension(std::string_view extension);
    // Icon names to try, in order: "folder", "inode-directory" for a folder; else the database's icon
    // for the type, the type with "/" replaced by "-", and its generic icon.
    std::vector<std::string> icon_names(bool is_dir, std::string_view mime_type);
    // The PNG file for the first of the names found in the theme chain (nearest size), else in the
    // pixmap folders.
    std::optional<std::string> find_icon_file(const std::vector<std::string>& names, int size_pixels);
    // The theme chain: the user's theme, the themes it inherits (depth first), then "hicolor".
    std::vector<std::string> theme_chain();

private:
    struct Theme;
    struct Database;

    const Database& database();
    const Theme* theme(const std::string& name);
    std::optional<std::string> lookup_in_theme(const Theme& theme, const std::string& name, int size_pixels) const;

    IconThemeSearch search_;
    std::unique_ptr<Database> database_;
    std::map<std::string, std::unique_ptr<Theme>> themes_;  // a null entry: no such theme
    std::optional<std::vector<std::string>> chain_;
};

// Decodes a PNG file into RGBA pixels; none when it cannot be read or is not a sane icon size.
std::optional<IconPixels> load_png_icon(const std::string& path);

}  // namespace quennel
