// The main window's frame callbacks and drawing pass (main_window.h).
//
// Index of this file:
// [SECTION] Frame callbacks
// [SECTION] Fitting the window
// [SECTION] Zoom keys and the appearance
// [SECTION] Drawing pass
// [SECTION] Tool windows
#include "app/main_window.h"

#include <algorithm>
#include <cfloat>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "app/app.h"
#include "app/bars.h"
#include "app/bars_panel.h"
#include "app/copy_move_request.h"
#include "app/drag_out_start_ui.h"
#include "app/editor_actions.h"
#include "app/file_requests.h"
#include "app/frame_logic.h"
#include "app/modal_dialog_window.h"
#include "app/palette_window.h"
#include "app/pane_actions.h"
#include "app/panes_view.h"
#include "app/shortcut_keys_ui.h"
#include "app/start_up.h"
#include "app/tool_windows_ui.h"
#include "app/video_jobs_ui.h"
#include "core/text.h"
#include "journal/journal.h"
#include "journal/journal_panel.h"
#include "ops/operations_panel.h"
#include "pane/sidebar_panel.h"
#include "platform/file_icons.h"
#include "quennelops/ui_language.h"
#include "settings/config_file.h"
#include "ui/appearance.h"
#include "ui/panel_layout.h"
#include "ui/widgets.h"
#include "video/video_jobs.h"

