// The main window: the App's frame callbacks as the window shell calls them (creation before the
// first frame, the logic and drawing passes every frame, the save at exit) and the drawing pass of
// every frame: the window fitted to the monitor once, the zoom keys, the panels of the main window
// in their fixed order, the modal dialog, the tool windows and the command palette; a changed
// appearance is applied to the GUI context at its end.
//
// Index of this file:
// [SECTION] Frame callbacks
// [SECTION] Fitting the window
// [SECTION] Zoom keys and the appearance
// [SECTION] Drawing pass
// [SECTION] Tool windows
#pragma once

#include <imgui.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "app/app.h"
#include "settings/app_config.h"
#include "ui/texture_factory.h"
#include "ui/window_shell.h"

namespace quennel {

//-----------------------------------------------------------------------------
// [SECTION] Frame callbacks
//-----------------------------------------------------------------------------

// The handler owns the App and the shell's resources the drawing passes use with it.
class AppCallbacks final : public FrameHandler {
public:
    // The creator's inputs, kept until on_start; textures is the renderer's texture maker.
    AppCallbacks(AppConfig config, std::optional<PathString> start_path, TextureFactory& textures);

    // create_app, then the appearance installed into the GUI context and the shell's resources made.
    void on_start(WindowHost& host) override;
    void on_frame(WindowHost& host) override;  // run_frame_logic, then show_main_window
    // False while the editor holds unsaved changes or saves (editor_allows_program_close).
    bool on_close_request(WindowHost& host) override;
    void on_exit(WindowHost& host) override;  // save_on_exit
    TaskService* task_service() override;     // the App's: the program's one service

    // The App once created, null before.
    App* app() { return app_.get(); }
    ShellResources& resources() { return resources_; }

private:
    AppConfig config_;
    std::optional<PathString> start_path_;
    TextureFactory& textures_;
    std::unique_ptr<App> app_;
    ShellResources resources_;
};

//-----------------------------------------------------------------------------
// [SECTION] Fitting the window
//-----------------------------------------------------------------------------

// The viewport commands that fit a window into the monitor: shrunk to the monitor minus 16 (never
// below 400 x 300) and moved at least 8 inside it. The inner size is sent when the width or the
// height changes (then the position too), the position alone when only it changes.
struct WindowFit {
    std::optional<ImVec2> inner_size;
    std::optional<ImVec2> outer_position;
};
WindowFit fit_window_to_monitor(const WindowRect& outer, ImVec2 monitor);

// Step 2 of the pass: fits the window on the first frame that knows the monitor size and the
// window's rectangle, then never again.
void fit_window_once(App& app, WindowHost& host);

//-----------------------------------------------------------------------------
// [SECTION] Zoom keys and the appearance
//-----------------------------------------------------------------------------

// The zoom key of this frame, consumed: Ctrl+0 (reset), else Ctrl+Plus or Ctrl+Equals (in), else
// Ctrl+Minus (out); none without one.
std::optional<std::uint8_t> take_zoom_key();

// step_zoom, then a changed appearance applied to the context.
void step_zoom(App& app, ImGuiContext* context, std::uint8_t mode);

// Applies the settings' theme, font size and scale to the context when the App marked them
// changed, and clears the mark.
void apply_changed_appearance(App& app, ImGuiContext* context);

//-----------------------------------------------------------------------------
// [SECTION] Drawing pass
//-----------------------------------------------------------------------------

// Sizes in points of the panels that depend on counts.
float operations_panel_height(std::size_t operations);
float operations_list_height(std::size_t operations);
float journal_panel_height(std::size_t entries);

void show_main_window(App& app, ShellResources& resources, WindowHost& host);

//-----------------------------------------------------------------------------
// [SECTION] Tool windows
//-----------------------------------------------------------------------------

// The frame of a tool window (quick view, editor, video compression, search, compare, network
// connection, host-key question, disk usage): a floating window without the toolkit's title bar
// (the content draws its own title row), whose identity text keeps its place and size across
// frames.
//
// The drawing pass shows the tool windows after the modal dialog and before the command palette,
// in the order of the tool table (app_tools.h): quick view, editor, video compression (one window
// per job), search, compare and synchronise, network connection followed by its host-key question,
// disk usage. Each is drawn while its state exists in App; before the window the pass creates the
// window's request record, the content fills it, and right after the window the pass carries it
// out (tool_windows_ui.h).
struct ToolWindowSettings {
    std::string identity;            // the window's identity (the toolkit keeps its place and size under it)
    ImVec2 default_size{0, 0};       // points; the first time the window is shown (resizable windows)
    ImVec2 min_size{0, 0};           // points; 0 x 0 for the toolkit's default
    bool resizable = true;           // otherwise it fits its content
    std::optional<ImU32> border;     // a 1-point border in this colour (the changed host key)
    bool focus_first_field = false;  // as it opens, its first text field takes the keyboard
};

// Begins the window on construction and ends it on destruction; draw the content while open().
class ToolWindowFrame {
public:
    explicit ToolWindowFrame(const ToolWindowSettings& settings);
    ~ToolWindowFrame();
    ToolWindowFrame(const ToolWindowFrame&) = delete;
    ToolWindowFrame& operator=(const ToolWindowFrame&) = delete;

    bool open() const { return open_; }

private:
    bool open_ = false;
    bool bordered_ = false;
};

}  // namespace quennel
