/*
 * Draws the quick view with ImGui: a header row, a separator, and a body chosen by the kind of the
 * content. The header is laid out from both ends, so the widths of the size and the Edit button
 * are measured first and the name gets what is left. A picture's pixels are turned into a texture
 * on the first frame that shows them, and later frames find that texture by key and serial. Clicks
 * are only noted in the requests, for the caller to act on.
 */
#include "view/quick_view_window.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <chrono>
#include <cmath>

#include "core/format.h"
#include "core/text.h"
#include "platform/file_icons.h"
#include "ui/composed_text.h"
#include "ui/file_type_icons.h"
#include "ui/lucide.h"
#include "ui/widgets.h"
#include "view/hover_preview_view.h"
#include "view/view_texts.h"

namespace quennel {

namespace {

constexpr float header_spacing = 9.0f;

// Fits the picture to the width, enlarging a small one, and lets the height follow, so a tall
// picture scrolls. A texture of 1,000 x 500 in a room 600 wide is drawn at 600 x 300. The lower
// bounds of 1 avoid a division by zero and an image without height.
void show_picture(const Texture& texture) {
    const float width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
    const float scale = width / static_cast<float>(std::max(texture.width, 1));
    ImGui::Image(texture.id, ImVec2(std::floor(width), std::max(std::floor(static_cast<float>(texture.height) * scale), 1.0f)));
}

}  // namespace

std::optional<Texture> quick_view_texture(QuickView& view, PictureTextures& textures) {
    if (view.content.kind != QuickViewKind::Picture) return std::nullopt;
    // The stored texture is looked up first, because after the first successful call the pixels
    // are no longer in the view.
    if (std::optional<Texture> texture = textures.find(quick_view_texture_key, view.serial)) return texture;
    if (!view.content.picture) return std::nullopt;
    // The pixels leave the view before the texture is made, so a failed attempt is not repeated
    // from them on the next frame.
    RgbaImage pixels = std::move(*view.content.picture);
    view.content.picture.reset();
    const Texture made =
        textures.make(std::string(quick_view_texture_key), IconPixels{pixels.width, pixels.height, std::move(pixels.rgba)}, view.serial);
    if (made.id == nullptr) return std::nullopt;
    return made;
}

// Must be called between the Begin and End of an ImGui window, once per frame. It sets fields of
// requests to true but never back to false; that is left to the caller.
void show_quick_view_window(QuickView& view, PictureTextures& textures, const ThemePalette& palette, bool edit_available,
                            QuickViewRequests& requests) {
    // The header row: icon, name, size, then from the right end the close button and Edit for text;
    // a name too long for the room left is cut before the size (whole in its tooltip).
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(px(header_spacing), ImGui::GetStyle().ItemSpacing.y));
    // Read after the push above, so it is the header's own spacing that enters the sums below.
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    const float row_start = ImGui::GetCursorPosX();
    const float row_width = ImGui::GetContentRegionAvail().x;
    const bool text = view.content.kind == QuickViewKind::Text;
    const bool edit = text && edit_available;
    const float close_side = px(20.0f);
    const float right = row_start + row_width - close_side;
    const std::string_view edit_label = tr(view_texts::edit);
    float edit_width = 0.0f;
    if (edit) {
        const LucideImage icon = lucide_icon("file-pen-line", palette.text, 16.0f);
        const float label_width = ImGui::CalcTextSize(edit_label.data(), edit_label.data() + edit_label.size()).x;
        // Adds up the parts of the button before it is drawn, since its left edge must be known to
        // place it and to limit the name.
        edit_width = icon.size + label_width + ImGui::GetStyle().FramePadding.x * 2.0f + ImGui::GetStyle().ItemInnerSpacing.x;
    }
    const float edit_x = right - spacing - edit_width;
    const std::string size_text = view.size ? format_size(*view.size) : std::string();
    float size_width = 0.0f;
    if (view.size) {
        // Measured in the font that draws the size later; another font would give the name the
        // wrong room.
        ScopedFont figures(FontFamily::GeistMonoMedium, 11.5f);
        size_width = ImGui::CalcTextSize(size_text.c_str()).x + spacing;
    }
    show_lucide_image(lucide_icon(file_type_icon_name(false, false, view.extension), palette.text, 15.0f));
    ImGui::SameLine();
    {
        ScopedFont title(FontFamily::GeistSansSemiBold, 14.0f);
        std::string composed;
        const std::string_view name = composed_for_drawing(view.name, composed);
        // With a row of 600 from 0, a close button of 20 and a spacing of 9, right is 580. An Edit
        // button of 70 puts edit_x at 501, and with a size_width of 60 and the cursor at 24 the
        // name gets 501 - 9 - 60 - 24 = 408.
        const float name_room = std::max(1.0f, (edit ? edit_x : right) - spacing - size_width - ImGui::GetCursorPosX());
        const ImVec2 whole = ImGui::CalcTextSize(name.data(), name.data() + name.size());
        const ImVec2 min = ImGui::GetCursorScreenPos();
        const ImVec2 max(min.x + std::min(whole.x, name_room), min.y + whole.y);
        // RenderTextEllipsis only draws. ItemSize moves the layout on and ItemAdd registers the
        // rectangle, which the hover test and the next SameLine rely on.
        ImGui::ItemSize(ImVec2(max.x - min.x, whole.y));
        ImGui::ItemAdd(ImRect(min, max), ImGui::GetID("##quick_view_title"), nullptr, ImGuiItemFlags_NoNav);
        ImGui::RenderTextEllipsis(ImGui::GetWindowDrawList(), min, max, max.x, max.x, name.data(), name.data() + name.size(), &whole);
        // Only a name that was cut gets the tooltip. The "%s" keeps a percent sign in a file name
        // from being read as a format.
        if (whole.x > name_room && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", view.name.c_str());
    }
    if (view.size) {
        ImGui::SameLine();
        ScopedFont figures(FontFamily::GeistMonoMedium, 11.5f);
        ImGui::PushStyleColor(ImGuiCol_Text, palette.text_muted);
        ImGui::TextUnformatted(size_text.c_str());
        ImGui::PopStyleColor();
        record_text_item("##quick_view_size", size_text);
    }
    if (edit) {
        // Places the button from the right end, but in a narrow window never back over what is
        // already drawn.
        ImGui::SameLine(std::max(ImGui::GetCursorPosX(), edit_x));
        if (icon_label_button(palette.control_fill, palette.text, "file-pen-line", std::string(edit_label) + "##quick_view_edit")) {
            requests.edit = true;
        }
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", std::string(tr(view_texts::edit_hover)).c_str());
    }
    ImGui::SameLine(std::max(ImGui::GetCursorPosX(), right));
    if (dialog_close_button(palette).clicked) requests.close = true;
    // Ends the header's spacing before the content, which uses the window's usual one.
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
                // The field is as large as its whole text, or the room if that is larger, so the
                // surrounding child scrolls and not the field. The length plus 1 counts the
                // string's closing zero, and ReadOnly keeps ImGui from editing the string in
                // place.
                ImGui::InputTextMultiline("##quick_view_text", shown.data(), shown.size() + 1,
                                          ImVec2(std::max(size.x + px(24.0f), ImGui::GetContentRegionAvail().x),
                                                 std::max(size.y + px(24.0f), ImGui::GetContentRegionAvail().y)),
                                          ImGuiInputTextFlags_ReadOnly | ImGuiInputTextFlags_NoHorizontalScroll);
            }
            // ImGui wants EndChild even when BeginChild returned false, so it stands outside the
            // condition.
            ImGui::EndChild();
            break;
        }
        case QuickViewKind::Picture: {
            if (ImGui::BeginChild("##quick_view_scroll", ImVec2(0.0f, 0.0f), ImGuiChildFlags_None, ImGuiWindowFlags_HorizontalScrollbar)) {
                if (std::optional<Texture> texture = quick_view_texture(view, textures)) {
                    show_picture(*texture);
                } else {
                    // Reached when there is neither a stored texture nor pixels, or when the
                    // texture could not be made.
                    show_colored_label(palette.text_muted, tr(view_texts::renderer_failed));
                }
            }
            ImGui::EndChild();
            break;
        }
        case QuickViewKind::NoPicture:
            // A wrap position of 0 wraps the message at the window's right edge.
            ImGui::PushTextWrapPos(0.0f);
            show_colored_label(palette.text_muted, tr(view_texts::renderer_failed));
            ImGui::PopTextWrapPos();
            break;
        case QuickViewKind::Unavailable: show_colored_label(palette.text_muted, tr(view_texts::not_previewable)); break;
    }
}

}  // namespace quennel
