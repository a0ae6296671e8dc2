// Per-user folders: the configuration folder and its files, the home folder, the user's standard
// folders and the private temporary folder.
#pragma once

#include <optional>

#include "core/path_text.h"
#include "core/result.h"

namespace quennel {

// The program's configuration folder ($XDG_CONFIG_HOME or ~/.config, then Quennel/Quennel/config),
// or none when the per-user folders cannot be found. No side effect.
std::optional<PathString> app_project_dirs();

// The settings file: the configuration folder's "config.json", created with its parents when
// missing; "quennel_config.json" (relative to the current folder) when there is no such folder.
PathString config_file_path();

// The SSH known-hosts file, by the same rule ("known_hosts" / "quennel_known_hosts").
PathString known_hosts_path();

// The user's home folder, or "." when it cannot be found.
PathString home_dir_or_dot();

enum class UserFolder : std::uint8_t { Desktop, Documents, Downloads, Music, Pictures, Public, Templates, Videos };

// A standard folder of the user (XDG user directories), none when it is not set up or missing.
std::optional<PathString> user_folder(UserFolder which);

// The private per-user temporary folder (mode 0700, owned by the user, checked), created on demand:
// $XDG_RUNTIME_DIR/quennel when usable, else $TMPDIR (or /tmp)/quennel-<uid>. Never a shared name.
Result<PathString> private_temp_dir();

}  // namespace quennel
