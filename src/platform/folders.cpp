/*
 * Finds per-user folders from environment variables, the passwd entry and user-dirs.dirs, and
 * creates those the program owns. Most lookups start from home_dir and config_base; the results
 * are worked out anew on every call, so a changed environment takes effect at once. Configuration
 * paths fall back to a name in the current folder, while the temporary folder is checked for type,
 * owner and mode and yields an error rather than an unchecked path.
 */
#include "platform/folders.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string_view>
#include <vector>

#include "core/path_text.h"

namespace quennel {

namespace {

constexpr const char* product_name = "Quennel";

// An empty variable counts as unset, so callers go on to their fallback.
std::optional<std::string> env_value(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') return std::nullopt;
    return std::string(value);
}

bool is_absolute(std::string_view path) { return !path.empty() && path.front() == '/'; }

// The home folder of the passwd entry; getpwuid_r so that worker threads may call it.
std::optional<std::string> passwd_home() {
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when there is no fixed limit; 16384 bytes is then the first guess.
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    // ERANGE means the buffer was too small. It doubles each time, so from 16384 the eighth and
    // last try has 2097152 bytes.
    for (int attempt = 0; attempt < 8; ++attempt) {
        passwd entry{};
        passwd* found = nullptr;
        const int rc = getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found);
        if (rc == ERANGE) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (rc != 0 || found == nullptr || found->pw_dir == nullptr || *found->pw_dir == '\0') return std::nullopt;
        // pw_dir points into `buffer`, which ends with this function, so the text is copied out.
        return std::string(found->pw_dir);
    }
    return std::nullopt;
}

// $HOME, else the passwd entry's home folder.
std::optional<std::string> home_dir() {
    if (auto home = env_value("HOME")) return home;
    return passwd_home();
}

// $XDG_CONFIG_HOME when it is absolute (relative values count as unset), else ~/.config.
std::optional<std::string> config_base(const std::optional<std::string>& home) {
    if (auto base = env_value("XDG_CONFIG_HOME"); base && is_absolute(*base)) return base;
    if (home && is_absolute(*home)) return join_path(*home, ".config");
    return std::nullopt;
}

// Creates the folder and its missing parents, each new one with mode 0700 (as XDG asks for
// configuration folders). An existing folder counts as created; failures are ignored.
void create_folders(const std::string& path) {
    // Starts after the leading slash and makes one prefix per round: "/a/b" gives "/a", then
    // "/a/b". Parents must come first, as mkdir makes a single level.
    std::size_t pos = 1;
    while (pos <= path.size()) {
        std::size_t end = path.find('/', pos);
        if (end == std::string::npos) end = path.size();
        // Skips the empty part between doubled slashes or after a trailing one.
        if (end > pos) {
            const std::string prefix = path.substr(0, end);
            if (mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) return;
        }
        pos = end + 1;
    }
}

// The folder is created here but not the file. Since creation failures are ignored, a returned
// path may still fail to open.
PathString file_in_config_folder(const char* name, const char* fallback_name) {
    const auto dir = app_project_dirs();
    if (!dir) return fallback_name;
    create_folders(*dir);
    return join_path(*dir, name);
}

const char* user_dirs_key(UserFolder which) {
    switch (which) {
        case UserFolder::Desktop: return "XDG_DESKTOP_DIR";
        case UserFolder::Documents: return "XDG_DOCUMENTS_DIR";
        case UserFolder::Downloads: return "XDG_DOWNLOAD_DIR";
        case UserFolder::Music: return "XDG_MUSIC_DIR";
        case UserFolder::Pictures: return "XDG_PICTURES_DIR";
        case UserFolder::Public: return "XDG_PUBLICSHARE_DIR";
        case UserFolder::Templates: return "XDG_TEMPLATES_DIR";
        case UserFolder::Videos: return "XDG_VIDEOS_DIR";
    }
    return "";
}

void skip_blanks(std::string_view line, std::size_t& pos) {
    while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t')) ++pos;
}

// One line of user-dirs.dirs: KEY="$HOME/sub" or KEY="/absolute", with backslash escapes inside the
// quotes. Returns the resolved folder when the line sets `key`.
std::optional<std::string> parse_user_dirs_line(std::string_view line, std::string_view key, const std::optional<std::string>& home) {
    std::size_t pos = 0;
    skip_blanks(line, pos);
    // Matches only the start of the word; the "=" required next rejects a longer key such as
    // XDG_MUSIC_DIR2. Comment lines fail here as well.
    if (line.substr(pos, key.size()) != key) return std::nullopt;
    pos += key.size();
    skip_blanks(line, pos);
    if (pos >= line.size() || line[pos] != '=') return std::nullopt;
    ++pos;
    skip_blanks(line, pos);
    if (pos >= line.size() || line[pos] != '"') return std::nullopt;
    ++pos;

    std::string value;
    bool relative_to_home = false;
    constexpr std::string_view home_var = "$HOME";
    if (line.substr(pos, home_var.size()) == home_var) {
        const std::size_t after = pos + home_var.size();
        // "$HOME" must end here, by a slash or the closing quote, so "$HOMES/x" is not taken for
        // the home folder. `pos` stays on that character for the loop below.
        if (after < line.size() && (line[after] == '/' || line[after] == '"')) {
            relative_to_home = true;
            pos = after;
        }
    }
    // Other values must be absolute; a plain relative path or another variable is refused.
    if (!relative_to_home && (pos >= line.size() || line[pos] != '/')) return std::nullopt;

    bool closed = false;
    while (pos < line.size()) {
        const char c = line[pos++];
        if (c == '"') {
            closed = true;
            break;
        }
        // The character after a backslash is taken as it is, so an escaped quote does not end the
        // value.
        if (c == '\\' && pos < line.size()) {
            value.push_back(line[pos++]);
        } else {
            value.push_back(c);
        }
    }
    // Without a closing quote the line is dropped rather than used in part. Text after the closing
    // quote is ignored.
    if (!closed) return std::nullopt;

    if (relative_to_home) {
        if (!home) return std::nullopt;
        // For "$HOME/Music" the value is "/Music" here; its leading slashes go so that it joins
        // below home. A bare "$HOME" gives home itself, which user_folder then treats as disabled.
        std::string_view rest = value;
        while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
        value = rest.empty() ? *home : join_path(*home, rest);
    }
    while (value.size() > 1 && value.back() == '/') value.pop_back();
    return value;
}

// Compares device and inode instead of text, so a link or another spelling of the same folder
// still matches. A path that cannot be examined matches nothing.
bool same_folder(const std::string& a, const std::string& b) {
    struct stat sa {
    }, sb{};
    if (stat(a.c_str(), &sa) != 0 || stat(b.c_str(), &sb) != 0) return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool is_directory(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Our own folder below `base`: created with mode 0700 when missing, then checked without following
// links: a real folder, owned by the effective user, with no access for group or others.
Result<PathString> private_folder_in(const std::string& base, const std::string& name) {
    const std::string path = join_path(base, name);
    // An existing entry is accepted for now, since the checks below decide whether it may be used.
    // They run on a new folder too.
    if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
        return make_error("cannot create " + path + ": " + std::strerror(errno));
    }
    struct stat st {};
    // lstat looks at the entry itself, so a symbolic link fails the folder test even when it leads
    // to a folder of ours.
    if (lstat(path.c_str(), &st) != 0) return make_error("cannot inspect " + path + ": " + std::strerror(errno));
    if (!S_ISDIR(st.st_mode)) return make_error(path + " is not a folder");
    if (st.st_uid != geteuid()) return make_error(path + " belongs to another user");
    // 077 covers all group and other bits: 0700 leaves 0 and passes, 0750 leaves 050 and is
    // refused. The mode is not repaired here.
    if ((st.st_mode & 077) != 0) return make_error(path + " is open to other users");
    return PathString(path);
}

// $XDG_RUNTIME_DIR is usable when it is an absolute path to a folder of ours closed to others.
bool usable_runtime_dir(const std::string& dir) {
    // Anything that fails here makes private_temp_dir fall back to the temporary folder without an
    // error.
    if (!is_absolute(dir)) return false;
    struct stat st {};
    return lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 077) == 0;
}

}  // namespace

