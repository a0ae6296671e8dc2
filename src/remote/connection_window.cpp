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

void show_favorites(const ThemePalette& palette, std::span<const RemoteFavorite> favorites, ConnectionDialogRequests& requests) {
    if (favorites.empty()) return;
    {
        ScopedFont heading(FontFamily::Proportional, 10.0f);
        show_colored_label(palette.text_muted, tr(remote_texts::favorites_heading));
    }
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(px(6.0f), px(4.0f)));
    if (ImGui::BeginChild("##connection_favorites", ImVec2(0.0f, 0.0f), ImGuiChildFlags_Border | ImGuiChildFlags_AutoResizeY)) {
        for (std::size_t i = 0; i < favorites.size(); ++i) {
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
    ImGui::EndChild();
    ImGui::PopStyleVar();
}

void field_row(std::string_view label, const char* id, std::string& text, ImGuiInputTextFlags flags = 0) {
    ImGui::TableNextRow();
    ImGui::TableNextColumn();
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(label.data(), label.data() + label.size());
    ImGui::TableNextColumn();
    ImGui::SetNextItemWidth(-FLT_MIN);
    ImGui::InputText(id, &text, flags);
}

void show_fields(ConnectionForm& form) {
    if (!ImGui::BeginTable("##connection_fields", 2, ImGuiTableFlags_SizingStretchProp)) return;
    ImGui::TableSetupColumn("##labels", ImGuiTableColumnFlags_WidthFixed);
    ImGui::TableSetupColumn("##fields", ImGuiTableColumnFlags_WidthStretch);
    field_row(tr(remote_texts::host_label), "##host", form.host);
    field_row(tr(remote_texts::port_label), "##port", form.port_text);
    field_row(tr(remote_texts::username_label), "##username", form.username);
    field_row(tr(remote_texts::password_label), "##password", form.password, ImGuiInputTextFlags_Password);
    field_row(tr(remote_texts::remote_folder_label), "##remote_folder", form.root_path);
    ImGui::EndTable();
}

void show_button_row(const ThemePalette& palette, const ConnectionForm& form, ConnectionDialogRequests& requests) {
    add_space(4.0f);
    ImGui::Separator();
    add_space(6.0f);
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
    ImGui::Dummy(ImVec2(px(min_content_width), 0.0f));

    static constexpr std::pair<Protocol, std::string_view> protocols[] = {
        {Protocol::Ftp, "FTP"}, {Protocol::Sftp, "SFTP"}, {Protocol::WebDav, "WebDAV"}};
    bool changed = false;
    show_choice_chips(palette, std::span<const std::pair<Protocol, std::string_view>>(protocols), form.protocol, changed);
    if (changed) form.port_text = std::to_string(default_port(form.protocol));

    show_favorites(palette, favorites, requests);
    show_fields(form);

    if (form.protocol == Protocol::WebDav) ImGui::Checkbox(tr(remote_texts::insecure_http).data(), &form.insecure_http);
    ImGui::Checkbox(tr(remote_texts::save_as_favorite).data(), &form.save_as_favorite);
    if (form.save_as_favorite) {
        ImGui::Indent();
        ImGui::Checkbox(tr(remote_texts::save_the_password).data(), &form.save_password);
        ImGui::Unindent();
    }
    if (form.error_text) {
        ImGui::PushStyleColor(ImGuiCol_Text, palette.danger);
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + px(min_content_width));
        ImGui::TextUnformatted(form.error_text->c_str());
        ImGui::PopTextWrapPos();
        ImGui::PopStyleColor();
    }
    show_button_row(palette, form, requests);
}

}  // namespace quennel
