// The dialog slot's window, title-less, not collapsible and centred on the screen, and the contents
// of the dialogs that edit or confirm something (modal_dialog_window.h).
//
// Index of this file:
// [SECTION] The slot's window
// [SECTION] Message box
// [SECTION] Name dialogs
// [SECTION] Delete confirmation
// [SECTION] Session name dialog
// [SECTION] Properties
// [SECTION] Batch rename
#include "app/modal_dialog_window.h"

#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <cfloat>
#include <type_traits>

#include "app/app.h"
#include "app/app_texts.h"
#include "core/text.h"
#include "core/unicode_text.h"
#include "ops/ops_texts.h"
#include "pane/pane_texts.h"
#include "pane/properties_window.h"
#include "tools/batch_rename_window.h"
#include "tools/tools_texts.h"
#include "ui/appearance.h"
#include "ui/ui_texts.h"
#include "ui/widgets.h"

namespace quennel {

//-----------------------------------------------------------------------------
// [SECTION] The slot's window
//-----------------------------------------------------------------------------

namespace {

// The toolkit derives the window's id from its name: the title, made non-empty.
std::string window_name(const std::string& title) { return title + "##modal_dialog"; }

template <class Dialog>
void show_dialog_window(App& app, Dialog& dialog, DialogFrameResult& result, const Texture* program_logo) {
    const DialogWindowSettings settings = dialog_window_settings(static_cast<const Dialog&>(dialog));
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(viewport->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    // A dialog taller or wider than the window scrolls instead of leaving the screen.
    ImGui::SetNextWindowSizeConstraints(ImVec2(0.0f, 0.0f), viewport->WorkSize);
    ImGuiWindowFlags flags =
        ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoMove;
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
    const bool open = ImGui::Begin(window_name(settings.title).c_str(), nullptr, flags);
    // Above every tool window, the one that raised it included, whichever was drawn or clicked last.
    if (ImGui::IsWindowAppearing()) ImGui::SetWindowFocus();
    // Its own popups (a combo's list) stay above it.
    if (!ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel)) {
        ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
    }
    draw_current_window_shadow(ShadowKind::Window);
    if (open) {
        if constexpr (std::is_same_v<Dialog, ModalDialog::About>) {
            show_about_contents(app, dialog, result, program_logo);
        } else {
            show_dialog_contents(app, dialog, result);
        }
    }
    ImGui::End();
}

}  // namespace

void show_modal_dialog(App& app, const Texture* program_logo) {
    if (!app.modal) return;
    DialogFrameResult result;
    std::visit([&](auto& dialog) { show_dialog_window(app, dialog, result, program_logo); }, app.modal->value);
    finish_dialog_frame(app, std::move(result));
}

//-----------------------------------------------------------------------------
// [SECTION] Message box
//-----------------------------------------------------------------------------

namespace {

constexpr float message_min_width = 360.0f;
// A longer text breaks into lines at this width.
constexpr float message_wrap_width = 520.0f;

void show_message_box_buttons(const ThemePalette& palette, bool& close_request) {
    const ImVec2 ok = primary_button_size("OK");
    RightToLeftRow row(ok.y);
    row.place(ok);
    if (primary_button(palette, "OK")) close_request = true;
}

void show_message_box(std::string_view title, bool& close_request, std::string_view text) {
    const ThemePalette palette = current_theme_palette();
    ScopedFont body(text_style_font(TextStyle::Body));
    // The content is at least 360 points wide, wider for a text that fits on one wider line.
    const float text_width = ImGui::CalcTextSize(text.data(), text.data() + text.size()).x;
    const float width =
        std::min(std::clamp(text_width, px(message_min_width), px(message_wrap_width)), dialog_content_width(message_wrap_width));
    const ImVec2 start = ImGui::GetCursorPos();
    ImGui::Dummy(ImVec2(width, 0.0f));
    ImGui::SetCursorPos(start);

    if (show_dialog_title(palette, "triangle-alert", palette.danger, title)) close_request = true;
    // A text taller than the window leaves beside the title and the button row scrolls in a box of
    // its own: "OK" stays in view.
    const ImGuiStyle& style = ImGui::GetStyle();
    const float below_text = primary_button_size("OK").y + px(40.0f) + style.WindowPadding.y * 2.0f;
    const float room = std::max(px(80.0f), ImGui::GetMainViewport()->WorkSize.y - ImGui::GetCursorPosY() - below_text);
    const float text_height = ImGui::CalcTextSize(text.data(), text.data() + text.size(), false, width).y;
    if (text_height > room) {
        ImGui::BeginChild("##message_text", ImVec2(std::min(width + style.ScrollbarSize, dialog_content_width(message_wrap_width)), room));
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width);
        ImGui::TextUnformatted(text.data(), text.data() + text.size());
        ImGui::PopTextWrapPos();
        ImGui::EndChild();
    } else {
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width);
        ImGui::TextUnformatted(text.data(), text.data() + text.size());
        ImGui::PopTextWrapPos();
    }
    dialog_button_row_start();
    show_message_box_buttons(palette, close_request);
}

}  // namespace

