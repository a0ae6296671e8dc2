/*
 * Draws the inside of a hover tooltip: the name, the preview, and size and date for anything but a
 * folder. Nothing here blocks: each frame asks the preview cache, then the thumbnail textures if
 * the content is a picture, and draws what is there. While an answer is pending it shows a spinner
 * and requests another frame, which also notices the arrival. The size check comes last because it
 * measures everything laid out before it.
 */
#include "view/hover_preview_view.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "core/text.h"
#include "ui/file_type_icons.h"
#include "ui/widgets.h"
#include "view/thumbnail_ui.h"
#include "view/view_texts.h"

namespace quennel {

namespace {

constexpr float content_width = 340.0f;
constexpr float picture_max_width = 300.0f;
constexpr float picture_max_height = 240.0f;
constexpr std::chrono::milliseconds spinner_frame{33};

void show_fitted_texture(const Texture& texture, float max_width, float max_height) {
    if (texture.width < 1 || texture.height < 1) return;
    const ImVec2 size = fitted_picture_size(texture.width, texture.height, max_width, max_height, false);
    // Whole pixels, but at least one: a very flat picture fitted to a height of 0.2 would floor to
    // 0 and vanish.
    ImGui::Image(texture.id, ImVec2(std::max(std::floor(size.x), 1.0f), std::max(std::floor(size.y), 1.0f)));
}

// The last item (a picture or a text, which have no id) as an item of its own, so that the item
// table tells what the tooltip shows.
void mark_last_item(const char* id) {
    ImGui::ItemAdd(ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax()), ImGui::GetID(id), nullptr, ImGuiItemFlags_NoNav);
}

// A tooltip takes the size of its content in the previous frame: when this frame's content differs
// (a picture or text that arrived), the next frame is asked for at once, once per new size.
void settle_tooltip_size(HoverPreviewCache& previews, const RepaintHandle& repaint) {
    const ImGuiWindow* window = ImGui::GetCurrentWindow();
    const ImVec2 extent(std::floor(window->DC.CursorMaxPos.x - window->DC.CursorStartPos.x),
                        std::floor(window->DC.CursorMaxPos.y - window->DC.CursorStartPos.y));
    // Differences below one pixel count as settled, so rounding does not cause further frames.
    if (std::abs(extent.x - window->ContentSize.x) < 1.0f && std::abs(extent.y - window->ContentSize.y) < 1.0f) return;
    // The size last asked for is remembered with the current preview. If content grows from 340 by
    // 40 to 340 by 300, one frame is requested; should the window still not match, the same size
    // is not requested again, which prevents endless repainting.
    if (previews.current && previews.current->settling_size == std::pair(extent.x, extent.y)) return;
    if (previews.current) previews.current->settling_size = std::pair(extent.x, extent.y);
    repaint.now();
}

}  // namespace

void show_preview_loading(const ThemePalette& palette) {
    show_spinner(palette.primary);
    ImGui::SameLine();
    show_colored_label(palette.text_muted, tr(view_texts::loading));
}

void show_hover_preview(PreviewSources& sources, const PreviewEntry& entry, const PathString& path, const std::optional<LocalPath>& local,
                        const ThemePalette& palette) {
    // The content is at least 340 points wide.
    const float start_y = ImGui::GetCursorPosY();
    ImGui::Dummy(ImVec2(px(content_width), 0.0f));
    // The Dummy only sets the minimum width; putting the cursor back keeps it from leaving a gap
    // above the name.
    ImGui::SetCursorPosY(start_y);
    // The larger of the two widths keeps text from wrapping too narrowly while the tooltip has not
    // yet grown to its content. PopTextWrapPos below must be reached on every path.
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + std::max(px(content_width), ImGui::GetContentRegionAvail().x));
    ImGui::TextUnformatted(entry.name.data(), entry.name.data() + entry.name.size());
    ImGui::Separator();

    const HoverPreview& preview = hover_preview_for(sources.previews, path, local, entry.is_link);
    if (!preview.content) {
        show_preview_loading(palette);
        sources.repaint.after(spinner_frame);
    } else if (preview.content->kind == PreviewKind::Thumbnail) {
        ThumbnailTexture picture;
        // Failed is the starting state, so an entry without a local path or thumbnail services
        // says "unavailable" instead of spinning forever.
        picture.status = ThumbnailStatus::Failed;
        if (local && sources.thumbnails != nullptr && sources.textures != nullptr) {
            picture = thumbnail_texture(*sources.thumbnails, *sources.textures, sources.repaint, *local, entry.extension, hover_thumbnail_size,
                                        file_version(entry.size, entry.modified));
        }
        if (picture.texture) {
            show_fitted_texture(*picture.texture, px(picture_max_width), px(picture_max_height));
            mark_last_item("##preview_picture");
        } else if (picture.status == ThumbnailStatus::Failed) {
            show_colored_label(palette.text_muted, tr(view_texts::preview_unavailable));
        } else {
            show_preview_loading(palette);
            sources.repaint.after(spinner_frame);
        }
    } else if (preview.content->kind == PreviewKind::Text) {
        ScopedFont mono(FontFamily::GeistMonoMedium, 11.5f);
        ImGui::TextUnformatted(preview.content->text.c_str());
        mark_last_item("##preview_text");
    } else {
        show_colored_label(palette.text_muted, tr(view_texts::no_preview));
    }
    ImGui::PopTextWrapPos();

    if (!entry.is_dir) {
        add_space(4.0f);
        // A link shows its target's size once that is known, and until then its own.
        std::string line = format_size(entry.is_link && preview.target_size ? *preview.target_size : entry.size);
        if (entry.modified) {
            line += tr(view_texts::date_separator);
            line += format_modified_time(*entry.modified);
        }
        show_colored_label(palette.text_muted, line);
    }
    settle_tooltip_size(sources.previews, sources.repaint);
}

}  // namespace quennel
