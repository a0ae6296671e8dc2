// Creating the App once the window and its renderer exist, before the first frame.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "app/app.h"
#include "core/channel.h"
#include "settings/app_config.h"

namespace quennel {

// What the window shell gives the application creator.
struct CreationContext {
    std::optional<std::uint64_t> window_handle;
    RepaintHandle repaint;  // usable from any thread
};

// Builds both panes (from the active tab session, else from `left_path` and `right_path`), opens
// the start path, lists the drives, creates the caches and the directory watcher and opens the
// About dialog unless `hide_about_on_startup` is set. Never fails. The appearance and the textures
// are the window shell's (app_window.h).
std::unique_ptr<App> create_app(const CreationContext& context, AppConfig config, std::optional<PathString> start_path);

// Opens the start path in the active tab of the active pane: a folder itself; for a file its folder,
// with the cursor on the file and the file selected. A path without a folder to open does nothing.
void open_start_path(App& app, const PathString& start_path);

// Copies the paths of both panes' active tabs into `left_path` and `right_path` and saves the
// settings; nothing else is written at exit.
void save_on_exit(App& app);

}  // namespace quennel