DialogWindowSettings dialog_window_settings(const ModalDialog::Message& dialog) { return DialogWindowSettings{dialog.title}; }

void show_dialog_contents(App&, ModalDialog::Message& dialog, DialogFrameResult& result) {
    show_message_box(dialog.title, result.close_request, dialog.text);
}

//-----------------------------------------------------------------------------
// [SECTION] Name dialogs
//-----------------------------------------------------------------------------

namespace {

struct NameDialogLayout {
    float min_width = 320.0f;
    std::string_view icon;
    std::string_view title;
    std::string_view confirm_label;
};

// A row of buttons from left to right, in the order they are placed.
class LeftToRightRow {
public:
    explicit LeftToRightRow(float tallest_item_height)
        : start_(ImGui::GetCursorScreenPos()), x_(start_.x), height_(std::max(px(26.0f), tallest_item_height)) {}
    ~LeftToRightRow() {
        ImGui::SetCursorScreenPos(start_);
        ImGui::Dummy(ImVec2(std::max(0.0f, ImGui::GetContentRegionAvail().x), height_));
    }
    void place(ImVec2 item_size) {
        ImGui::SetCursorScreenPos(ImVec2(x_, start_.y + std::floor((height_ - item_size.y) * 0.5f)));
        x_ += item_size.x + ImGui::GetStyle().ItemSpacing.x;
    }

private:
    ImVec2 start_;
    float x_;
    float height_;
};

// The confirming button (blue, inverse text) first, then "Cancel"; true when the dialog is
// confirmed by the button or by Enter in the field.
bool show_name_dialog_buttons(const ThemePalette& palette, std::string_view confirm_label, bool enter_confirmed, bool& close_request) {
    const std::string_view cancel_label = tr(ui_texts::cancel);
    const ImVec2 confirm_size = primary_button_size(confirm_label);
    const ImVec2 cancel_size = primary_button_size(cancel_label);
    LeftToRightRow row(std::max(confirm_size.y, cancel_size.y));
    row.place(confirm_size);
    const bool confirmed = primary_button(palette, confirm_label) || enter_confirmed;
    row.place(cancel_size);
    if (icon_text_button(palette.control_fill, palette.text, {}, cancel_label).clicked) close_request = true;
    if (confirmed) close_request = true;
    return confirmed;
}

// Draws the dialog up to its button row; true when confirmed this frame.
bool show_name_dialog(const NameDialogLayout& layout, const std::string* path_line, std::string& name, bool& close_request) {
    const ThemePalette palette = current_theme_palette();
    ScopedFont body(text_style_font(TextStyle::Body));
    const ImVec2 start = ImGui::GetCursorPos();
    ImGui::Dummy(ImVec2(dialog_content_width(layout.min_width), 0.0f));
    ImGui::SetCursorPos(start);

    if (show_dialog_title(palette, layout.icon, palette.primary, layout.title)) close_request = true;
    if (path_line != nullptr) {
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + dialog_content_width(layout.min_width));
        ImGui::TextUnformatted(path_line->c_str());
        ImGui::PopTextWrapPos();
    }
    // Typing always goes into the field: it asks for the focus whenever it does not have it, but
    // not while a button is held (taking the focus then would cancel the click of the close
    // control drawn before it).
    const ImGuiID field_id = ImGui::GetID("##entry_name");
    if (ImGui::GetActiveID() != field_id && !ImGui::IsAnyMouseDown()) ImGui::SetKeyboardFocusHere();
    // Escape does nothing here: the field would throw the typed text away.
    ImGui::SetKeyOwner(ImGuiKey_Escape, ImGui::GetID("##escape_ignored"), ImGuiInputFlags_LockThisFrame);
    // The whole name is selected when the field first takes the keys after the dialog opened, so
    // that typing replaces it (the toolkit would keep the caret of the field's last edit when the
    // same field comes back with the same text).
    ImGuiStorage* storage = ImGui::GetStateStorage();
    const ImGuiID fresh = ImGui::GetID("##entry_name_fresh");
    if (ImGui::IsWindowAppearing()) storage->SetBool(fresh, true);
    ImGuiInputTextFlags flags = ImGuiInputTextFlags_EnterReturnsTrue;
    if (storage->GetBool(fresh, false)) flags |= ImGuiInputTextFlags_AutoSelectAll;
    ImGui::SetNextItemWidth(-FLT_MIN);
    const bool enter = ImGui::InputText("##entry_name", &name, flags);
    if (ImGui::IsItemActive()) storage->SetBool(fresh, false);
    dialog_button_row_start();
    return show_name_dialog_buttons(palette, layout.confirm_label, enter, close_request);
}

}  // namespace

