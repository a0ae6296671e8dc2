// The host-key question windows' contents (host_key_window.h).
//
// Index of this file:
// [SECTION] Parts
// [SECTION] New host key
// [SECTION] Changed host key
#include "remote/host_key_window.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <initializer_list>
#include <utility>

#include "core/text.h"
#include "remote/remote_texts.h"
#include "ui/appearance.h"
#include "ui/fonts.h"
#include "ui/widgets.h"

namespace quennel {

//-----------------------------------------------------------------------------
// [SECTION] Parts
//-----------------------------------------------------------------------------

namespace {

struct KeyRow {
    std::string_view label;
    std::string_view value;
    float value_points;  // GeistMono-Medium at this size
};

// Holds the content at least `points` wide: the text wraps there and the window is no narrower.
void hold_width(float points) {
    ImGui::Dummy(ImVec2(px(points), 0.0f));
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() - ImGui::GetStyle().ItemSpacing.y);
}

void wrapped_text(ImU32 colour, std::string_view text, float width_points) {
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + px(width_points));
    ImGui::PushStyleColor(ImGuiCol_Text, colour);
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::PopStyleColor();
    ImGui::PopTextWrapPos();
}

// A framed panel (10 points of margin left and right, 8 top and bottom) with a two-column grid:
// the labels in secondary text, the values in the monospace face.
void show_key_rows(const ThemePalette& palette, std::initializer_list<KeyRow> rows) {
    ImDrawList* draw_list = ImGui::GetWindowDrawList();
    const ImVec2 margin(px(10.0f), px(8.0f));
    const ImVec2 start = ImGui::GetCursorScreenPos();
    float label_width = 0.0f;
    for (const KeyRow& row : rows)
        label_width = std::max(label_width, ImGui::CalcTextSize(row.label.data(), row.label.data() + row.label.size()).x);
    const float value_x = label_width + px(14.0f);

    draw_list->ChannelsSplit(2);
    draw_list->ChannelsSetCurrent(1);
    ImGui::SetCursorScreenPos(ImVec2(start.x + margin.x, start.y + margin.y));
    ImGui::BeginGroup();
    for (const KeyRow& row : rows) {
        ImGui::AlignTextToFramePadding();
        ImGui::PushStyleColor(ImGuiCol_Text, palette.text_muted);
        ImGui::TextUnformatted(row.label.data(), row.label.data() + row.label.size());
        ImGui::PopStyleColor();
        ImGui::SameLine(value_x);  // from the group's left edge
        ScopedFont mono(FontFamily::GeistMonoMedium, row.value_points);
        ImGui::AlignTextToFramePadding();
        ImGui::TextUnformatted(row.value.data(), row.value.data() + row.value.size());
    }
    ImGui::EndGroup();
    const ImVec2 end(ImGui::GetItemRectMax().x + margin.x, ImGui::GetItemRectMax().y + margin.y);
    draw_list->ChannelsSetCurrent(0);
    draw_list->AddRectFilled(start, end, palette.field, px(4.0f));
    draw_list->AddRect(start, end, palette.border, px(4.0f));
    draw_list->ChannelsMerge();
    ImGui::SetCursorScreenPos(ImVec2(start.x, end.y));
    ImGui::Dummy(ImVec2(end.x - start.x, 0.0f));
}

void button_row_start() {
    add_space(4.0f);
    ImGui::Separator();
    add_space(6.0f);
}

// When the window appeared this time, kept by the toolkit under the window's id.
float shown_since() {
    ImGuiStorage* storage = ImGui::GetStateStorage();
    const ImGuiID key = ImGui::GetID("##host_key_shown_at");
    const auto now = static_cast<float>(ImGui::GetTime());
    if (ImGui::IsWindowAppearing()) storage->SetFloat(key, now);
    return storage->GetFloat(key, now);
}

// A click on an accepting button that counts: a single click pressed once the window has been shown
// for the delay.
bool deliberate_click(bool clicked, float shown_at) {
    if (!clicked) return false;
    const ImGuiIO& io = ImGui::GetIO();
    if (io.MouseClickedLastCount[ImGuiMouseButton_Left] != 1) return false;
    return io.MouseClickedTime[ImGuiMouseButton_Left] >= static_cast<double>(shown_at) + host_key_accept_delay_seconds;
}

// The accepting buttons take no keyboard focus, so no key can press them.
class NoKeyboard {
public:
    NoKeyboard() {
        ImGui::PushItemFlag(ImGuiItemFlags_NoNav, true);
        ImGui::PushItemFlag(ImGuiItemFlags_NoTabStop, true);
    }
    ~NoKeyboard() {
        ImGui::PopItemFlag();
        ImGui::PopItemFlag();
    }
    NoKeyboard(const NoKeyboard&) = delete;
    NoKeyboard& operator=(const NoKeyboard&) = delete;
};

}  // namespace

