// Program start-up and exit (start_up.h).
//
// Index of this file:
// [SECTION] Command line and window options
// [SECTION] Creating the App
// [SECTION] Saving at exit
#include "app/start_up.h"

#include <stb_image.h>
#include <sys/stat.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "app/app_texts.h"
#include "app/batch_rename_requests.h"
#include "app/copy_temporaries_requests.h"
#include "app/drive_listing.h"
#include "app/sessions.h"
#include "core/path_text.h"
#include "core/text.h"
#include "core/unicode_text.h"
#include "pane/listing.h"
#include "pane/navigation.h"
#include "platform/folders.h"
#include "settings/config_file.h"
#include "settings/zoom_scale.h"

// The PNG bytes sit in read-only data between a start and an end symbol; the path comes from
// cmake/ui_assets.cmake, which also makes this file rebuild when the picture changes.
__asm__(
    ".section .rodata\n"
    ".global quennel_app_icon_start\n"
    ".hidden quennel_app_icon_start\n"
    ".global quennel_app_icon_end\n"
    ".hidden quennel_app_icon_end\n"
    ".balign 16\n"
    "quennel_app_icon_start:\n"
    ".incbin \"" QUENNEL_APP_ICON_FILE
    "\"\n"
    "quennel_app_icon_end:\n"
    ".byte 0\n"
    ".global quennel_other_product_logo_start\n"
    ".hidden quennel_other_product_logo_start\n"
    ".global quennel_other_product_logo_end\n"
    ".hidden quennel_other_product_logo_end\n"
    ".balign 16\n"
    "quennel_other_product_logo_start:\n"
    ".incbin \"" QUENNEL_OTHER_PRODUCT_LOGO_FILE
    "\"\n"
    "quennel_other_product_logo_end:\n"
    ".byte 0\n"
    ".previous\n");
// Declared as arrays, so that each name stands for the address of its label; extern "C" keeps the
// names spelt as the assembly above defines them.
extern "C" const std::uint8_t quennel_app_icon_start[];
extern "C" const std::uint8_t quennel_app_icon_end[];
extern "C" const std::uint8_t quennel_other_product_logo_start[];
extern "C" const std::uint8_t quennel_other_product_logo_end[];