DialogWindowSettings dialog_window_settings(const ModalDialog::NewFolder&) { return DialogWindowSettings{pane_texts::new_folder.str()}; }

void show_dialog_contents(App&, ModalDialog::NewFolder& dialog, DialogFrameResult& result) {
    if (show_name_dialog({320.0f, "folder-plus", tr(pane_texts::new_folder), tr(app_texts::create)}, nullptr, dialog.name,
                         result.close_request)) {
        result.outcome = DialogOutcome(dialog);
    }
}

DialogWindowSettings dialog_window_settings(const ModalDialog::NewFile&) { return DialogWindowSettings{pane_texts::new_file_hint.str()}; }

void show_dialog_contents(App&, ModalDialog::NewFile& dialog, DialogFrameResult& result) {
    if (show_name_dialog({320.0f, "file-plus", tr(pane_texts::new_file_hint), tr(app_texts::create)}, nullptr, dialog.name,
                         result.close_request)) {
        result.outcome = DialogOutcome(dialog);
    }
}

DialogWindowSettings dialog_window_settings(const ModalDialog::Rename&) { return DialogWindowSettings{pane_texts::rename_label.str()}; }

void show_dialog_contents(App&, ModalDialog::Rename& dialog, DialogFrameResult& result) {
    const std::string shown_path = dialog.shown_path.empty() ? utf8_lossy(dialog.path) : dialog.shown_path;
    if (show_name_dialog({360.0f, "pencil", tr(pane_texts::rename_label), tr(pane_texts::rename_label)}, &shown_path, dialog.new_name,
                         result.close_request)) {
        result.outcome = DialogOutcome(dialog);
    }
}

//-----------------------------------------------------------------------------
// [SECTION] Delete confirmation
//-----------------------------------------------------------------------------

namespace {

constexpr float delete_dialog_min_width = 380.0f;
constexpr float delete_list_max_height = 160.0f;

std::string_view delete_dialog_title(bool permanent) {
    return permanent ? tr(ops_texts::permanent_deletion_running) : tr(app_texts::move_to_recycle_bin);
}

// The paths as the user reads them: `shown`, else each path made readable into `made`.
const std::vector<std::string>& delete_confirmation_texts(const std::vector<PathString>& paths, const std::vector<std::string>& shown,
                                                          std::vector<std::string>& made) {
    if (shown.size() == paths.size()) return shown;
    made.reserve(paths.size());
    for (const PathString& path : paths) made.push_back(utf8_lossy(path));
    return made;
}

// Each path whole, broken into lines at the list's edge (a long name anywhere in it).
void show_delete_confirmation_list(const std::vector<std::string>& texts) {
    // A pixel short of the edge: a line cut there, rounded up, still ends inside.
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + ImGui::GetContentRegionAvail().x - 1.0f);
    for (const std::string& text : texts) {
        ImGui::TextUnformatted(text.c_str());
        record_text_item("##delete_path", text);
    }
    ImGui::PopTextWrapPos();
}