namespace quennel {

//-----------------------------------------------------------------------------
// [SECTION] Frame callbacks
//-----------------------------------------------------------------------------

namespace {

// How long the end waits for canceled tasks; an operation ends within 2 s of its cancel.
constexpr std::chrono::milliseconds exit_wait{5000};

}  // namespace

AppCallbacks::AppCallbacks(AppConfig config, std::optional<PathString> start_path, TextureFactory& textures)
    : config_(std::move(config)), start_path_(std::move(start_path)), textures_(textures) {}

void AppCallbacks::on_start(WindowHost& host) {
    if (app_) return;
    CreationContext context;
    if (const std::uint64_t handle = host.native_handle(); handle != 0) context.window_handle = handle;
    context.repaint = host.repaint_handle();
    context.max_texture_side = textures_.max_texture_side();
    app_ = create_app(context, std::move(config_), std::move(start_path_));
    apply_appearance(ImGui::GetCurrentContext(), app_->config.theme, app_->config.font_size, app_->config.scale);
    resources_ = make_shell_resources(textures_, decode_window_icon(embedded_app_icon_png()));
}

void AppCallbacks::on_frame(WindowHost& host) {
    if (!app_) return;
    run_frame_logic(*app_, host);
    if (!resources_.about_logo && app_->modal && std::holds_alternative<ModalDialog::About>(app_->modal->value)) {
        std::optional<WindowIcon> logo = decode_window_icon(embedded_other_product_logo_png());
        if (!logo) logo = WindowIcon{1, 1, {0, 0, 0, 0}};
        resources_.about_logo = textures_.create_texture(IconPixels{logo->width, logo->height, logo->rgba});
    }
    show_main_window(*app_, resources_, host);
    // What the drawing pass navigated to starts listing at once, not with the next frame.
    run_tab_listings(*app_);
}

bool AppCallbacks::on_close_request(WindowHost&) { return !app_ || editor_allows_program_close(*app_); }

TaskService* AppCallbacks::task_service() { return app_ ? &app_->tasks : nullptr; }

void AppCallbacks::on_exit(WindowHost&) {
    if (!app_) return;
    save_on_exit(*app_);
    // A task stuck on a disk that does not answer (a listing, a size, a copy) would hold the
    // process after its window: past the wait the process ends with it, nothing freed under it.
    // A task left to the process ends it the same way: the window's teardown (and a leak check,
    // which stops every thread) would otherwise wait for a thread a disk holds.
    if (!end_tasks(*app_, exit_wait) || app_->tasks.left_running() > 0) {
        std::fflush(nullptr);
        std::_Exit(0);
    }
}

int start_program(int argc, char** argv) {
    AppConfig config = load_config();
    const auto language = static_cast<std::uint8_t>(config.lang);
    set_ui_language_flag(language);
    quennelops::set_ui_language_flag(language);

    std::vector<std::string_view> arguments;
    for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
    std::optional<PathString> start_path = pick_start_path(arguments);

    const WindowOptions options = main_window_options(config);
    AppCallbacks callbacks(std::move(config), std::move(start_path), gl_texture_factory());
    return run_window(options, callbacks);
}

//-----------------------------------------------------------------------------
// [SECTION] Fitting the window
//-----------------------------------------------------------------------------

WindowFit fit_window_to_monitor(const WindowRect& outer, ImVec2 monitor) {
    const float height = outer.height > monitor.y - 16.0f ? std::max(monitor.y - 16.0f, 300.0f) : outer.height;
    const float width = outer.width > monitor.x - 16.0f ? std::max(monitor.x - 16.0f, 400.0f) : outer.width;
    const float x = std::clamp(outer.x, 8.0f, std::max(monitor.x - width - 8.0f, 8.0f));
    const float y = std::clamp(outer.y, 8.0f, std::max(monitor.y - height - 8.0f, 8.0f));
    WindowFit fit;
    const bool resized = width != outer.width || height != outer.height;
    if (resized) fit.inner_size = ImVec2(width, height);
    if (resized || x != outer.x || y != outer.y) fit.outer_position = ImVec2(x, y);
    return fit;
}

void fit_window_once(App& app, WindowHost& host) {
    if (app.window_fitted) return;
    float monitor_width = 0.0f, monitor_height = 0.0f;
    host.monitor_size(monitor_width, monitor_height);
    const std::optional<WindowRect> outer = host.outer_rect();
    if (monitor_width <= 0.0f || monitor_height <= 0.0f || !outer) return;
    app.window_fitted = true;
    const WindowFit fit = fit_window_to_monitor(*outer, ImVec2(monitor_width, monitor_height));
    if (fit.inner_size) host.set_inner_size(fit.inner_size->x, fit.inner_size->y);
    if (fit.outer_position) host.set_outer_position(fit.outer_position->x, fit.outer_position->y);
}

//-----------------------------------------------------------------------------
// [SECTION] Zoom keys and the appearance
//-----------------------------------------------------------------------------

std::optional<std::uint8_t> take_zoom_key() {
    if (consume_shortcut(ImGuiMod_Ctrl, ImGuiKey_0) || consume_shortcut(ImGuiMod_Ctrl, ImGuiKey_Keypad0)) return zoom_reset_step;
    if (consume_shortcut(ImGuiMod_Ctrl, ImGuiKey_KeypadAdd)) return zoom_in_step;
    if (consume_shortcut(ImGuiMod_Ctrl, ImGuiKey_Equal)) return zoom_in_step;
    if (consume_shortcut(ImGuiMod_Ctrl, ImGuiKey_Minus) || consume_shortcut(ImGuiMod_Ctrl, ImGuiKey_KeypadSubtract)) return zoom_out_step;
    return std::nullopt;
}

void step_zoom(App& app, ImGuiContext* context, std::uint8_t mode) {
    step_zoom(app, mode);
    apply_changed_appearance(app, context);
}

void apply_changed_appearance(App& app, ImGuiContext* context) {
    if (!app.appearance_changed) return;
    app.appearance_changed = false;
    apply_appearance(context, app.config.theme, app.config.font_size, app.config.scale);
}

//-----------------------------------------------------------------------------
// [SECTION] Drawing pass
//-----------------------------------------------------------------------------

namespace {

// The drawing pass's step after the panes: the files the window received since the last frame,
// dropped at the pointer onto the panes as they were drawn.
void take_dropped_files(App& app, WindowHost& host) {
    std::vector<std::string> dropped = host.take_dropped_files();
    if (dropped.empty()) return;
    const ImVec2 pointer = ImGui::GetIO().MousePos;
    const std::optional<FileDropPlace> place =
        file_drop_place(app, last_pane_hit_areas(Side::Left), last_pane_hit_areas(Side::Right), pointer.x, pointer.y);
    drop_files_onto_panes(app, std::move(dropped), place);
}

}  // namespace

namespace {

// Which of the bars above and below the panes are drawn, and whether the panes pack: where the
// window is too short for them and for the panes' rows, the session strip gives way first, then the
// panes pack their strips, then the toolbar and last the status bar give way.
struct ShownBars {
    bool toolbar = true;
    bool session_bar = true;
    bool status_bar = true;
    bool compact_panes = false;
};

constexpr float toolbar_points = 38.0f;
constexpr float session_bar_points = 30.0f;
float status_bar_points() { return std::max(26.0f, default_font_size * text_scale() + 8.0f); }

// The points the operations, video-jobs and journal panels take this frame.
float lower_panels_points(App& app) {
    float points = 0.0f;
    if (const std::size_t count = app.operations.operations.size(); count > 0) {
        points += app.operations_visible ? operations_panel_fitted_height(app.operations, operations_panel_height(count), 416.0f)
                                         : operations_list_fitted_height(app.operations, operations_list_height(count), 268.8f);
    }
    if (const std::size_t minimized = minimized_video_jobs(app.video).size(); minimized > 0) {
        points += video_jobs_panel_height(minimized, app.video.panel_content_height);
    }
    if (app.journal_visible && !app.journal.empty()) points += journal_panel_height(app.journal.size());
    return points;
}

ShownBars bars_that_fit(App& app) {
    float room = ImGui::GetMainViewport()->WorkSize.y - std::round(px(lower_panels_points(app)));
    const auto take = [&room](float points, float kept) {
        const float extent = std::round(px(points));
        if (room - extent < kept) return false;
        room -= extent;
        return true;
    };
    const float compact = panes_min_height(true);
    ShownBars shown;
    shown.status_bar = take(status_bar_points(), compact);
    shown.toolbar = take(toolbar_points, compact);
    shown.session_bar = take(session_bar_points, panes_min_height(false));
    shown.compact_panes = room < panes_min_height(false);
    return shown;
}

}  // namespace

float operations_panel_height(std::size_t operations) { return std::min(64.0f * static_cast<float>(operations) + 72.0f, 416.0f); }
float operations_list_height(std::size_t operations) { return std::min(84.0f * static_cast<float>(operations) + 16.0f, 268.8f); }
float journal_panel_height(std::size_t entries) { return std::min(56.0f * static_cast<float>(entries) + 40.0f, 308.0f); }

void show_main_window(App& app, ShellResources& resources, WindowHost& host) {
    fit_window_once(app, host);
    continue_drag_out(app, *ImGui::GetCurrentContext());

    if (const std::optional<std::uint8_t> zoom = take_zoom_key()) step_zoom(app, ImGui::GetCurrentContext(), *zoom);

    handle_shortcuts(app);

    // A folder that cannot be watched because the system's limit is reached is told once.
    if (std::optional<std::string> limit = take_watch_limit_message(app.refresh.dir_watch)) set_status_message_owned(app, std::move(*limit));

    PanelLayout layout = PanelLayout::of_main_viewport();
    ThemePalette palette = current_theme_palette();
    const ShownBars bars = bars_that_fit(app);
    app.compact_panes = bars.compact_panes;
    hold_tooltips(app.modal.has_value());

    if (bars.toolbar) {
        layout.panel(PanelFrame{.id = "toolbar",
                                .edge = PanelEdge::Top,
                                .size = toolbar_points,
                                .margin = {10.0f, 0.0f},
                                .fill = palette.window,
                                .separator = palette.border},
                     [&] { toolbar_panel_layout(palette, app, resources.app_icon); });
    }

    if (bars.session_bar) {
        palette = current_theme_palette();
        SessionStripRequest session_request;
        layout.panel(PanelFrame{.id = "session_bar",
                                .edge = PanelEdge::Top,
                                .size = session_bar_points,
                                .margin = {8.0f, 2.0f},
                                .fill = palette.window,
                                .separator = palette.border},
                     [&] { session_bar_layout(app, palette, session_request); });
        carry_out_session_strip_request(app, session_request);
    }

    if (bars.status_bar) {
        palette = current_theme_palette();
        std::uint8_t zoom_request = no_zoom_request;
        // The status bar holds its counts in the body text, whatever its size.
        layout.panel(PanelFrame{.id = "status_bar",
                                .edge = PanelEdge::Bottom,
                                .size = status_bar_points(),
                                .margin = {6.0f, 2.0f},
                                .fill = palette.panel,
                                .separator = palette.border},
                     [&] { show_function_key_bar_layout(app, palette, zoom_request); });
        if (zoom_request != no_zoom_request) step_zoom(app, ImGui::GetCurrentContext(), zoom_request);
    }

    if (!app.operations.operations.empty()) {
        palette = current_theme_palette();
        const std::size_t count = app.operations.operations.size();
        OperationsPanelRequest panel_request;
        QueueListRequest list_request;
        if (app.operations_visible) {
            // operations_panel_height is a floor: the panel grows so that every block keeps its lines.
            const float height = operations_panel_fitted_height(app.operations, operations_panel_height(count), 416.0f);
            layout.panel(PanelFrame{.id = "ops_queue",
                                    .edge = PanelEdge::Bottom,
                                    .size = height,
                                    .margin = {0.0f, 0.0f},
                                    .fill = palette.window,
                                    .separator = palette.border},
                         [&] { operations_panel_layout(palette, app.operations, panel_request); });
            carry_out_operations_panel_request(app.operations, std::move(panel_request), app.operations_visible, OperationClock::now());
        } else {
            // operations_list_height is a floor: the list grows so that a block's error lines are whole in view.
            const float height = operations_list_fitted_height(app.operations, operations_list_height(count), 268.8f);
            layout.panel(PanelFrame{.id = "ops_bar",
                                    .edge = PanelEdge::Bottom,
                                    .size = height,
                                    .margin = {12.0f, 8.0f},
                                    .fill = palette.window,
                                    .separator = palette.border},
                         [&] { show_operations_queue_area(app.operations, palette, list_request); });
            carry_out_queue_list_request(app.operations, std::move(list_request));
        }
    }

    show_video_jobs_bar(app, layout);

    if (app.journal_visible && app.journal.empty()) app.journal_visible = false;
    if (app.journal_visible) {
        palette = current_theme_palette();
        bool journal_close = false;
        std::optional<std::uint64_t> journal_undo;
        layout.panel(PanelFrame{.id = "journal_panel",
                                .edge = PanelEdge::Bottom,
                                .size = journal_panel_height(app.journal.size()),
                                .margin = {0.0f, 0.0f},
                                .fill = palette.window,
                                .separator = palette.border},
                     [&] { show_journal_panel_frame(palette, journal_close, app.journal, journal_undo_target(app.journal), journal_undo); });
        if (journal_undo) undo_journal_entry(app, *journal_undo);
        if (journal_close) app.journal_visible = false;
    }

    if (app.sidebar_visible) {
        SidebarAction sidebar_action;
        palette = current_theme_palette();
        layout.panel(PanelFrame{.id = "sidebar",
                                .edge = PanelEdge::Left,
                                .size = 224.0f,
                                .margin = {8.0f, 2.0f},
                                .fill = palette.window,
                                .separator = palette.border,
                                .resizable = true,
                                .min_size = 180.0f,
                                .max_size = 480.0f},
                     [&] {
                         sidebar_action = show_sidebar(SidebarContent{app.config.favorites, app.config.remote_favorites, app.drives,
                                                                      active_tab(active_pane(app)).path, app.repaint});
                     });
        carry_out_sidebar_action(app, std::move(sidebar_action));
    }

    palette = current_theme_palette();
    const ImVec2 margin(central_margin.x, app.compact_panes ? 0.0f : central_margin.y);
    layout.central("##central_panel", margin, palette.panel, [&] { show_left_pane_panel(app, resources); });
    take_dropped_files(app, host);

    hold_tooltips(false);
    show_modal_dialog(app, resources.about_logo ? &*resources.about_logo : nullptr);

    // The tool windows follow here, each with its request record, in the order of the tool table.
    ToolWindowContext tool_context{resources, host};
    show_tool_windows(app, tool_context);

    show_command_palette_frame(app);

    // The listings asked for while drawing start now, not a frame later.
    run_tab_listings(app);

    // The theme and zoom changes of the frame, in effect from the next frame on.
    apply_changed_appearance(app, ImGui::GetCurrentContext());
}

//-----------------------------------------------------------------------------
// [SECTION] Tool windows
//-----------------------------------------------------------------------------

ToolWindowFrame::ToolWindowFrame(const ToolWindowSettings& settings) : bordered_(settings.border.has_value()) {
    ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoCollapse;
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    const auto within_screen = [&](ImVec2 size) {
        return ImVec2(std::min(size.x, viewport->WorkSize.x), std::min(size.y, viewport->WorkSize.y));
    };
    if (settings.resizable) {
        // Never larger than the main window: content that needs more room scrolls.
        flags |= ImGuiWindowFlags_HorizontalScrollbar;
        if (settings.default_size.x > 0.0f && settings.default_size.y > 0.0f) {
            ImGui::SetNextWindowSize(within_screen(ImVec2(px(settings.default_size.x), px(settings.default_size.y))), ImGuiCond_FirstUseEver);
        }
        ImGui::SetNextWindowSizeConstraints(within_screen(ImVec2(px(settings.min_size.x), px(settings.min_size.y))), viewport->WorkSize);
    } else {
        // As large as its content, within the main window: what does not fit scrolls.
        flags |= ImGuiWindowFlags_NoResize | ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_HorizontalScrollbar;
        ImGui::SetNextWindowSizeConstraints(ImVec2(0.0f, 0.0f), viewport->WorkSize);
    }
    if (bordered_) {
        ImGui::PushStyleColor(ImGuiCol_Border, *settings.border);
        ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 1.0f);
    }
    open_ = ImGui::Begin(settings.identity.c_str(), nullptr, flags);
    // While it has the keyboard focus, the panes' keys are off.
    mark_tool_window();
    if (open_ && settings.focus_first_field && ImGui::IsWindowAppearing()) focus_first_text_field();
    // The window stays inside the main window (after the main window shrank, or at a larger zoom).
    const ImVec2 pos = ImGui::GetWindowPos();
    const ImVec2 size = ImGui::GetWindowSize();
    const ImVec2 work_max(viewport->WorkPos.x + viewport->WorkSize.x, viewport->WorkPos.y + viewport->WorkSize.y);
    const ImVec2 inside(std::max(viewport->WorkPos.x, std::min(pos.x, work_max.x - size.x)),
                        std::max(viewport->WorkPos.y, std::min(pos.y, work_max.y - size.y)));
    if (inside.x != pos.x || inside.y != pos.y) ImGui::SetWindowPos(inside);
    draw_current_window_shadow(ShadowKind::Window);
}

ToolWindowFrame::~ToolWindowFrame() {
    ImGui::End();
    if (bordered_) {
        ImGui::PopStyleVar();
        ImGui::PopStyleColor();
    }
}

}  // namespace quennel
