// The settings file: config.json in the configuration folder, holding the AppConfig record as JSON.
// Reading is strict (any fault gives the defaults); writing replaces the file atomically.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "settings/app_config.h"

namespace quennel {

// The record used when there is no usable settings file: French, dark theme, the home folder as the
// only favorite and in both panes, nine empty session slots.
AppConfig default_config();

// Reads the settings file once (read_own_file: a regular file of at most a few megabytes, else
// unreadable); any failure (missing, unreadable, invalid) gives default_config(). A regular file
// that is rejected is kept: the next save first renames it (a link as the link, never its target)
// to "config.json.bad", or to "config.json.bad.2", ".3", ... when earlier rejected files hold those
// names.
AppConfig load_config();

// Rewrites the settings file from the record (save_own_file). Failures are silent: the record keeps
// its values and the next save tries again. A file that saves may not replace (own_file_writable: a
// device, a FIFO, a folder, another user's file, or a link to one) is left as it is and not saved.
void save_config(const AppConfig& config);

// True once after each load, the first time it is asked after that load or a save found the
// settings file to be one that saves leave as it is.
bool take_settings_not_saved_notice();

// The record held by a settings text, with its session slots normalised to nine; none when the text
// is rejected. Missing left_path / right_path take home_dir_or_dot().
std::optional<AppConfig> parse_config_text(std::string_view text);

// The text of the settings file for the record. Values the reader would not take back are replaced:
// a non-finite float by the field's default, a path that is not UTF-8 by the home folder (left_path,
// right_path) or left out (favorites, session tabs), other invalid UTF-8 bytes by U+FFFD.
std::string serialize_config(const AppConfig& config);

}  // namespace quennel
