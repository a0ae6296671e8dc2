#include "view/quick_view_window.h"

#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <cmath>

#include "core/format.h"
#include "core/text.h"
#include "platform/file_icons.h"
#include "ui/file_type_icons.h"
#include "ui/lucide.h"
#include "ui/widgets.h"
#include "view/hover_preview_view.h"
#include "view/view_texts.h"

namespace quennel {

namespace {

constexpr float header_spacing = 9.0f;

void show_picture(const Texture& texture) {
    const float width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
    const float scale = width / static_cast<float>(std::max(texture.width, 1));
    ImGui::Image(texture.id, ImVec2(std::floor(width), std::max(std::floor(static_cast<float>(texture.height) * scale), 1.0f)));
}

}  // namespace

std::optional<Texture> quick_view_texture(QuickView& view, PictureTextures& textures) {
    if (view.content.kind != QuickViewKind::Picture) return std::nullopt;
    if (std::optional<Texture> texture = textures.find(quick_view_texture_key, view.serial)) return texture;
    if (!view.content.picture) return std::nullopt;
    RgbaImage pixels = std::move(*view.content.picture);
    view.content.picture.reset();
    const Texture made =
        textures.make(std::string(quick_view_texture_key), IconPixels{pixels.width, pixels.height, std::move(pixels.rgba)}, view.serial);
    if (made.id == nullptr) return std::nullopt;
    return made;
}

void show_quick_view_window(QuickView& view, PictureTextures& textures, const ThemePalette& palette, bool edit_available,
                            QuickViewRequests& requests) {
    // The header row.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(px(header_spacing), ImGui::GetStyle().ItemSpacing.y));
    const float row_start = ImGui::GetCursorPosX();
    const float row_width = ImGui::GetContentRegionAvail().x;
    show_lucide_image(lucide_icon(file_type_icon_name(false, false, view.extension), palette.text, 15.0f));
    ImGui::SameLine();
    {
        ScopedFont title(FontFamily::GeistSansSemiBold, 14.0f);
        ImGui::TextUnformatted(view.name.c_str());
    }
    if (view.size) {
        ImGui::SameLine();
        ScopedFont figures(FontFamily::GeistMonoMedium, 11.5f);
        const std::string size = format_size(*view.size);
        ImGui::PushStyleColor(ImGuiCol_Text, palette.text_muted);
        ImGui::TextUnformatted(size.c_str());
        ImGui::PopStyleColor();
    }
    // From the right end: the close button, then Edit for text.
    const bool text = view.content.kind == QuickViewKind::Text;
    const float close_side = px(20.0f);
    float right = row_start + row_width - close_side;
    if (text && edit_available) {
        const LucideImage icon = lucide_icon("file-pen-line", palette.text, 16.0f);
        const float label_width = ImGui::CalcTextSize(tr(view_texts::edit).data(), tr(view_texts::edit).data() + tr(view_texts::edit).size()).x;
        const float edit_width = icon.size + label_width + ImGui::GetStyle().FramePadding.x * 2.0f + ImGui::GetStyle().ItemInnerSpacing.x;
        ImGui::SameLine(std::max(ImGui::GetCursorPosX(), right - px(header_spacing) - edit_width));
        if (icon_label_button(palette.control_fill, palette.text, "file-pen-line", std::string(tr(view_texts::edit)) + "##quick_view_edit")) {
            requests.edit = true;
        }
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", std::string(tr(view_texts::edit_hover)).c_str());
    }
    ImGui::SameLine(std::max(ImGui::GetCursorPosX(), right));
    if (dialog_close_button(palette).clicked) requests.close = true;
    ImGui::PopStyleVar();

    add_space(8.0f);
    ImGui::Separator();
    add_space(6.0f);

    // The content.
    switch (view.content.kind) {
        case QuickViewKind::Loading: show_preview_loading(palette); break;
        case QuickViewKind::Text: {
            if (ImGui::BeginChild("##quick_view_scroll", ImVec2(0.0f, 0.0f), ImGuiChildFlags_None, ImGuiWindowFlags_HorizontalScrollbar)) {
                ScopedFont mono(text_style_font(TextStyle::Monospace));
                std::string& shown = view.content.text;
                const ImVec2 size = ImGui::CalcTextSize(shown.data(), shown.data() + shown.size());
                ImGui::InputTextMultiline("##quick_view_text", shown.data(), shown.size() + 1,
                                          ImVec2(std::max(size.x + px(24.0f), ImGui::GetContentRegionAvail().x),
                                                 std::max(size.y + px(24.0f), ImGui::GetContentRegionAvail().y)),
                                          ImGuiInputTextFlags_ReadOnly | ImGuiInputTextFlags_NoHorizontalScroll);
            }
            ImGui::EndChild();
            break;
        }
        case QuickViewKind::Picture: {
            if (ImGui::BeginChild("##quick_view_scroll", ImVec2(0.0f, 0.0f), ImGuiChildFlags_None, ImGuiWindowFlags_HorizontalScrollbar)) {
                if (std::optional<Texture> texture = quick_view_texture(view, textures)) {
                    show_picture(*texture);
                } else {
                    show_colored_label(palette.text_muted, tr(view_texts::renderer_failed));
                }
            }
            ImGui::EndChild();
            break;
        }
        case QuickViewKind::NoPicture:
            ImGui::PushTextWrapPos(0.0f);
            show_colored_label(palette.text_muted, tr(view_texts::renderer_failed));
            ImGui::PopTextWrapPos();
            break;
        case QuickViewKind::Unavailable: show_colored_label(palette.text_muted, tr(view_texts::not_previewable)); break;
    }
}

}  // namespace quennel
