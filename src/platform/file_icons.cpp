/*
 * Finds the picture for a file type: an extension leads to a MIME type, that to a list of icon
 * names, those to a PNG file, and the file to RGBA pixels. file_type_icon runs the whole path;
 * IconThemeSearch supplies the folders and the theme name it works from. The MIME database, each
 * theme and the theme chain are read on first use and then kept in the lookup object, so later
 * calls touch the disk just to probe and load icons. The methods that fill these caches take no
 * lock, so calls on one object must not overlap.
 */
#include "platform/file_icons.h"

#include <stb_image.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>

#include <sys/stat.h>

#include "core/unicode_text.h"

namespace quennel {

namespace {

constexpr std::size_t max_text_file = 4u << 20;  // index.theme, globs2, ... are far smaller
// Bounds each side, so a decoded icon takes at most 1024 * 1024 * 4 bytes, which is 4 MiB.
constexpr int max_icon_side = 1024;
// What the lines of the theme and MIME files are trimmed of.
constexpr std::string_view blanks = " \t\r";

// Gives nothing for a file that cannot be opened or exceeds the limit, but an empty string for an
// empty file. The size is checked after each block, so a huge file is abandoned early.
std::optional<std::string> read_small_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string text;
    char buffer[65536];
    // The last, short read fails yet still delivers bytes, which gcount reveals: 70000 bytes
    // arrive as 65536 and then 4464. Testing the read alone would lose that tail.
    while (in.read(buffer, sizeof(buffer)) || in.gcount() > 0) {
        text.append(buffer, static_cast<std::size_t>(in.gcount()));
        if (text.size() > max_text_file) return std::nullopt;
    }
    return text;
}

// stat follows symbolic links, so a link to a regular file passes and a dangling one does not.
bool is_regular_file(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool is_directory(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A variable that is set but empty counts as unset.
std::string env_or(const char* name, const std::string& fallback) {
    const char* value = std::getenv(name);
    return value && *value ? std::string(value) : fallback;
}

// Empty parts are kept: "a::b" split at ':' gives "a", "" and "b", and an empty text gives one
// empty part. Callers drop the empty ones themselves.
std::vector<std::string> split(std::string_view text, char separator) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find(separator, start), text.size());
        parts.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

// Key files (index.theme, settings.ini): sections of key=value lines.
using KeyFile = std::map<std::string, std::map<std::string, std::string>>;

// Repeated sections merge and the last value of a repeated key wins. Keys before the first header
// land in the section with the empty name, and lines without '=' are ignored.
KeyFile parse_key_file(std::string_view text) {
    KeyFile file;
    std::string section;
    for (const std::string& raw : split(text, '\n')) {
        const std::string_view line = trim_ascii(raw, blanks);
        if (line.empty() || line.front() == '#' || line.front() == ';') continue;
        if (line.front() == '[') {
            const std::size_t close = line.find(']');
            // For "[Settings]" the bracket closes at index 9, so 8 characters are taken from index
            // 1. Without a closing bracket the rest of the line is the name.
            section = std::string(line.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
            continue;
        }
        const std::size_t eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        file[section][std::string(trim_ascii(line.substr(0, eq), blanks))] = std::string(trim_ascii(line.substr(eq + 1), blanks));
    }
    return file;
}

// Digits are read up to the first other character, so "48px" gives 48; a missing key or a value
// with no leading number gives nothing.
std::optional<int> parse_int(const std::map<std::string, std::string>& keys, const char* key) {
    const auto it = keys.find(key);
    if (it == keys.end()) return std::nullopt;
    char* end = nullptr;
    const long value = std::strtol(it->second.c_str(), &end, 10);
    // The range keeps the later sums and differences of sizes and thresholds far from int
    // overflow; strtol's clamped result for a huge number falls outside it too.
    if (end == it->second.c_str() || value < 0 || value > 100000) return std::nullopt;
    return static_cast<int>(value);
}

// The gtk-3.0 settings win over gtk-4.0; a file that is missing or holds no usable name passes the
// question on to the next. An empty result leaves the default to the caller.
std::string theme_from_gtk_settings() {
    const std::string home = env_or("HOME", "");
    const std::string config = env_or("XDG_CONFIG_HOME", home.empty() ? "" : home + "/.config");
    if (config.empty()) return {};
    for (const char* version : {"gtk-3.0", "gtk-4.0"}) {
        const auto text = read_small_file(config + "/" + version + "/settings.ini");
        if (!text) continue;
        const KeyFile file = parse_key_file(*text);
        const auto section = file.find("Settings");
        if (section == file.end()) continue;
        const auto it = section->second.find("gtk-icon-theme-name");
        if (it == section->second.end()) continue;
        std::string name = it->second;
        // Strips one surrounding pair of quotes. The length test keeps a lone quote from counting
        // as both ends.
        if (name.size() >= 2 && name.front() == '"' && name.back() == '"') name = name.substr(1, name.size() - 2);
        if (is_valid_theme_name(name)) return name;
    }
    return {};
}

}  // namespace

// A theme name becomes one folder below each icon folder, so separators and the dot names are
// refused to keep the path from leaving it.
bool is_valid_theme_name(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    // Read as unsigned so that UTF-8 bytes from 0x80 up pass; as signed chars they would be
    // negative and fall under the control character test.
    for (unsigned char c : name) {
        if (c == '/' || c < 0x20 || c == 0x7F) return false;
    }
    return true;
}

// The order of each list is its precedence, with the user's folders ahead of the system's. With
// HOME=/home/a and the other variables unset, icons are sought in /home/a/.icons,
// /home/a/.local/share/icons, /usr/local/share/icons and /usr/share/icons.
IconThemeSearch IconThemeSearch::from_environment() {
    IconThemeSearch search;
    const std::string home = env_or("HOME", "");
    const std::string data_home = env_or("XDG_DATA_HOME", home.empty() ? "" : home + "/.local/share");
    if (!data_home.empty()) search.data_dirs.push_back(data_home);
    for (const std::string& dir : split(env_or("XDG_DATA_DIRS", "/usr/local/share:/usr/share"), ':')) {
        // A relative entry would depend on the working directory, so it is skipped.
        if (!dir.empty() && dir.front() == '/') search.data_dirs.push_back(dir);
    }
    if (!home.empty()) search.icon_dirs.push_back(home + "/.icons");
    for (const std::string& dir : search.data_dirs) search.icon_dirs.push_back(dir + "/icons");
    search.pixmap_dirs.push_back("/usr/share/pixmaps");
    search.theme = theme_from_gtk_settings();
    if (search.theme.empty()) search.theme = "Adwaita";
    return search;
}

// One theme: its sub-folders with their sizes, the base folders that hold it, and its parents.
struct FileTypeIconLookup::Theme {
    enum class Kind : std::uint8_t { Fixed, Scalable, Threshold };
    struct Folder {
        std::string path;
        int size = 0;
        int min_size = 0;
        int max_size = 0;
        int threshold = 2;
        int scale = 1;
        Kind kind = Kind::Threshold;

        // Whether the folder's icons serve the wanted size as they are. A Threshold folder of size
        // 48 with threshold 2 takes 46 to 50.
        bool matches(int wanted) const {
            switch (kind) {
                case Kind::Fixed: return wanted == size;
                case Kind::Scalable: return min_size <= wanted && wanted <= max_size;
                case Kind::Threshold: return size - threshold <= wanted && wanted <= size + threshold;
            }
            return false;
        }
        // How far the wanted size lies outside the accepted range. For Threshold 48 with 2, a
        // wanted 40 gives 48 - 2 - 40 = 6 and a wanted 64 gives 64 - 48 - 2 = 14.
        int distance(int wanted) const {
            switch (kind) {
                case Kind::Fixed: return std::abs(size - wanted);
                case Kind::Scalable:
                    if (wanted < min_size) return min_size - wanted;
                    if (wanted > max_size) return wanted - max_size;
                    return 0;
                case Kind::Threshold:
                    if (wanted < size - threshold) return size - threshold - wanted;
                    if (wanted > size + threshold) return wanted - size - threshold;
                    return 0;
            }
            return INT_MAX;
        }
    };
    std::vector<std::string> bases;  // {icon dir}/{name} that exist
    std::vector<Folder> folders;
    std::vector<std::string> parents;
};

// The parts of the MIME database the lookup uses.
struct FileTypeIconLookup::Database {
    struct Glob {
        int weight = 0;
        std::string mime;
    };
    std::map<std::string, Glob> by_extension;                 // lower-cased extension
    std::map<std::string, Glob> by_extension_case_sensitive;  // exact extension
    std::map<std::string, std::string> icons;                 // MIME type -> icon name
    std::map<std::string, std::string> generic_icons;         // MIME type -> generic icon name
};

FileTypeIconLookup::FileTypeIconLookup(IconThemeSearch search) : search_(std::move(search)) {}
FileTypeIconLookup::~FileTypeIconLookup() = default;

// Reads the MIME files once. Files that cannot be read are skipped, and the result is kept even if
// it stays empty, so they are not tried again.
const FileTypeIconLookup::Database& FileTypeIconLookup::database() {
    if (database_) return *database_;
    database_ = std::make_unique<Database>();
    Database& db = *database_;
    // Folders later in the list are less important: read them first and let earlier ones override.
    for (auto dir = search_.data_dirs.rbegin(); dir != search_.data_dirs.rend(); ++dir) {
        if (const auto text = read_small_file(*dir + "/mime/globs2")) {
            for (const std::string& line : split(*text, '\n')) {
                if (line.empty() || line.front() == '#') continue;
                // The fields are weight, MIME type, pattern and optional flags:
                // "50:image/png:*.png" files image/png under "png" with weight 50.
                const std::vector<std::string> fields = split(line, ':');
                if (fields.size() < 3) continue;
                const int weight = std::atoi(fields[0].c_str());
                const std::string& mime = fields[1];
                const std::string& pattern = fields[2];
                const bool case_sensitive = fields.size() > 3 && fields[3].find("cs") != std::string::npos;
                // Only plain "*.ext" patterns name an extension.
                if (pattern.size() < 3 || pattern.compare(0, 2, "*.") != 0) continue;
                const std::string extension = pattern.substr(2);
                // What remains must be literal text, since the maps are searched by exact key.
                // "*.tar.gz" is kept as "tar.gz"; a pattern such as "*.[0-9]" is left out.
                if (extension.find_first_of("*?[") != std::string::npos) continue;
                auto& map = case_sensitive ? db.by_extension_case_sensitive : db.by_extension;
                const std::string key = case_sensitive ? extension : ascii_lower(extension);
                auto it = map.find(key);
                // With equal weights the later line wins, which lets a more important folder, read
                // later, override. A heavier entry from a less important folder still stays.
                if (it == map.end() || weight >= it->second.weight) map[key] = Database::Glob{weight, mime};
            }
        }
        // Both files hold "type:name" lines without weights, so a plain overwrite is enough for
        // the more important folder to win.
        for (auto [file, target] : {std::pair{"/mime/icons", &db.icons}, std::pair{"/mime/generic-icons", &db.generic_icons}}) {
            const auto text = read_small_file(*dir + file);
            if (!text) continue;
            for (const std::string& line : split(*text, '\n')) {
                const std::size_t colon = line.find(':');
                if (colon == std::string::npos || colon == 0 || colon + 1 >= line.size()) continue;
                (*target)[line.substr(0, colon)] = std::string(trim_ascii(std::string_view(line).substr(colon + 1), blanks));
            }
        }
    }
    return db;
}

// Expects the extension without its dot, as the map keys have none. The exact and the lower-cased
// spelling are both looked up and the heavier entry wins; on a tie the case-sensitive one stays,
// because the second must be strictly heavier.
std::string FileTypeIconLookup::mime_type_for_extension(std::string_view extension) {
    constexpr const char* unknown = "application/octet-stream";
    if (extension.empty()) return unknown;
    const Database& db = database();
    const Database::Glob* best = nullptr;
    if (auto it = db.by_extension_case_sensitive.find(std::string(extension)); it != db.by_extension_case_sensitive.end()) {
        best = &it->second;
    }
    if (auto it = db.by_extension.find(ascii_lower(extension)); it != db.by_extension.end()) {
        if (best == nullptr || it->second.weight > best->weight) best = &it->second;
    }
    return best ? best->mime : unknown;
}

// The names run from the most specific to the most general, and the search tries them in that
// order. Without entries in the icon maps, "image/png" gives "image-png" and then
// "image-x-generic".
std::vector<std::string> FileTypeIconLookup::icon_names(bool is_dir, std::string_view mime_type) {
    if (is_dir) return {"folder", "inode-directory"};
    const Database& db = database();
    const std::string mime(mime_type);
    std::vector<std::string> names;
    // Dropping repeats spares find_icon_file from probing the same paths twice.
    auto add = [&](const std::string& name) {
        if (!name.empty() && std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    };
    if (auto it = db.icons.find(mime); it != db.icons.end()) add(it->second);
    std::string dashed = mime;
    std::replace(dashed.begin(), dashed.end(), '/', '-');
    add(dashed);
    if (auto it = db.generic_icons.find(mime); it != db.generic_icons.end()) {
        add(it->second);
    } else {
        add(mime.substr(0, mime.find('/')) + "-x-generic");
    }
    return names;
}

// Loads a theme on first request and remembers failures as null, so an absent theme is searched
// for once. The pointer stays valid as the map grows, since each theme sits in its own allocation.
const FileTypeIconLookup::Theme* FileTypeIconLookup::theme(const std::string& name) {
    if (auto it = themes_.find(name); it != themes_.end()) return it->second.get();
    std::unique_ptr<Theme> result;
    if (is_valid_theme_name(name)) {
        auto found = std::make_unique<Theme>();
        std::optional<std::string> index;
        for (const std::string& dir : search_.icon_dirs) {
            const std::string base = dir + "/" + name;
            if (!is_directory(base)) continue;
            found->bases.push_back(base);
            // The first readable index describes the theme, but every folder of that name stays a
            // base. A user's folder can thus add icons to a system theme without an index of its
            // own.
            if (!index) index = read_small_file(base + "/index.theme");
        }
        if (index) {
            const KeyFile file = parse_key_file(*index);
            const auto header = file.find("Icon Theme");
            if (header != file.end()) {
                std::vector<std::string> folder_names;
                for (const char* key : {"Directories", "ScaledDirectories"}) {
                    if (auto it = header->second.find(key); it != header->second.end()) {
                        for (const std::string& folder : split(it->second, ',')) {
                            if (!folder.empty() && std::find(folder_names.begin(), folder_names.end(), folder) == folder_names.end()) {
                                folder_names.push_back(folder);
                            }
                        }
                    }
                }
                for (const std::string& folder_name : folder_names) {
                    // The name is joined to the base path, so one that could climb out of the
                    // theme is dropped.
                    if (folder_name.find("..") != std::string::npos || folder_name.front() == '/') continue;
                    const auto section = file.find(folder_name);
                    if (section == file.end()) continue;
                    const auto size = parse_int(section->second, "Size");
                    if (!size) continue;
                    Theme::Folder folder;
                    folder.path = folder_name;
                    folder.size = *size;
                    folder.scale = parse_int(section->second, "Scale").value_or(1);
                    // Missing limits fall back to the size itself: a Scalable folder with just
                    // Size=48 accepts exactly 48.
                    folder.min_size = parse_int(section->second, "MinSize").value_or(*size);
                    folder.max_size = parse_int(section->second, "MaxSize").value_or(*size);
                    folder.threshold = parse_int(section->second, "Threshold").value_or(2);
                    const auto type = section->second.find("Type");
                    if (type != section->second.end()) {
                        if (type->second == "Fixed") folder.kind = Theme::Kind::Fixed;
                        else if (type->second == "Scalable") folder.kind = Theme::Kind::Scalable;
                    }
                    found->folders.push_back(std::move(folder));
                }
                if (auto it = header->second.find("Inherits"); it != header->second.end()) {
                    for (const std::string& parent : split(it->second, ',')) {
                        const std::string p(trim_ascii(parent, blanks));
                        if (is_valid_theme_name(p)) found->parents.push_back(p);
                    }
                }
                result = std::move(found);
            }
        }
    }
    const Theme* raw = result.get();
    // Moving the owner leaves the theme where it is, so the pointer taken above remains good. A
    // null is stored as well, to mark the failure.
    themes_[name] = std::move(result);
    return raw;
}

// The order in which themes are searched, worked out once. If A inherits B and D, and B inherits
// C, the chain is A, B, C, D and then hicolor, provided all of them load.
std::vector<std::string> FileTypeIconLookup::theme_chain() {
    if (chain_) return *chain_;
    std::vector<std::string> chain;
    std::set<std::string> seen;
    // Depth-first through the parents; "hicolor" is always last.
    auto visit = [&](auto&& self, const std::string& name, int depth) -> void {
        // The set stops inheritance loops and repeats, and the depth limit bounds the recursion.
        // hicolor is passed over here so that a theme naming it as a parent cannot move it ahead
        // of others.
        if (depth > 16 || name == "hicolor" || !seen.insert(name).second) return;
        const Theme* t = theme(name);
        if (t == nullptr) return;
        chain.push_back(name);
        for (const std::string& parent : t->parents) self(self, parent, depth + 1);
    };
    visit(visit, search_.theme, 0);
    if (theme("hicolor") != nullptr) chain.push_back("hicolor");
    chain_ = chain;
    return chain;
}

// The first existing file in a matching folder ends the search; otherwise the nearest size is
// returned. For a wanted 32 with Fixed folders of 24 and 48 the distances are 8 and 16, so 24 is
// chosen. On a tie the folder listed first stays.
std::optional<std::string> FileTypeIconLookup::lookup_in_theme(const Theme& t, const std::string& name, int size_pixels) const {
    std::optional<std::string> closest;
    int closest_distance = INT_MAX;
    for (const Theme::Folder& folder : t.folders) {
        // Folders for scaled displays are read from the index but take no part in the choice.
        if (folder.scale != 1) continue;
        for (const std::string& base : t.bases) {
            const std::string path = base + "/" + folder.path + "/" + name + ".png";
            if (!is_regular_file(path)) continue;
            if (folder.matches(size_pixels)) return path;
            const int distance = folder.distance(size_pixels);
            if (distance < closest_distance) {
                closest = path;
                closest_distance = distance;
            }
        }
    }
    return closest;
}

// The theme outranks the name: a generic icon in the first theme beats an exact one in its parent,
// even at a poorer size. The pixmap folders come last and know no sizes, so there the first name
// found is taken.
std::optional<std::string> FileTypeIconLookup::find_icon_file(const std::vector<std::string>& names, int size_pixels) {
    for (const std::string& theme_name : theme_chain()) {
        const Theme* t = theme(theme_name);
        if (t == nullptr) continue;
        for (const std::string& name : names) {
            // Names can come from the MIME files; a slash would turn one into a path through other
            // folders.
            if (name.find('/') != std::string::npos) continue;
            if (auto path = lookup_in_theme(*t, name, size_pixels)) return path;
        }
    }
    for (const std::string& name : names) {
        if (name.find('/') != std::string::npos) continue;
        for (const std::string& dir : search_.pixmap_dirs) {
            const std::string path = dir + "/" + name + ".png";
            if (is_regular_file(path)) return path;
        }
    }
    return std::nullopt;
}

// The size guides the choice of file but nothing is scaled here, so the pixels may have other
// dimensions and callers must use the returned width and height. If the chosen file fails to load,
// the result is empty and no further name is tried.
std::optional<IconPixels> FileTypeIconLookup::file_type_icon(bool is_dir, std::string_view extension, int size_pixels) {
    const std::string mime = is_dir ? std::string("inode/directory") : mime_type_for_extension(extension);
    const auto path = find_icon_file(icon_names(is_dir, mime), size_pixels);
    if (!path) return std::nullopt;
    return load_png_icon(*path);
}

std::optional<IconPixels> load_png_icon(const std::string& path) {
    int width = 0, height = 0, channels = 0;
    // Reads just the header, so an oversized picture is refused before memory is spent on decoding
    // it.
    if (!stbi_info(path.c_str(), &width, &height, &channels)) return std::nullopt;
    if (width < 1 || height < 1 || width > max_icon_side || height > max_icon_side) return std::nullopt;
    // Asking for 4 channels makes the data RGBA whatever the file holds; the channels variable
    // reports the file's own count and must not be used for the buffer size.
    stbi_uc* data = stbi_load(path.c_str(), &width, &height, &channels, 4);
    if (data == nullptr) return std::nullopt;
    IconPixels pixels;
    pixels.width = width;
    pixels.height = height;
    // The cast comes first so that the whole product is computed as size_t. The copy lets the
    // decoder's buffer be released at once.
    pixels.rgba.assign(data, data + static_cast<std::size_t>(width) * height * 4);
    stbi_image_free(data);
    return pixels;
}

}  // namespace quennel
