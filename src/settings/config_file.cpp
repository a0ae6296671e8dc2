/*
 * Turns the settings record into JSON text and back, and keeps that text in the program's own
 * settings file. Loading reads the file, parses it strictly and falls back to default settings
 * when any part is refused. The path of a refused file that may be replaced is remembered, and the
 * next save renames that file before writing. A target that must not be replaced raises a notice
 * instead, which the program can collect once per load. The remembered path is guarded by a mutex
 * and the notice by two atomic flags.
 */
#include "settings/config_file.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <limits>
#include <mutex>

#include "core/unicode_text.h"
#include "platform/folders.h"
#include "platform/local_files.h"
#include "platform/own_files.h"
#include "settings/settings_json.h"

namespace quennel {

namespace {

// ---------------------------------------------------------------------------------------------
// Names

constexpr std::array<std::string_view, 2> theme_names{"Dark", "Zidov"};
// In these name tables the position of a name is the number of its enumerator: read_enum casts the
// position to the enumeration and enum_name goes the other way. The names are what the file holds,
// so changing one makes files that contain the old name unreadable.
constexpr std::array<std::string_view, 2> language_names{"Fr", "En"};
constexpr std::array<std::string_view, 3> view_mode_names{"List", "Icons", "LargeIcons"};
constexpr std::array<std::string_view, 4> sort_column_names{"Name", "Extension", "Size", "Modified"};
constexpr std::array<std::string_view, 2> sort_order_names{"Asc", "Desc"};
constexpr std::array<std::string_view, 2> side_names{"Left", "Right"};
constexpr std::array<std::string_view, 3> protocol_names{"Ftp", "Sftp", "WebDav"};

// The position of a key is the case number in the matching read function and also the place of the
// field in the array form. Reordering a table means renumbering its switch. The writing functions
// spell the keys themselves and must be kept in step.
constexpr std::array<std::string_view, 15> app_config_keys{
    "theme",     "favorites",         "left_path", "right_path",     "show_hidden", "window_size",           "font_size", "remote_favorites",
    "view_mode", "verify_after_copy", "sessions",  "active_session", "lang",        "hide_about_on_startup", "scale"};
// The two keys that may be missing come last, because the check for required fields covers only a
// leading run of the table.
constexpr std::array<std::string_view, 8> remote_favorite_keys{"label",    "protocol",  "host",          "port",
                                                               "username", "root_path", "insecure_http", "password_protected"};
constexpr std::array<std::string_view, 6> tab_session_keys{"name", "left", "right", "active_side", "view_mode", "saved_at"};
constexpr std::array<std::string_view, 2> pane_snapshot_keys{"tabs", "active"};
constexpr std::array<std::string_view, 4> tab_snapshot_keys{"path", "sort_column", "sort_order", "pinned"};

// Written in place of a value that is not finite. These equal the initial values in AppConfig, so
// such a setting goes back to its default at the next load.
constexpr std::array<float, 2> default_window_size{1440.0f, 880.0f};
constexpr float default_font_size = 15.0f;
constexpr float default_scale = 1.0f;

// A settings file past this is refused as unreadable (a large one with every session full holds
// a few hundred kilobytes).
constexpr std::size_t max_config_file_bytes = 8u << 20;

// ---------------------------------------------------------------------------------------------
// Reading

using Json = nlohmann::json;

// The home folder, looked up once per read and only when a missing key needs it.
class LazyHome {
public:
    // The reference points into this object, so it is valid only while the object lives. Later
    // calls return the stored folder without another lookup.
    const PathString& get() {
        if (!home_) home_ = home_dir_or_dot();
        return *home_;
    }

private:
    std::optional<PathString> home_;
};

// One flag for each key of a record, at the same index as in its key table.
template <std::size_t N>
using Present = std::array<bool, N>;

// Reads a record written as an object (keys of `keys` in any order, other keys skipped) or as an
// array of its field values in declaration order. `read(index, value)` reads one field and returns
// false to reject. The result tells which fields were given; none when the record is rejected.
template <std::size_t N, class Read>
std::optional<Present<N>> read_record(const Json& value, const std::array<std::string_view, N>& keys, Read&& read) {
    Present<N> present{};
    if (value.is_object()) {
        for (const auto& [key, field] : value.get_ref<const Json::object_t&>()) {
            const auto it = std::find(keys.begin(), keys.end(), key);
            // Unknown keys are passed over, so a file with additional settings still loads. They
            // are not kept, and the next save drops them.
            if (it == keys.end()) continue;
            const auto index = static_cast<std::size_t>(it - keys.begin());
            // One refused field refuses its record. Since records are nested, a single bad value
            // deep inside a session makes the whole file rejected.
            if (!read(index, field)) return std::nullopt;
            present[index] = true;
        }
    } else if (value.is_array()) {
        const auto& items = value.get_ref<const Json::array_t&>();
        // A longer array has values that belong to no field and is refused. A shorter one leaves
        // the last flags false, and the caller decides whether that is enough.
        if (items.size() > N) return std::nullopt;
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (!read(i, items[i])) return std::nullopt;
            present[i] = true;
        }
    } else {
        return std::nullopt;
    }
    return present;
}

template <std::size_t N>
bool all_present(const Present<N>& present, std::size_t count) {
    // Looks at the first count flags only, so count must not exceed N.
    return std::all_of(present.begin(), present.begin() + static_cast<std::ptrdiff_t>(count), [](bool p) { return p; });
}

// Types are strict: 0, 1 or "true" do not count as a switch. As in the other simple readers, out
// is written only on success.
bool read_bool(const Json& value, bool& out) {
    if (!value.is_boolean()) return false;
    out = value.get<bool>();
    return true;
}

bool read_float(const Json& value, float& out) {
    const auto number = json_to_float32(value);
    if (!number) return false;
    out = *number;
    return true;
}

template <class T>
bool read_unsigned(const Json& value, T& out) {
    // The bound is the largest value of the target type, 65535 for a port, so the cast below loses
    // nothing.
    const auto number = json_to_unsigned(value, std::numeric_limits<T>::max());
    if (!number) return false;
    out = static_cast<T>(*number);
    return true;
}

bool read_text(const Json& value, std::string& out) {
    if (!value.is_string()) return false;
    out = value.get_ref<const std::string&>();
    return true;
}

// An enumeration: its name as a string, or an object whose only member is {"Name": null}.
template <class E, std::size_t N>
bool read_enum(const Json& value, const std::array<std::string_view, N>& names, E& out) {
    const std::string* name = nullptr;
    if (value.is_string()) {
        // Points into the JSON value rather than copying the name, so it is used only while value
        // is alive.
        name = &value.get_ref<const std::string&>();
    } else if (value.is_object() && value.size() == 1 && value.begin().value().is_null()) {
        name = &value.get_ref<const Json::object_t&>().begin()->first;
    } else {
        return false;
    }
    // The match is exact, including letter case: "dark" is refused where "Dark" is expected.
    const auto it = std::find(names.begin(), names.end(), *name);
    if (it == names.end()) return false;
    out = static_cast<E>(it - names.begin());
    return true;
}

// Reads every item with read_item and stops at the first refusal. The list may then be partly
// filled, which does no harm because the refusal travels up and the record is thrown away.
template <class T, class ReadItem>
bool read_list(const Json& value, std::vector<T>& out, ReadItem&& read_item) {
    if (!value.is_array()) return false;
    const auto& items = value.get_ref<const Json::array_t&>();
    out.clear();
    out.reserve(items.size());
    for (const Json& item : items) {
        T element{};
        if (!read_item(item, element)) return false;
        out.push_back(std::move(element));
    }
    return true;
}

// The size is checked before the elements are touched, since indexing a constant JSON array past
// its end is undefined. Exactly two numbers are accepted.
bool read_window_size(const Json& value, std::array<float, 2>& out) {
    return value.is_array() && value.size() == 2 && read_float(value[0], out[0]) && read_float(value[1], out[1]);
}

bool read_remote_favorite(const Json& value, RemoteFavorite& out) {
    // Starting from a fresh record makes keys that are absent from the file take their initial
    // values instead of whatever out held before.
    out = RemoteFavorite{};
    const auto present = read_record(value, remote_favorite_keys, [&](std::size_t index, const Json& field) {
        switch (index) {
            case 0: return read_text(field, out.label);
            case 1: return read_enum(field, protocol_names, out.protocol);
            case 2: return read_text(field, out.host);
            case 3: return read_unsigned(field, out.port);
            case 4: return read_text(field, out.username);
            case 5: return read_text(field, out.root_path);
            case 6: return read_bool(field, out.insecure_http);
            case 7:
                // Null is how the writer marks a password that is not saved, so it is accepted and
                // differs from a string of any content.
                if (field.is_null()) {
                    out.password_protected.reset();
                    return true;
                }
                // The string must exist before read_text can write into it. If the field is not
                // text, the whole favorite is refused, so the string created here is never used.
                out.password_protected.emplace();
                return read_text(field, *out.password_protected);
        }
        // read_record passes only indexes below the size of the table, and each of those has a
        // case above. This line is reached only if a key is added without its case.
        return false;
    });
    // insecure_http and password_protected default to false and none.
    return present && all_present(*present, 6);
}

bool read_tab_snapshot(const Json& value, TabSnapshot& out) {
    out = TabSnapshot{};
    const auto present = read_record(value, tab_snapshot_keys, [&](std::size_t index, const Json& field) {
        switch (index) {
            case 0: return read_text(field, out.path);
            case 1: return read_enum(field, sort_column_names, out.sort_column);
            case 2: return read_enum(field, sort_order_names, out.sort_order);
            case 3: return read_bool(field, out.pinned);
        }
        return false;
    });
    // An array of three values is therefore complete: ["/home", "Name", "Asc"] gives a tab that is
    // not pinned.
    return present && all_present(*present, 3);  // pinned defaults to false
}

bool read_pane_snapshot(const Json& value, PaneSnapshot& out) {
    out = PaneSnapshot{};
    const auto present = read_record(value, pane_snapshot_keys, [&](std::size_t index, const Json& field) {
        switch (index) {
            case 0: return read_list(field, out.tabs, read_tab_snapshot);
            case 1: return read_unsigned(field, out.active);
        }
        return false;
    });
    // Neither the tabs nor the active index has a default here, so a pane that lacks one of them
    // is refused.
    return present && all_present(*present, 2);
}

bool read_tab_session(const Json& value, TabSession& out) {
    out = TabSession{};
    const auto present = read_record(value, tab_session_keys, [&](std::size_t index, const Json& field) {
        switch (index) {
            case 0: return read_text(field, out.name);
            case 1: return read_pane_snapshot(field, out.left);
            case 2: return read_pane_snapshot(field, out.right);
            case 3: return read_enum(field, side_names, out.active_side);
            case 4: return read_enum(field, view_mode_names, out.view_mode);
            case 5: return read_text(field, out.saved_at);
        }
        return false;
    });
    return present && all_present(*present, 6);
}

// Null is an empty slot. It is kept as an element of the list so that the sessions after it hold
// their slot numbers.
bool read_session_slot(const Json& value, std::optional<TabSession>& out) {
    if (value.is_null()) {
        out.reset();
        return true;
    }
    out.emplace();
    return read_tab_session(value, *out);
}

// Null means that no session is active. Any other value must be an unsigned number.
bool read_active_session(const Json& value, std::optional<std::uint64_t>& out) {
    if (value.is_null()) {
        out.reset();
        return true;
    }
    out.emplace();
    return read_unsigned(value, *out);
}

// Home is looked up only for a pane folder that is missing from the file. The other missing keys
// keep the record's initial values.
std::optional<AppConfig> read_app_config(const Json& value, LazyHome& home) {
    // The record's own initial values are the defaults of keys missing from an accepted file:
    // no favorites, no sessions, 1440 x 880, 15, List, Fr, scale 1, every switch off.
    AppConfig config;
    const auto present = read_record(value, app_config_keys, [&](std::size_t index, const Json& field) {
        switch (index) {
            case 0: return read_enum(field, theme_names, config.theme);
            case 1: return read_list(field, config.favorites, read_text);
            case 2: return read_text(field, config.left_path);
            case 3: return read_text(field, config.right_path);
            case 4: return read_bool(field, config.show_hidden);
            case 5: return read_window_size(field, config.window_size);
            case 6: return read_float(field, config.font_size);
            case 7: return read_list(field, config.remote_favorites, read_remote_favorite);
            case 8: return read_enum(field, view_mode_names, config.view_mode);
            case 9: return read_bool(field, config.verify_after_copy);
            case 10: return read_list(field, config.sessions, read_session_slot);
            case 11: return read_active_session(field, config.active_session);
            case 12: return read_enum(field, language_names, config.lang);
            case 13: return read_bool(field, config.hide_about_on_startup);
            case 14: return read_float(field, config.scale);
        }
        return false;
    });
    // Theme is the only required key, so an empty object is refused while {"theme": "Dark"} loads
    // with defaults for everything else. In the array form ["Dark"] is enough.
    if (!present || !(*present)[0]) return std::nullopt;  // theme is required
    if (!(*present)[2]) config.left_path = home.get();
    if (!(*present)[3]) config.right_path = home.get();
    return config;
}

// Shorter lists are padded with empty slots and longer ones are cut: a file with 12 sessions keeps
// the first 9.
void normalise_session_slots(AppConfig& config) { config.sessions.resize(session_slot_count); }

// ---------------------------------------------------------------------------------------------
// Writing

// Keys in the order of the record's fields.
using OrderedJson = nlohmann::ordered_json;

template <class E, std::size_t N>
std::string enum_name(const std::array<std::string_view, N>& names, E value) {
    const auto index = static_cast<std::size_t>(value);
    // A number outside the table is written as the first name, so the file always holds a name
    // that read_enum accepts.
    return std::string(index < N ? names[index] : names[0]);
}

// Text fields are UTF-8 by construction; a stray invalid byte must not make the file unreadable.
OrderedJson text_json(std::string_view text) { return utf8_lossy(text); }

// JSON has no form for infinity or NaN, so the fallback is written instead of a value that could
// not be read back as a number.
OrderedJson float_json(float value, float fallback) { return static_cast<double>(std::isfinite(value) ? value : fallback); }

// Keys are added in the order of the record's fields, and the ordered JSON type keeps them so. The
// password goes out in the form the record holds, without any conversion of its protection here.
OrderedJson remote_favorite_json(const RemoteFavorite& favorite) {
    OrderedJson out = OrderedJson::object();
    out["label"] = text_json(favorite.label);
    out["protocol"] = enum_name(protocol_names, favorite.protocol);
    out["host"] = text_json(favorite.host);
    out["port"] = favorite.port;
    out["username"] = text_json(favorite.username);
    out["root_path"] = text_json(favorite.root_path);
    out["insecure_http"] = favorite.insecure_http;
    out["password_protected"] = favorite.password_protected ? text_json(*favorite.password_protected) : OrderedJson(nullptr);
    return out;
}

// A tab whose path is not UTF-8 cannot be written; it is left out and the active index follows the
// tabs that remain.
OrderedJson pane_snapshot_json(const PaneSnapshot& pane) {
    std::uint64_t active = pane.active;
    OrderedJson tabs = OrderedJson::array();
    for (std::size_t i = 0; i < pane.tabs.size(); ++i) {
        const TabSnapshot& tab = pane.tabs[i];
        if (!is_valid_utf8(tab.path)) {
            // Compares with pane.active, not with the running copy, because i counts the original
            // tabs. With three tabs, active 2 and the second one left out, active becomes 1 and
            // still names the same tab.
            if (i < pane.active) --active;
            continue;
        }
        // The reference stays valid because nothing else is added to tabs before the item is
        // complete.
        OrderedJson& item = tabs.emplace_back(OrderedJson::object());
        item["path"] = tab.path;
        item["sort_column"] = enum_name(sort_column_names, tab.sort_column);
        item["sort_order"] = enum_name(sort_order_names, tab.sort_order);
        item["pinned"] = tab.pinned;
    }
    OrderedJson out = OrderedJson::object();
    out["tabs"] = std::move(tabs);
    out["active"] = active;
    return out;
}

// Both panes go through pane_snapshot_json, so each leaves out its own unwritable tabs and adjusts
// its own active index.
OrderedJson tab_session_json(const TabSession& session) {
    OrderedJson out = OrderedJson::object();
    out["name"] = text_json(session.name);
    out["left"] = pane_snapshot_json(session.left);
    out["right"] = pane_snapshot_json(session.right);
    out["active_side"] = enum_name(side_names, session.active_side);
    out["view_mode"] = enum_name(view_mode_names, session.view_mode);
    out["saved_at"] = text_json(session.saved_at);
    return out;
}

// A pane folder that is not UTF-8 is written as the home folder (or "." when that is not UTF-8
// either), which the pane can open again.
OrderedJson pane_path_json(const PathString& path, LazyHome& home) {
    if (is_valid_utf8(path)) return path;
    if (is_valid_utf8(home.get())) return home.get();
    return ".";
}

// ---------------------------------------------------------------------------------------------
// The file

// The settings file rejected by the last load, set aside before the next save replaces it.
std::mutex rejected_mutex;
// Set or cleared by load_config and used up by the next save that reaches the rename. It is
// touched only while rejected_mutex is held.
std::optional<PathString> rejected_file;

// A settings file that saves leave as it is (a device, a FIFO, a folder, another user's file,
// or a link to one), told once after each load.
std::atomic<bool> not_saved_seen{false};
// The first flag says that a notice is waiting, this one that it has been handed out. Only
// load_config lowers this one, which limits the notice to one per load.
std::atomic<bool> not_saved_told{false};

void note_not_saved() {
    // Once the notice has been taken, further saves to the same target raise nothing, so the user
    // is not told again at every change.
    if (!not_saved_told.load()) not_saved_seen.store(true);
}

void remember_rejected_file(std::optional<PathString> path) {
    std::lock_guard lock(rejected_mutex);
    rejected_file = std::move(path);
}

// The name itself goes aside, a link as a link: nothing outside the configuration folder is renamed.
void move_rejected_file_aside(const PathString& path) {
    std::lock_guard lock(rejected_mutex);
    // Does nothing unless the last load rejected this very path, so ordinary saves never rename
    // the settings file.
    if (!rejected_file || *rejected_file != path) return;
    // Forgotten before the renames are tried, so a failure is not repeated at every later save.
    rejected_file.reset();
    // Each rejected file keeps a name of its own: "config.json.bad", then "config.json.bad.2", and
    // so on; none is ever replaced. When no rename works the save still goes ahead: the current
    // settings matter more.
    for (int n = 1; n <= 1000; ++n) {
        const PathString aside = path + ".bad" + (n == 1 ? std::string() : std::string(1, '.').append(std::to_string(n)));
        // The next number is tried only when the name is taken. Success ends the loop, and so does
        // any other error, since a different name would not cure it. errno is read only after a
        // failed call, when it has a meaning.
        if (rename_no_replace(path.c_str(), aside.c_str()) == 0 || errno != EEXIST) return;
    }
}

}  // namespace

