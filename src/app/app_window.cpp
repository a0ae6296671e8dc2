/*
 * Runs the program from the command line to the last save. start_program loads the configuration,
 * sets the language flags and hands an AppCallbacks to run_window. The App is built in on_start,
 * because it needs the window's handle and repaint handle; on_frame then runs logic before
 * drawing, and on_exit saves. Until on_start has run, app_ is null and the other two callbacks do
 * nothing.
 */
#include "app/app_window.h"

#include <imgui.h>

#include "app/app_creation.h"
#include "app/app_icon.h"
#include "app/frame_logic.h"
#include "app/main_window.h"
#include "app/start_up.h"
#include "core/text.h"
#include "quennelops/ui_language.h"
#include "settings/config_file.h"
#include "ui/appearance.h"

namespace quennel {

AppCallbacks::AppCallbacks(AppConfig config, std::optional<PathString> start_path, TextureFactory& textures)
    : config_(std::move(config)), start_path_(std::move(start_path)), textures_(textures) {}

void AppCallbacks::on_start(WindowHost& host) {
    // A second call would build from a configuration and start path already moved away.
    if (app_) return;
    CreationContext context;
    if (const std::uint64_t handle = host.native_handle(); handle != 0) context.window_handle = handle;
    context.repaint = host.repaint_handle();
    app_ = create_app(context, std::move(config_), std::move(start_path_));
    apply_appearance(ImGui::GetCurrentContext(), app_->config.theme, app_->config.font_size, app_->config.scale);
    resources_ = make_shell_resources(textures_, decode_window_icon(embedded_app_icon_png()));
}

void AppCallbacks::on_frame(WindowHost& host) {
    if (!app_) return;
    run_frame_logic(*app_, host);
    show_main_window(*app_, resources_, host);
}

void AppCallbacks::on_exit(WindowHost&) {
    if (app_) save_on_exit(*app_);
}

int start_program(int argc, char** argv) {
    AppConfig config = load_config();
    const auto language = static_cast<std::uint8_t>(config.lang);
    set_ui_language_flag(language);
    quennelops::set_ui_language_flag(language);

    std::vector<std::string_view> arguments;
    for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
    std::optional<PathString> start_path = pick_start_path(arguments);

    // Read from config before the next line moves it into the callbacks.
    const WindowOptions options = main_window_options(config);
    AppCallbacks callbacks(std::move(config), std::move(start_path), gl_texture_factory());
    return run_window(options, callbacks);
}

}  // namespace quennel