//-----------------------------------------------------------------------------
// [SECTION] New host key
//-----------------------------------------------------------------------------

namespace {

constexpr float new_key_width = 360.0f;
constexpr float changed_key_width = 400.0f;

void show_host_key_fingerprint(const ThemePalette& palette, std::string_view key_type, std::string_view fingerprint) {
    show_key_rows(palette, {KeyRow{tr(remote_texts::host_key_type_label), key_type, 12.0f},
                            KeyRow{tr(remote_texts::host_key_fingerprint_label), fingerprint, 11.5f}});
}

void show_new_host_key_buttons(const ThemePalette& palette, float shown_at, std::optional<HostKeyAnswer>& answer) {
    bool accepted = false;
    {
        NoKeyboard keys;
        accepted = icon_text_button(palette.primary, palette.on_primary, "check", tr(remote_texts::host_key_accept)).clicked;
    }
    if (deliberate_click(accepted, shown_at)) answer = HostKeyAnswer::Accept;
    ImGui::SameLine();
    if (ImGui::Button(std::string(tr(remote_texts::host_key_reject)).c_str())) answer = HostKeyAnswer::Refuse;
}

}  // namespace

void show_new_host_key_dialog(std::string_view host, std::string_view key_type, std::string_view fingerprint,
                              std::optional<HostKeyAnswer>& answer) {
    const ThemePalette palette = current_theme_palette();
    const float shown_at = shown_since();
    hold_width(new_key_width);
    // The title row's close control does nothing: the question is answered with a button.
    (void)show_dialog_title(palette, "key-round", palette.primary, tr(remote_texts::new_host_key_title));
    wrapped_text(palette.text, fill(tr(remote_texts::new_host_key_text), {host}), new_key_width);
    add_space(6.0f);
    show_host_key_fingerprint(palette, key_type, fingerprint);
    add_space(6.0f);
    wrapped_text(palette.text_muted, tr(remote_texts::host_key_remembered_note), new_key_width);
    button_row_start();
    show_new_host_key_buttons(palette, shown_at, answer);
}

//-----------------------------------------------------------------------------
// [SECTION] Changed host key
//-----------------------------------------------------------------------------

namespace {

void show_host_key_comparison(const ThemePalette& palette, std::string_view known_fingerprint, std::string_view key_type,
                              std::string_view received_fingerprint) {
    show_key_rows(palette, {KeyRow{tr(remote_texts::host_key_type_label), key_type, 12.0f},
                            KeyRow{tr(remote_texts::host_key_known_label), known_fingerprint, 11.5f},
                            KeyRow{tr(remote_texts::host_key_received_label), received_fingerprint, 11.5f}});
}

void show_host_key_changed_buttons(const ThemePalette& palette, float shown_at, std::optional<HostKeyAnswer>& answer) {
    if (icon_text_button(palette.danger, danger_button_text, "", tr(remote_texts::host_key_abort)).clicked) answer = HostKeyAnswer::Refuse;
    ImGui::SameLine();
    bool replaced = false;
    {
        NoKeyboard keys;
        replaced = ImGui::Button(std::string(tr(remote_texts::host_key_replace)).c_str());
    }
    if (deliberate_click(replaced, shown_at) && !answer) answer = HostKeyAnswer::Accept;
    // Abort is the default: Enter, while the window has the focus, refuses the key.
    if (ImGui::IsWindowFocused(ImGuiFocusedFlags_RootAndChildWindows) &&
        (ImGui::IsKeyPressed(ImGuiKey_Enter, false) || ImGui::IsKeyPressed(ImGuiKey_KeypadEnter, false))) {
        answer = HostKeyAnswer::Refuse;
    }
}

}  // namespace

void show_host_key_changed_dialog(std::string_view known_fingerprint, std::string_view key_type, std::string_view received_fingerprint,
                                  std::optional<HostKeyAnswer>& answer) {
    const ThemePalette palette = current_theme_palette();
    const float shown_at = shown_since();
    hold_width(changed_key_width);
    (void)show_dialog_title(palette, "shield-alert", palette.danger, tr(remote_texts::changed_host_key_title));
    wrapped_text(palette.text, tr(remote_texts::changed_host_key_text), changed_key_width);
    add_space(6.0f);
    show_host_key_comparison(palette, known_fingerprint, key_type, received_fingerprint);
    button_row_start();
    show_host_key_changed_buttons(palette, shown_at, answer);
}

}  // namespace quennel