// The settings of a first start, or of a file that was refused. Unlike a file that merely lacks
// the favorites key, which loads with none, these begin with the home folder as a favorite.
AppConfig default_config() {
    AppConfig config;
    const PathString home = home_dir_or_dot();
    config.favorites = {home};
    config.left_path = home;
    config.right_path = home;
    config.sessions.resize(session_slot_count);
    return config;
}

// All or nothing: the caller gets a complete record with its nine session slots, or none. No file
// is touched here, so the text may come from anywhere.
std::optional<AppConfig> parse_config_text(std::string_view text) {
    const std::optional<Json> value = parse_settings_json(text);
    // A lone string, number or null can be valid JSON but is no settings record, so it is refused
    // before the fields are read.
    if (!value || !(value->is_object() || value->is_array())) return std::nullopt;
    LazyHome home;
    auto config = read_app_config(*value, home);
    if (!config) return std::nullopt;
    normalise_session_slots(*config);
    return config;
}

// Writes every key, including those that still have their default value. A field added to
// AppConfig needs a line here as well as a key and a case on the reading side, or it is lost
// between runs.
std::string serialize_config(const AppConfig& config) {
    LazyHome home;
    OrderedJson out = OrderedJson::object();
    out["theme"] = enum_name(theme_names, config.theme);
    OrderedJson favorites = OrderedJson::array();
    for (const PathString& folder : config.favorites) {
        // Left out rather than repaired as other text is: replacing the invalid bytes would give
        // the path of a different folder.
        if (is_valid_utf8(folder)) favorites.push_back(folder);
    }
    out["favorites"] = std::move(favorites);
    out["left_path"] = pane_path_json(config.left_path, home);
    out["right_path"] = pane_path_json(config.right_path, home);
    out["show_hidden"] = config.show_hidden;
    // The braces make a JSON array of two numbers, the shape that read_window_size expects.
    out["window_size"] = {float_json(config.window_size[0], default_window_size[0]), float_json(config.window_size[1], default_window_size[1])};
    out["font_size"] = float_json(config.font_size, default_font_size);
    OrderedJson remote_favorites = OrderedJson::array();
    for (const RemoteFavorite& favorite : config.remote_favorites) remote_favorites.push_back(remote_favorite_json(favorite));
    out["remote_favorites"] = std::move(remote_favorites);
    out["view_mode"] = enum_name(view_mode_names, config.view_mode);
    out["verify_after_copy"] = config.verify_after_copy;
    OrderedJson sessions = OrderedJson::array();
    // An empty slot is written as null instead of being skipped, because the place in the list is
    // the slot number.
    for (const auto& slot : config.sessions) sessions.push_back(slot ? tab_session_json(*slot) : OrderedJson(nullptr));
    out["sessions"] = std::move(sessions);
    out["active_session"] = config.active_session ? OrderedJson(*config.active_session) : OrderedJson(nullptr);
    out["lang"] = enum_name(language_names, config.lang);
    out["hide_about_on_startup"] = config.hide_about_on_startup;
    out["scale"] = float_json(config.scale, default_scale);
    return dump_settings_json(out);
}