std::optional<PathString> app_project_dirs() {
    const auto home = home_dir();
    if (!home) return std::nullopt;
    const auto base = config_base(home);
    if (!base) return std::nullopt;
    // With no XDG_CONFIG_HOME and home "/home/u" this is "/home/u/.config/Quennel/Quennel/config".
    return join_path(join_path(join_path(*base, product_name), product_name), "config");
}

PathString config_file_path() { return file_in_config_folder("config.json", "quennel_config.json"); }

PathString known_hosts_path() { return file_in_config_folder("known_hosts", "quennel_known_hosts"); }

PathString home_dir_or_dot() {
    if (auto home = home_dir()) return *home;
    return ".";
}

std::optional<PathString> user_folder(UserFolder which) {
    const auto home = home_dir();
    // `home` may be none while XDG_CONFIG_HOME is set; the file is still read, and only its $HOME
    // lines are skipped.
    const auto base = config_base(home);
    if (!base) return std::nullopt;
    std::ifstream in(join_path(*base, "user-dirs.dirs"), std::ios::binary);
    if (!in) return std::nullopt;

    const std::string_view key = user_dirs_key(which);
    std::optional<std::string> found;
    std::string line;
    while (std::getline(in, line)) {
        // A later line that does not parse leaves the earlier value in place.
        if (auto value = parse_user_dirs_line(line, key, home)) found = std::move(value);  // the last line wins
    }
    // The check follows the loop, so a last value naming a missing folder gives none, not the
    // value before it.
    if (!found || !is_directory(*found)) return std::nullopt;
    // A folder set to the home folder itself is how user-dirs.dirs disables it.
    if (home && same_folder(*found, *home)) return std::nullopt;
    return found;
}

Result<PathString> private_temp_dir() {
    std::string failures;
    if (auto runtime = env_value("XDG_RUNTIME_DIR"); runtime && usable_runtime_dir(*runtime)) {
        auto dir = private_folder_in(*runtime, "quennel");
        if (dir) return dir;
        // Kept so that the final error tells both failures if the second place fails too.
        failures = dir.error() + "; ";
    }
    std::string base = "/tmp";
    if (auto tmp = env_value("TMPDIR"); tmp && is_absolute(*tmp)) base = *tmp;
    // The base may be shared by several users, so the name carries the user id, as in
    // "/tmp/quennel-1000". The runtime folder is already the user's own and needs none.
    auto dir = private_folder_in(base, "quennel-" + std::to_string(geteuid()));
    if (dir) return dir;
    return make_error(failures + dir.error());
}

}  // namespace quennel
