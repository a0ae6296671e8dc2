// The settings record: every persistent setting of the program, held once by the App and written
// whole to the settings file on every change.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/path_text.h"

namespace quennel {

// Enumerations are one byte each, numbered in the order of their values, stored as their names.
enum class Theme : std::uint8_t { Dark = 0, Zidov = 1 };
enum class UiLanguage : std::uint8_t { Fr = 0, En = 1 };
enum class ViewMode : std::uint8_t { List = 0, Icons = 1, LargeIcons = 2 };
enum class SortColumn : std::uint8_t { Name = 0, Extension = 1, Size = 2, Modified = 3 };
enum class SortOrder : std::uint8_t { Asc = 0, Desc = 1 };
enum class Side : std::uint8_t { Left = 0, Right = 1 };
enum class Protocol : std::uint8_t { Ftp = 0, Sftp = 1, WebDav = 2 };

struct RemoteFavorite {
    std::string label;
    Protocol protocol = Protocol::Sftp;
    std::string host;
    std::uint16_t port = 0;
    std::string username;
    std::string root_path;
    bool insecure_http = false;
    // The saved password, protected for the current user and encoded as base64; none when not saved.
    std::optional<std::string> password_protected;

    bool operator==(const RemoteFavorite&) const = default;
};

struct TabSnapshot {
    PathString path;
    SortColumn sort_column = SortColumn::Name;
    SortOrder sort_order = SortOrder::Asc;
    bool pinned = false;

    bool operator==(const TabSnapshot&) const = default;
};

struct PaneSnapshot {
    std::vector<TabSnapshot> tabs;
    std::uint64_t active = 0;

    bool operator==(const PaneSnapshot&) const = default;
};

struct TabSession {
    std::string name;
    PaneSnapshot left;
    PaneSnapshot right;
    Side active_side = Side::Left;
    ViewMode view_mode = ViewMode::List;
    std::string saved_at;  // local time of saving, "%d/%m/%Y %H:%M"

    bool operator==(const TabSession&) const = default;
};

inline constexpr std::size_t session_slot_count = 9;

struct AppConfig {
    Theme theme = Theme::Dark;
    std::vector<PathString> favorites;
    PathString left_path;
    PathString right_path;
    bool show_hidden = false;
    std::array<float, 2> window_size{1440.0f, 880.0f};
    float font_size = 15.0f;
    std::vector<RemoteFavorite> remote_favorites;
    ViewMode view_mode = ViewMode::List;
    bool verify_after_copy = false;
    std::vector<std::optional<TabSession>> sessions;  // exactly nine slots after loading
    std::optional<std::uint64_t> active_session;
    UiLanguage lang = UiLanguage::Fr;
    bool hide_about_on_startup = false;
    float scale = 1.0f;

    bool operator==(const AppConfig&) const = default;
};

}  // namespace quennel
