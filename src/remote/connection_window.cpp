/*
 * Draws the dialog body with Dear ImGui, anew for each frame, and holds no state of its own. Typed
 * text and ticked boxes go straight into the ConnectionForm, while clicks are only noted in
 * ConnectionDialogRequests, so that nothing the drawing still reads changes under it.
 * show_connection_dialog lays out the parts from top to bottom: title, a scrolling child with
 * chips, favorites, fields, check boxes and notices, then the button row outside that child. Parts
 * drawn later in a frame see the edits made by parts drawn earlier.
 */
#include "remote/connection_window.h"

#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <string>
#include <utility>

#include "core/text.h"
#include "remote/remote_texts.h"
#include "ui/appearance.h"
#include "ui/lucide.h"
#include "ui/widgets.h"

namespace quennel {

namespace {

constexpr float min_content_width = 360.0f;

// Reports a click as an index into `favorites`, so the caller has to apply it to the same list,
// before anything is added or removed. With no favorites not even the heading is drawn.
void show_favorites(const ThemePalette& palette, std::span<const RemoteFavorite> favorites, ConnectionDialogRequests& requests) {
    if (favorites.empty()) return;
    {
        ScopedFont heading(FontFamily::Proportional, 10.0f);
        show_colored_label(palette.text_muted, tr(remote_texts::favorites_heading));
    }
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(px(6.0f), px(4.0f)));
    if (ImGui::BeginChild("##connection_favorites", ImVec2(0.0f, 0.0f), ImGuiChildFlags_Border | ImGuiChildFlags_AutoResizeY)) {
        for (std::size_t i = 0; i < favorites.size(); ++i) {
            // The row's index keeps the widget ids apart: "##remove_favorite" is the same text in
            // each row, and two favorites may share a label.
            ImGui::PushID(static_cast<int>(i));
            if (icon_label_button(palette.control_fill, palette.text, "star", favorites[i].label + "##use_favorite").clicked) {
                requests.use_favorite = i;
            }
            ImGui::SameLine();
            if (show_lucide_icon("x", palette.text_muted, "##remove_favorite").clicked) requests.remove_favorite = i;
            if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", tr(remote_texts::remove_this_favorite).data());
            ImGui::PopID();
        }
    }
    // Dear ImGui wants EndChild whatever BeginChild returned, unlike EndTable in show_fields, so
    // it stands outside the `if`.
    ImGui::EndChild();
    ImGui::PopStyleVar();
}

// Must be called between BeginTable and EndTable of a two-column table. The visible label is plain
// text in the first column; `id` starts with "##" so that the input shows no label of its own.
void field_row(std::string_view label, const char* id, std::string& text, ImGuiInputTextFlags flags = 0) {
    ImGui::TableNextRow();
    ImGui::TableNextColumn();
    // Lowers the label to the text line of the framed input beside it; otherwise it would sit
    // higher than the typed text.
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(label.data(), label.data() + label.size());
    ImGui::TableNextColumn();
    // A tiny negative width stretches the input to the right edge of its column.
    ImGui::SetNextItemWidth(-FLT_MIN);
    ImGui::InputText(id, &text, flags);
}

// The fields' table takes the body's width (a width of its own, not the window's, which fits its
// content): the labels' column as wide as the widest label, the fields' column the rest.
void show_fields(ConnectionForm& form) {
    // The order matters: the rows below pick their labels by index.
    const std::string_view labels[] = {tr(remote_texts::host_label), tr(remote_texts::port_label), tr(remote_texts::username_label),
                                       tr(remote_texts::password_label), tr(remote_texts::remote_folder_label)};
    float label_width = 0.0f;
    for (const std::string_view label : labels)
        label_width = std::max(label_width, ImGui::CalcTextSize(label.data(), label.data() + label.size()).x);
    const float width = ImGui::GetContentRegionAvail().x;
    // Two columns with padding on both sides each make four paddings. With a width of 400, labels
    // 90 wide and CellPadding.x at 4, this is 16 and the fields get 400 - 90 - 16 = 294.
    const float padding = 4.0f * ImGui::GetStyle().CellPadding.x;
    // In a very narrow body the subtraction could come out tiny or negative; the floor keeps the
    // fields usable, and the table is then wider than the body.
    const float field_width = std::max(px(80.0f), width - label_width - padding);
    if (!ImGui::BeginTable("##connection_fields", 2, ImGuiTableFlags_SizingFixedFit | ImGuiTableFlags_NoHostExtendX,
                           ImVec2(label_width + field_width + padding, 0.0f))) {
        // EndTable may only follow a BeginTable that returned true.
        return;
    }
    ImGui::TableSetupColumn("##labels", ImGuiTableColumnFlags_WidthFixed, label_width);
    ImGui::TableSetupColumn("##fields", ImGuiTableColumnFlags_WidthFixed, field_width);
    field_row(labels[0], "##host", form.host);
    field_row(labels[1], "##port", form.port_text);
    field_row(labels[2], "##username", form.username);
    // The flag masks only what is displayed; form.password holds the text as typed.
    field_row(labels[3], "##password", form.password, ImGuiInputTextFlags_Password);
    field_row(labels[4], "##remote_folder", form.root_path);
    ImGui::EndTable();
}

// A wrapped line of the content width, in the colour, recorded as an item under `id` whose label
// is the text.
void notice_line(ImU32 colour, std::string_view text, const char* id) {
    ImGui::PushStyleColor(ImGuiCol_Text, colour);
    // The wrap position is an x inside the window, not a width, hence the cursor's x plus the
    // width that is left.
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + ImGui::GetContentRegionAvail().x);
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
    record_text_item(id, text);
}