// The list's height for its wrapped paths, at most `most`.
float delete_confirmation_list_height(const std::vector<std::string>& texts, float width, float most) {
    const ImGuiStyle& style = ImGui::GetStyle();
    // Room for the scroll bar, should the list need one.
    const float wrap = std::max(1.0f, width - style.ScrollbarSize);
    float height = style.WindowPadding.y;
    for (const std::string& text : texts) {
        if (height >= most) break;
        height += ImGui::CalcTextSize(text.data(), text.data() + text.size(), false, wrap).y + style.ItemSpacing.y;
    }
    return std::min(height, most);
}

void show_delete_confirmation_buttons(bool permanent, const ThemePalette& palette, const std::vector<PathString>& paths, Side side,
                                      DialogOutcome& outcome, bool& close_request) {
    const std::string_view confirm_label = permanent ? tr(pane_texts::delete_label) : tr(app_texts::recycle_bin);
    const std::string_view cancel_label = tr(ui_texts::cancel);
    // The danger button carries an icon before its label.
    const ImVec2 confirm_size(primary_button_size(confirm_label).x + px(22.0f), primary_button_size(confirm_label).y);
    const ImVec2 cancel_size = primary_button_size(cancel_label);
    LeftToRightRow row(std::max(confirm_size.y, cancel_size.y));
    row.place(confirm_size);
    if (danger_button(palette.danger, confirm_label).clicked) {
        outcome = DialogOutcome(DialogOutcome::Delete{paths, side, permanent});
        close_request = true;
    }
    row.place(cancel_size);
    if (icon_text_button(palette.control_fill, palette.text, {}, cancel_label).clicked) close_request = true;
}

void show_delete_confirmation(std::string_view title, bool& close_request, bool permanent, const std::vector<PathString>& paths,
                              const std::vector<std::string>& shown, DialogOutcome& outcome, Side side) {
    const ThemePalette palette = current_theme_palette();
    ScopedFont body(text_style_font(TextStyle::Body));
    const ImVec2 start = ImGui::GetCursorPos();
    ImGui::Dummy(ImVec2(dialog_content_width(delete_dialog_min_width), 0.0f));
    ImGui::SetCursorPos(start);

    if (show_dialog_title(palette, "trash-2", palette.danger, title)) close_request = true;
    if (permanent) show_colored_label(palette.danger, tr(app_texts::irreversible));
    ImGui::TextUnformatted(fill(tr(app_texts::confirm_deletion), {std::to_string(paths.size())}).c_str());
    // The list scrolls once it is taller than the limit.
    std::vector<std::string> made;
    const std::vector<std::string>& texts = delete_confirmation_texts(paths, shown, made);
    const float width = dialog_content_width(delete_dialog_min_width);
    const float height = delete_confirmation_list_height(texts, width, px(delete_list_max_height));
    if (ImGui::BeginChild("##delete_paths", ImVec2(width, std::max(height, px(64.0f))), ImGuiChildFlags_None)) {
        show_delete_confirmation_list(texts);
    }
    ImGui::EndChild();
    dialog_button_row_start();
    show_delete_confirmation_buttons(permanent, palette, paths, side, outcome, close_request);
}

}  // namespace

DialogWindowSettings dialog_window_settings(const ModalDialog::ConfirmDelete& dialog) {
    return DialogWindowSettings{std::string(delete_dialog_title(dialog.permanent))};
}

void show_dialog_contents(App&, ModalDialog::ConfirmDelete& dialog, DialogFrameResult& result) {
    show_delete_confirmation(delete_dialog_title(dialog.permanent), result.close_request, dialog.permanent, dialog.paths, dialog.shown_paths,
                             result.outcome, dialog.side);
}

