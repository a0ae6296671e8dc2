// The dialog slot's window: title-less, not collapsible, centred on the screen; its content is the
// open dialog's (modal_dialog_window.h).
#include "app/modal_dialog_window.h"

#include <imgui.h>

#include <cfloat>

#include "app/app.h"
#include "pane/properties_window.h"
#include "ui/appearance.h"

namespace quennel {

namespace {

// The toolkit derives the window's id from its name: the title, made non-empty.
std::string window_name(const std::string& title) { return title + "##modal_dialog"; }

template <class Dialog>
void show_dialog_window(App& app, Dialog& dialog, DialogFrameCells& cells) {
    const DialogWindowSettings settings = dialog_window_settings(static_cast<const Dialog&>(dialog));
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(viewport->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    // A dialog taller or wider than the window scrolls instead of leaving the screen.
    ImGui::SetNextWindowSizeConstraints(ImVec2(0.0f, 0.0f), viewport->WorkSize);
    ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings |
                             ImGuiWindowFlags_NoMove;
    if (settings.resizable) {
        ImGui::SetNextWindowSize(ImVec2(px(settings.default_width), px(settings.default_height)), ImGuiCond_Appearing);
    } else {
        flags |= ImGuiWindowFlags_NoResize;
        if (settings.default_width > 0.0f) {
            // A fixed width, the height fitted to the content.
            ImGui::SetNextWindowSize(ImVec2(px(settings.default_width), 0.0f), ImGuiCond_Always);
        } else {
            flags |= ImGuiWindowFlags_AlwaysAutoResize;
        }
    }
    if (ImGui::Begin(window_name(settings.title).c_str(), nullptr, flags)) show_dialog_contents(app, dialog, cells);
    ImGui::End();
}

}  // namespace

DialogWindowSettings dialog_window_settings(const ModalDialog::Properties&) { return DialogWindowSettings{std::string(properties_dialog_title())}; }

void show_dialog_contents(App&, ModalDialog::Properties& dialog, DialogFrameCells& cells) {
    show_properties_dialog(dialog.paths, PropertiesCounts{dialog.file_count, dialog.folder_count, dialog.size}, cells.close_request);
}

void show_modal_dialog(App& app) {
    if (!app.modal) return;
    DialogFrameCells cells;
    std::visit([&](auto& dialog) { show_dialog_window(app, dialog, cells); }, app.modal->value);
    finish_dialog_frame(app, std::move(cells));
}

}  // namespace quennel