// While an attempt runs the spinner takes the place of both buttons, so neither `connect` nor
// `cancel` can be set from here; the title's close request remains available.
void show_button_row(const ThemePalette& palette, const ConnectionForm& form, ConnectionDialogRequests& requests) {
    dialog_button_row_start();
    if (form.connecting) {
        show_spinner(palette.primary);
        ImGui::SameLine();
        ImGui::TextUnformatted(tr(remote_texts::connecting).data());
        return;
    }
    if (icon_text_button(palette.primary, palette.on_primary, "plug", tr(remote_texts::connect_button)).clicked) requests.connect = true;
    ImGui::SameLine();
    if (ImGui::Button(tr(remote_texts::cancel_button).data())) requests.cancel = true;
}

}  // namespace

void show_connection_dialog(ConnectionForm& form, std::span<const RemoteFavorite> favorites, ConnectionDialogRequests& requests) {
    const ThemePalette palette = current_theme_palette();
    if (show_dialog_title(palette, "globe", palette.primary, tr(remote_texts::connection_title))) requests.close = true;
    // What lies between the title and the buttons scrolls when the main window is too short for it.
    const float footer = dialog_button_row_height(primary_button_size(tr(remote_texts::connect_button)).y);
    const float room = std::max(px(80.0f), dialog_body_room(footer));
    // Applies to the next window begun, which is the child below, so nothing may be begun in
    // between. The body grows with its content up to `room` and scrolls beyond that.
    ImGui::SetNextWindowSizeConstraints(ImVec2(0.0f, 0.0f), ImVec2(FLT_MAX, room));
    // Its fields are reached by Tab and focused as the window's own.
    ImGui::BeginChild("##connection_body", ImVec2(dialog_content_width(min_content_width), 0.0f), ImGuiChildFlags_AutoResizeY,
                      ImGuiWindowFlags_NavFlattened);
    const ImVec2 body_top = ImGui::GetCursorScreenPos();

    static constexpr std::pair<Protocol, std::string_view> protocols[] = {
        {Protocol::Ftp, "FTP"}, {Protocol::Sftp, "SFTP"}, {Protocol::WebDav, "WebDAV"}};
    bool changed = false;
    show_choice_chips(palette, std::span<const std::pair<Protocol, std::string_view>>(protocols), form.protocol, changed);
    // Runs before show_fields, so a port text changed here is already drawn in this frame.
    if (changed) port_follows_protocol(form, true);

    show_favorites(palette, favorites, requests);
    show_fields(form);

    // The check box is drawn for WebDAV only, as the protocol is tested first. Under another
    // protocol insecure_http keeps its last value unseen.
    if (form.protocol == Protocol::WebDav && wrapped_checkbox(tr(remote_texts::insecure_http).data(), &form.insecure_http)) {
        port_follows_protocol(form, false);
    }
    wrapped_checkbox(tr(remote_texts::save_as_favorite).data(), &form.save_as_favorite);
    // Unticking the favorite hides the second box without clearing save_password, so that flag
    // means something only together with save_as_favorite.
    if (form.save_as_favorite) {
        ImGui::Indent();
        wrapped_checkbox(tr(remote_texts::save_the_password).data(), &form.save_password);
        ImGui::Unindent();
    }
    // Worked out after all the inputs above, so the notice fits the form as edited in this frame.
    if (const std::optional<std::string> notice = clear_text_notice(form)) notice_line(palette.accent, *notice, "##password_in_clear");
    if (form.saved_password_notice) notice_line(palette.danger, *form.saved_password_notice, "##saved_password_notice");
    if (form.error_text) notice_line(palette.danger, *form.error_text, "##connection_error");
    // The body fits its content from the next frame on; the buttons follow this frame's content.
    const float content = ImGui::GetCurrentWindow()->DC.CursorMaxPos.y - body_top.y;
    ImGui::EndChild();
    const ImVec2 after = ImGui::GetCursorScreenPos();
    ImGui::SetCursorScreenPos(ImVec2(after.x, body_top.y + std::min(content, room) + ImGui::GetStyle().ItemSpacing.y));
    show_button_row(palette, form, requests);
}

}  // namespace quennel