//-----------------------------------------------------------------------------
// [SECTION] Session name dialog
//-----------------------------------------------------------------------------

namespace {

constexpr float session_dialog_min_width = 320.0f;

std::string_view session_dialog_title(bool is_new) { return is_new ? tr(app_texts::new_session) : tr(app_texts::rename_session); }

void show_save_session_buttons(const ThemePalette& palette, std::string_view confirm_label, bool enter_confirmed, DialogOutcome& outcome,
                               std::size_t slot, const std::string& name, bool is_new, bool& close_request) {
    if (confirm_and_cancel_buttons(palette, confirm_label, close_request) || enter_confirmed) {
        outcome = DialogOutcome(DialogOutcome::SessionName{name, slot, is_new});
        close_request = true;
    }
}

void show_save_session_dialog(std::string_view title, bool& close_request, bool is_new, std::string& name, std::string_view confirm_label,
                              DialogOutcome& outcome, std::size_t slot) {
    const ThemePalette palette = current_theme_palette();
    ScopedFont body(text_style_font(TextStyle::Body));
    const ImVec2 start = ImGui::GetCursorPos();
    ImGui::Dummy(ImVec2(dialog_content_width(session_dialog_min_width), 0.0f));
    ImGui::SetCursorPos(start);

    if (show_dialog_title(palette, "layout-grid", palette.primary, title)) close_request = true;
    if (is_new) {
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + dialog_content_width(session_dialog_min_width));
        ImGui::TextUnformatted(tr(app_texts::new_session_explanation).data());
        ImGui::PopTextWrapPos();
    }
    // The field keeps the keyboard focus: it asks for it whenever it does not have it.
    const ImGuiID field_id = ImGui::GetID("##session_name");
    if (ImGui::GetActiveID() != field_id) ImGui::SetKeyboardFocusHere();
    const bool enter = ImGui::InputText("##session_name", &name, ImGuiInputTextFlags_EnterReturnsTrue);
    dialog_button_row_start();
    show_save_session_buttons(palette, confirm_label, enter, outcome, slot, name, is_new, close_request);
}

}  // namespace

DialogWindowSettings dialog_window_settings(const ModalDialog::SessionName& dialog) {
    return DialogWindowSettings{std::string(session_dialog_title(dialog.is_new))};
}

void show_dialog_contents(App&, ModalDialog::SessionName& dialog, DialogFrameResult& result) {
    const std::string_view confirm = dialog.is_new ? tr(app_texts::save) : tr(pane_texts::rename_label);
    show_save_session_dialog(session_dialog_title(dialog.is_new), result.close_request, dialog.is_new, dialog.name, confirm, result.outcome,
                             dialog.slot);
}

//-----------------------------------------------------------------------------
// [SECTION] Properties
//-----------------------------------------------------------------------------

DialogWindowSettings dialog_window_settings(const ModalDialog::Properties&) {
    return DialogWindowSettings{std::string(properties_dialog_title())};
}

void show_dialog_contents(App&, ModalDialog::Properties& dialog, DialogFrameResult& result) {
    show_properties_dialog(dialog.paths, PropertiesCounts{dialog.file_count, dialog.folder_count, dialog.size}, result.close_request);
}

//-----------------------------------------------------------------------------
// [SECTION] Batch rename
//-----------------------------------------------------------------------------

DialogWindowSettings dialog_window_settings(const ModalDialog::BatchRename&) {
    return DialogWindowSettings{tools_texts::batch_rename_title.str(), batch_rename_default_width(), batch_rename_window_height, true};
}

void show_dialog_contents(App&, ModalDialog::BatchRename& dialog, DialogFrameResult& result) {
    BatchRenameWindowResult frame;
    show_batch_rename_window(dialog.state, frame);
    if (frame.close) result.close_request = true;
    if (frame.apply) result.outcome = DialogOutcome(DialogOutcome::BatchRename{std::move(*frame.apply), dialog.state.side});
}

}  // namespace quennel