namespace quennel {

//-----------------------------------------------------------------------------
// [SECTION] Command line and window options
//-----------------------------------------------------------------------------

namespace {

// std::filesystem::absolute joins a relative argument to the current folder without resolving
// symbolic links. When it reports an error, the argument comes back as it was given, neither made
// absolute nor normalized.
PathString absolute_path_text(std::string_view argument) {
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(std::filesystem::path(std::string(argument)), error);
    if (error) return PathString(argument);
    return normalize_path(absolute.string());
}

}  // namespace

std::optional<PathString> pick_start_path(std::span<const std::string_view> arguments) {
    for (const std::string_view argument : arguments) {
        if (argument.empty()) continue;
        // stat needs a terminating null, which a string_view does not promise, hence the copy.
        const std::string path(argument);
        struct stat st {};
        // stat follows symbolic links, so a link whose target is gone fails here and the next
        // argument is tried.
        if (::stat(path.c_str(), &st) == 0) return absolute_path_text(argument);
    }
    return std::nullopt;
}

std::array<float, 2> usable_window_size(const std::array<float, 2>& stored) {
    const AppConfig defaults;
    auto side = [](float value, float fallback, int minimum) {
        // This test has to come before the clamp: a NaN compares false with both bounds and would
        // pass through std::clamp unchanged. An infinity also takes the default here instead of
        // the nearest bound.
        if (!std::isfinite(value)) value = fallback;
        return std::clamp(value, static_cast<float>(minimum), main_window_max_side);
    };
    // Each side is handled alone: a stored {500, 20000} gives {760, 16384}, and {NaN, 600} gives
    // the default width with the height kept at 600.
    return {side(stored[0], defaults.window_size[0], main_window_min_width), side(stored[1], defaults.window_size[1], main_window_min_height)};
}

std::span<const std::uint8_t> embedded_app_icon_png() {
    // The end label follows the last byte of the picture, so the difference of the two addresses
    // is its length. The span points into the program's own data and stays valid for the whole
    // run.
    return {quennel_app_icon_start, static_cast<std::size_t>(quennel_app_icon_end - quennel_app_icon_start)};
}

std::span<const std::uint8_t> embedded_other_product_logo_png() {
    return {quennel_other_product_logo_start, static_cast<std::size_t>(quennel_other_product_logo_end - quennel_other_product_logo_start)};
}

std::optional<WindowIcon> decode_window_icon(std::span<const std::uint8_t> png) {
    // stb_image takes the length as an int, so a larger buffer is turned away before the cast
    // below could change its value.
    if (png.empty() || png.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) return std::nullopt;
    int width = 0, height = 0, channels = 0;
    // The final 4 asks for four bytes per pixel whatever the PNG holds. channels receives the
    // count in the file itself, so the buffer size below is worked out with 4 and not with
    // channels.
    stbi_uc* pixels = stbi_load_from_memory(png.data(), static_cast<int>(png.size()), &width, &height, &channels, 4);
    if (pixels == nullptr) return std::nullopt;
    WindowIcon icon;
    icon.width = width;
    icon.height = height;
    // Widened to size_t before multiplying, so the product is not limited to the range of int: 256
    // x 256 pixels give 262144 bytes. The copy lets the icon outlive the decoder's buffer, which
    // is freed next.
    icon.rgba.assign(pixels, pixels + static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
    stbi_image_free(pixels);
    return icon;
}

WindowOptions main_window_options(const AppConfig& config) {
    WindowOptions options;
    options.title = std::string(app_texts::main_window_title);
    options.app_id = std::string(app_texts::product_name);
    const std::array<float, 2> size = usable_window_size(config.window_size);
    options.width = size[0];
    options.height = size[1];
    options.min_width = main_window_min_width;
    options.min_height = main_window_min_height;
    // A picture that fails to decode adds no entry to icons, and the other options are returned
    // all the same.
    if (std::optional<WindowIcon> icon = decode_window_icon(embedded_app_icon_png())) options.icons.push_back(std::move(*icon));
    return options;
}

//-----------------------------------------------------------------------------
// [SECTION] Creating the App
//-----------------------------------------------------------------------------

namespace {

// Both panes from the active session when it names a filled slot; true when they were.
bool restore_active_session(App& app) {
    const std::optional<std::uint64_t> slot = app.config.active_session;
    // Slots count from 0 here, and the range test must stand before the indexing. A false return
    // leaves app untouched, so create_app can build the panes from the stored paths instead.
    if (!slot || *slot >= app.config.sessions.size() || !app.config.sessions[*slot]) return false;
    const TabSession session = clone_tab_session(*app.config.sessions[*slot]);
    std::tie(app.left_pane, app.right_pane) = restore_panes_from_session(app.tasks, session, app.config.show_hidden);
    app.active_side = session.active_side;
    app.config.view_mode = session.view_mode;
    return true;
}

}  // namespace

void open_start_path(App& app, const PathString& given_path) {
    const PathString start_path = clean_path(given_path);
    const std::optional<PathString> parent = path_parent(start_path);
    // One call asks about both paths, and the answers keep their order: [0] for the start path,
    // [1] for its parent. An empty path stands in for a missing parent.
    const std::vector<bool> folders = existing_local_folders(app.tasks, {start_path, parent.value_or(PathString())});
    const bool is_folder = folders[0];
    // For a file /home/u/a.txt in an existing folder the answers are false and true, so the target
    // is /home/u and a.txt is selected there below.
    const std::optional<PathString> target = is_folder ? std::optional(start_path) : parent;
    if (!target || !(is_folder || folders[1])) return;
    Tab& tab = active_tab(active_pane(app));
    navigate_to(tab, *target, app.config.show_hidden);
    if (!is_folder) select_after_listing(tab, start_path);
}

std::unique_ptr<App> create_app(const CreationContext& context, AppConfig config, std::optional<PathString> start_path) {
    auto app = std::make_unique<App>();
    // Set before the panes are built, because restoring a session and checking the stored folders
    // already use app->tasks.
    app->tasks.set_end_repaint(context.repaint);
    app->config = std::move(config);
    // The zoom is kept as it is applied, so that its label and its steps start from that value.
    app->config.scale = usable_scale(app->config.scale);
    app->video.output_records = video_output_records_folder();

    // A restored session decides the panes, the active side and the view mode; left_path and
    // right_path are then not consulted.
    if (!restore_active_session(*app)) {
        // A stored folder that is gone, or whose disk does not answer in time, opens as the home folder.
        const std::vector<bool> folders = existing_local_folders(app->tasks, {app->config.left_path, app->config.right_path});
        PathString left = folders[0] ? app->config.left_path : home_dir_or_dot();
        PathString right = folders[1] ? app->config.right_path : home_dir_or_dot();
        app->left_pane = new_pane_with_tab(std::move(left), app->config.show_hidden);
        app->right_pane = new_pane_with_tab(std::move(right), app->config.show_hidden);
        app->active_side = Side::Left;
    }

    // Needs the panes and the active side set above, since it navigates the active tab of the
    // active pane. After a restored session, that is the side the session names.
    if (start_path) open_start_path(*app, *start_path);

    if (!app->config.hide_about_on_startup) app->modal = ModalDialog(ModalDialog::About{});

    app->folder_sizes = new_folder_size_cache(app->tasks);
    app->thumbnails = new_thumbnail_cache(app->tasks, context.repaint);
    // The thumbnail cache must be created first, because this one is given its reads.
    app->hover_preview = new_hover_preview_cache(app->tasks, context.repaint, app->thumbnails.reads);
    app->max_texture_side = context.max_texture_side;
    app->repaint = context.repaint;
    start_clearing_copy_temporaries(*app);
    start_looking_for_unfinished_batch_renames(*app);
    start_drive_listing(*app);
    app->refresh = create_pane_refresh(app->tasks, context.repaint);
    app->window_handle = context.window_handle;
    return app;
}

//-----------------------------------------------------------------------------
// [SECTION] Saving at exit
//-----------------------------------------------------------------------------

void tell_settings_not_saved(App& app) {
    if (take_settings_not_saved_notice())
        set_status_message_owned(app, fill(tr(app_texts::settings_not_saved), {utf8_lossy(config_file_path())}));
}

// Only the active tab of each pane goes into these two fields, and they must be set before the
// save. The next start reads them when it has no active session to restore.
void save_on_exit(App& app) {
    app.config.left_path = active_tab(app.left_pane).path;
    app.config.right_path = active_tab(app.right_pane).path;
    save_config(app.config);
}

}  // namespace quennel
