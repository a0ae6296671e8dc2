// The tools' windows in the drawing pass (tool_windows_ui.h).
#include "app/tool_windows_ui.h"

#include <imgui.h>

#include "app/app.h"
#include "app/compare_ui.h"
#include "app/connection_requests.h"
#include "app/disk_usage_ui.h"
#include "app/editor_actions.h"
#include "app/main_window.h"
#include "app/quick_view_actions.h"
#include "app/search_requests.h"
#include "app/video_jobs_ui.h"
#include "editor/editor_window.h"
#include "remote/connection_window.h"
#include "remote/host_key_window.h"
#include "remote/remote_texts.h"
#include "tools/search_window.h"
#include "tools/tools_texts.h"
#include "ui/appearance.h"
#include "view/quick_view_window.h"

namespace quennel {

namespace {

// The quick view's window and its requests; its texture goes with it.
void show_quick_view_frame(App& app, ShellResources& resources) {
    if (app.quick_view && resources.pictures) {
        QuickViewRequests requests;
        {
            ToolWindowFrame frame(ToolWindowSettings{.identity = app.quick_view->name + "##quick_view",
                                                     .default_size = ImVec2(620.0f, 460.0f),
                                                     .min_size = ImVec2(0.0f, 0.0f),
                                                     .resizable = true,
                                                     .border = std::nullopt});
            if (frame.open()) show_quick_view_window(*app.quick_view, *resources.pictures, current_theme_palette(), true, requests);
        }
        if (requests.edit) {
            // The text goes to the editor in place of the quick view.
            const PathString path = app.quick_view->path;
            close_quick_view(app);
            open_in_editor(app, app.active_side, path);
        } else if (requests.close) {
            close_quick_view(app);
        }
    }
    if (!app.quick_view && resources.pictures) resources.pictures->release(quick_view_texture_key);
}

// The editor window while the editor holds a document or an opening, then its requests.
void show_editor_tool_window(App& app, WindowHost& host) {
    if (!editor_window_shown(app.editor)) return;
    EditorWindowRequests requests;
    {
        EditorWindowContent content{app.editor.state ? &*app.editor.state : nullptr, app.editor.opening ? &*app.editor.opening : nullptr,
                                    saving_file_name(app.editor), app.editor.save_asked_again,
                                    app.editor.saving.has_value() && app.editor.quit_question_open};
        const ToolWindowFrame frame(ToolWindowSettings{editor_window_identity(content), {900.0f, 640.0f}, {480.0f, 320.0f}, true, std::nullopt});
        if (frame.open()) show_editor_window(content, requests);
    }
    carry_out_editor_requests(app, requests, host);
}

// The Search window while App::search is set, then its requests.
void show_search_tool_window(App& app) {
    if (!app.search) return;
    SearchWindowRequests requests;
    {
        const ToolWindowSettings settings{
            std::string(tools_texts::search_window_identity), {search_window_width, search_window_height}, {0, 0}, true, std::nullopt};
        ToolWindowFrame frame(settings);
        if (frame.open()) show_search_window(*app.search, requests);
    }
    carry_out_search_requests(app, std::move(requests));
}

// The "Network connection" window while App::connection_form is set, then its requests.
void show_connection_tool_window(App& app) {
    if (!app.connection_form) return;
    ConnectionDialogRequests requests;
    {
        ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
        const ToolWindowFrame frame(ToolWindowSettings{std::string(tr(remote_texts::connection_title)), {}, {}, false, std::nullopt, true});
        if (frame.open()) show_connection_dialog(*app.connection_form, app.config.remote_favorites, requests);
    }
    carry_out_connection_dialog_requests(app, requests);
}

// The host-key question of a connection attempt, after the network connection window: "New host
// key", or "The host key has changed" framed in the palette's danger colour. An answer drops the
// question and goes to the waiting attempt (which may have ended: then nothing happens).
void show_host_key_question(App& app) {
    if (!app.host_key_question || !app.host_key_question->pending_question) return;
    HostKeyQuestionState& state = *app.host_key_question;
    const HostKeyQuestion question = *state.pending_question;
    std::optional<HostKeyAnswer> answer;
    ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    if (const auto* new_key = std::get_if<HostKeyQuestion::NewKey>(&question.value)) {
        const ToolWindowFrame frame(ToolWindowSettings{std::string(tr(remote_texts::new_host_key_title)), {}, {}, false, std::nullopt});
        if (frame.open()) show_new_host_key_dialog(state.host, new_key->key_type, new_key->fingerprint, answer);
    } else if (const auto* changed = std::get_if<HostKeyQuestion::ChangedKey>(&question.value)) {
        const ToolWindowFrame frame(
            ToolWindowSettings{std::string(tr(remote_texts::changed_host_key_title)), {}, {}, false, current_theme_palette().danger});
        if (frame.open()) show_host_key_changed_dialog(changed->known_fingerprint, changed->key_type, changed->received_fingerprint, answer);
    }
    if (!answer) return;
    state.pending_question.reset();
    (void)state.answer_sender.send(*answer);
}

}  // namespace

void show_tool_window(ToolWindow window, App& app, ToolWindowContext& context) {
    switch (window) {
        case ToolWindow::None: break;
        case ToolWindow::QuickView: show_quick_view_frame(app, context.resources); break;
        case ToolWindow::Editor: show_editor_tool_window(app, context.host); break;
        case ToolWindow::VideoCompression: show_video_compress_windows(app); break;
        case ToolWindow::Search: show_search_tool_window(app); break;
        case ToolWindow::CompareSync: show_compare_frame(app); break;
        case ToolWindow::Connection:
            show_connection_tool_window(app);
            show_host_key_question(app);
            break;
        case ToolWindow::DiskUsage: show_disk_usage_frame(app); break;
    }
}

void show_tool_windows(App& app, ToolWindowContext& context) {
    for (const AppTool& tool : app_tools()) show_tool_window(tool.window, app, context);
}

}  // namespace quennel