// Always returns usable settings. The three outcomes are a missing file, a file that parsed, and
// anything else, which gives the defaults and records how the next save should treat the file.
AppConfig load_config() {
    const PathString path = config_file_path();
    const OwnFile file = read_own_file(path, max_config_file_bytes);
    // Both flags are cleared before the file is judged. Clearing them after note_not_saved below
    // would erase the new notice, and leaving the second one set would suppress it.
    not_saved_seen.store(false);
    not_saved_told.store(false);
    if (file.state == OwnFileState::Missing) {
        // A missing file is no failure. Clearing the path also forgets a rejection left by an
        // earlier load.
        remember_rejected_file(std::nullopt);
        return default_config();
    }
    // A file that was read but does not parse falls through to the same handling as one that could
    // not be read.
    if (file.state == OwnFileState::Read) {
        if (auto config = parse_config_text(file.text)) {
            remember_rejected_file(std::nullopt);
            return std::move(*config);
        }
    }
    // Only what a save may replace is set aside; anything else stays as it is and is not saved to.
    if (own_file_writable(path)) {
        remember_rejected_file(path);
    } else {
        remember_rejected_file(std::nullopt);
        note_not_saved();
    }
    return default_config();
}

// The order matters: the text is built first, then the target is checked, then a rejected file is
// moved away, and only then is the new file written.
void save_config(const AppConfig& config) {
    const PathString path = config_file_path();
    const std::string text = serialize_config(config);
    // Must come before the rename below, or a target that is to be left alone could still be
    // moved.
    if (!own_file_writable(path)) {
        note_not_saved();
        return;
    }
    // Must come before the write, which would otherwise replace the rejected file and lose its
    // content.
    move_rejected_file_aside(path);
    (void)save_own_file(path, text);
}

// True at most once after each load. The exchanges read and change a flag in one step, so of two
// threads asking at the same time only one gets the notice.
bool take_settings_not_saved_notice() {
    if (!not_saved_seen.exchange(false)) return false;
    return !not_saved_told.exchange(true);
}

}  // namespace quennel
