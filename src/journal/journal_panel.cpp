/*
 * Draws the operations journal as an ImGui panel: a fixed header, then a scrolling child window
 * with one row per entry. Each frame is rebuilt from the journal, which is read only; clicks leave
 * through the close_request and undo_request references. A row first settles what stands at its
 * right end, a badge or a button, because the width left over limits its text. Header and rows are
 * painted with the draw list at computed positions, then claim their area with a Dummy so that the
 * layout moves on.
 */
#include "journal/journal_panel.h"

#include <imgui.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <string>

#include "core/text.h"
#include "journal/journal.h"
#include "journal/journal_texts.h"
#include "ui/appearance.h"
#include "ui/lucide.h"
#include "ui/widgets.h"

namespace quennel {

namespace {

// Sizes are in unscaled points; distances go through px() where they are used, while font and icon
// sizes are handed over as they are.
constexpr float side_margin = 12.0f;
constexpr float entry_margin_y = 8.0f;
constexpr float item_gap = 9.0f;
constexpr float kind_icon_size = 14.0f;
constexpr float age_size = 11.0f;
constexpr float detail_size = 11.5f;

// The order must follow the alternatives of JournalKind::Value, since the variant's index picks
// the icon: Move is alternative 4 and gets "scissors". A new kind needs its icon at the same
// position.
constexpr std::array kind_icons{"pencil", "pencil-ruler", "folder-plus", "file-plus", "scissors", "copy", "trash-2", "shield-x"};

// Measures on one line, without wrapping. The end pointer is passed explicitly because a
// string_view need not end in a null character.
ImVec2 text_extent(ImFont* font, std::string_view text) {
    return font->CalcTextSizeA(font->FontSize, FLT_MAX, 0.0f, text.data(), text.data() + text.size());
}

// Text running past clip_right is cut there, without an ellipsis. The clip is two font heights
// tall, so descenders are kept.
void draw_text(ImDrawList* draw_list, ImFont* font, ImVec2 pos, ImU32 colour, std::string_view text, float clip_right) {
    const ImVec4 clip(pos.x, pos.y, clip_right, pos.y + font->FontSize * 2.0f);
    draw_list->AddText(font, font->FontSize, pos, colour, text.data(), text.data() + text.size(), 0.0f, &clip);
}

// What the right end of an entry shows when it has no button.
struct Badge {
    std::string_view text;
    ImU32 colour = 0;
};

// Decides between badge and button: no badge means the entry can be undone and gets the button.
// The undone mark comes first, so an entry that was undone shows "undone" whatever its status.
std::optional<Badge> badge_of(const JournalEntry& entry, const ThemePalette& palette) {
    if (entry.undone) return Badge{tr(journal_texts::undone_badge), palette.text_muted};
    switch (entry.status) {
        case JournalStatus::Ok: return std::nullopt;
        case JournalStatus::NothingToUndo: return Badge{tr(journal_texts::nothing_to_undo), palette.text_muted};
        case JournalStatus::ErrorsOccurred: return Badge{tr(journal_texts::errors_occurred), palette.danger};
        default: return Badge{"irreversible", palette.danger};
    }
}

// A badge: its text inside an unfilled frame with round ends, 7 points left and right, 1 above and
// below; its size.
ImVec2 badge_size(ImFont* font, const Badge& badge) {
    const ImVec2 text = text_extent(font, badge.text);
    return ImVec2(std::ceil(text.x + px(14.0f)), std::ceil(text.y + px(2.0f)));
}

void draw_badge(ImDrawList* draw_list, ImFont* font, ImVec2 pos, const Badge& badge) {
    const ImVec2 size = badge_size(font, badge);
    draw_list->AddRect(pos, ImVec2(pos.x + size.x, pos.y + size.y), badge.colour, px(9.0f), 0, 1.0f);
    draw_text(draw_list, font, ImVec2(pos.x + px(7.0f), pos.y + px(1.0f)), badge.colour, badge.text, pos.x + size.x);
}

// The size icon_text_button gives a label with or without the 14-point icon.
ImVec2 button_size(std::string_view label, bool with_icon) {
    // The button is aligned to the right, so its size must be known before it is drawn. The font,
    // paddings and minimum height here have to stay in step with icon_text_button, or the button
    // shifts from its place.
    ImFont* strong = text_style_font(TextStyle::Button);
    if (FontSet* fonts = current_font_set()) strong = fonts->font(FontFamily::GeistSansMedium, fonts->sizes().button);
    const ImGuiStyle& style = ImGui::GetStyle();
    const ImVec2 text = text_extent(strong, label);
    // The icon adds 14 points plus a gap of 6, so 20 in all.
    const float icon = with_icon ? px(kind_icon_size) + px(6.0f) : 0.0f;
    return ImVec2(std::ceil(text.x + icon + style.FramePadding.x * 2.0f),
                  std::ceil(std::max(px(26.0f), std::max(text.y, icon) + style.FramePadding.y * 2.0f)));
}

}  // namespace

std::string_view journal_kind_icon(const JournalKind& kind) { return kind_icons[kind.value.index()]; }

void show_journal_header(const ThemePalette& palette, bool& close_request) {
    ImDrawList* draw_list = ImGui::GetWindowDrawList();
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const float width = ImGui::GetContentRegionAvail().x;
    const float height = std::max(px(30.0f), ImGui::GetFrameHeight());
    const float mid = origin.y + height * 0.5f;

    float x = origin.x + px(side_margin);
    const LucideImage icon = lucide_icon("history", palette.primary, 15.0f);
    draw_lucide_image(draw_list, ImVec2(x, std::floor(mid - icon.size * 0.5f)), icon);
    x += icon.size + px(item_gap);
    ImFont* title_font = font(FontFamily::GeistSansSemiBold, 13.0f);
    const std::string_view title = tr(journal_texts::panel_title);
    draw_text(draw_list, title_font, ImVec2(x, std::floor(mid - title_font->FontSize * 0.5f)), palette.text, title, origin.x + width);

    // From the right: the close control, then the caption.
    float right = origin.x + width - px(side_margin);
    const float close_side = std::max(px(20.0f), ImGui::GetFrameHeight());
    right -= close_side;
    ImGui::SetCursorScreenPos(ImVec2(right, std::floor(mid - close_side * 0.5f)));
    // Only ever set to true here; resetting it is up to the caller.
    if (show_lucide_icon("x", palette.text_muted, "##journal_close").clicked) close_request = true;
    ImFont* caption_font = font(FontFamily::GeistMonoMedium, age_size);
    const std::string_view caption = tr(journal_texts::current_session);
    const float caption_w = text_extent(caption_font, caption).x;
    // Moves left by the gap and the caption's own width, so that the caption ends one gap before
    // the close control.
    right -= px(item_gap) + caption_w;
    draw_text(draw_list, caption_font, ImVec2(right, std::floor(mid - caption_font->FontSize * 0.5f)), palette.text_muted, caption,
              right + caption_w + 1.0f);

    // Placing the close control moved the cursor. Going back to the origin and claiming the whole
    // header makes the next item start right below it.
    ImGui::SetCursorScreenPos(origin);
    ImGui::Dummy(ImVec2(width, height));
}

void show_journal_entry_row(const JournalEntry& entry, const ThemePalette& palette, bool is_target, std::optional<std::uint64_t>& undo_request) {
    ImDrawList* draw_list = ImGui::GetWindowDrawList();
    ImFont* label_font = ImGui::GetFont();
    ImFont* age_font = font(FontFamily::GeistMonoMedium, age_size);
    ImFont* detail_font = font(FontFamily::GeistMonoMedium, detail_size);
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const float width = ImGui::GetContentRegionAvail().x;
    const float line1 = std::max(label_font->FontSize, age_font->FontSize);
    const float text_h = line1 + px(2.0f) + detail_font->FontSize;
    // The content is at least 26 points high, the minimum height of a button, so with 8 points
    // above and below a row takes no less than 42.
    const float height = std::ceil(std::max(text_h, px(26.0f)) + px(entry_margin_y) * 2.0f);
    const ImVec2 max(origin.x + width, origin.y + height);
    if (is_target) draw_list->AddRectFilled(origin, max, palette.selection);
    const float mid = origin.y + height * 0.5f;

    // The action area at the right end.
    float right = max.x - px(side_margin);
    const std::optional<Badge> badge = badge_of(entry, palette);
    float action_left = right;
    if (badge) {
        const ImVec2 size = badge_size(age_font, *badge);
        action_left = right - size.x;
        draw_badge(draw_list, age_font, ImVec2(action_left, std::floor(mid - size.y * 0.5f)), *badge);
    } else {
        const bool restore = std::holds_alternative<JournalKind::Recycle>(entry.kind.value);
        // ImGui hides what follows "##" but counts it in the widget's id. With the entry's id
        // there, rows whose buttons all read "Undo" stay distinct.
        const std::string label =
            std::string(tr(restore ? journal_texts::restore_button : journal_texts::undo_button)) + "##undo_" + std::to_string(entry.id);
        // Only the visible part is measured; the hidden id would make the button too wide.
        const std::string_view shown = std::string_view(label).substr(0, label.find("##"));
        const ImVec2 size = button_size(shown, is_target);
        action_left = right - size.x;
        ImGui::SetCursorScreenPos(ImVec2(action_left, std::floor(mid - size.y * 0.5f)));
        const WidgetResponse clicked = is_target ? icon_text_button(palette.primary, palette.on_primary, "undo-2", label)
                                                 : icon_text_button(palette.clear, palette.text, {}, label);
        // The request is only noted, so the journal does not change while show_journal_list is
        // still iterating over it.
        if (clicked.clicked) undo_request = entry.id;
    }

    // The kind's icon, then the two lines of text.
    float x = origin.x + px(side_margin);
    const LucideImage icon = lucide_icon(journal_kind_icon(entry.kind), entry.undone ? palette.text_muted : palette.primary, kind_icon_size);
    draw_lucide_image(draw_list, ImVec2(x, std::floor(mid - icon.size * 0.5f)), icon);
    x += icon.size + px(item_gap);
    // The text column ends one gap before the badge or button, whichever was placed above.
    const float text_right = action_left - px(item_gap);
    const float top = std::floor(mid - text_h * 0.5f);
    const ImU32 accent = is_target ? palette.primary : palette.text_muted;
    const std::string age = journal_entry_age(std::chrono::steady_clock::now() - entry.moment);
    const float age_w = text_extent(age_font, age).x;
    // In a narrow row the age starts no further left than the text column, so it does not run into
    // the kind's icon.
    const float age_x = std::max(x, text_right - age_w);
    draw_text(draw_list, age_font, ImVec2(age_x, top + (line1 - age_font->FontSize) * 0.5f), accent, age, text_right + 1.0f);
    // The label is cut one gap before the age, which shares its line; the detail below may use the
    // full column.
    draw_text(draw_list, label_font, ImVec2(x, top + (line1 - label_font->FontSize) * 0.5f), palette.text, entry.label, age_x - px(item_gap));
    draw_text(draw_list, detail_font, ImVec2(x, top + line1 + px(2.0f)), accent, entry.detail, text_right);

    ImGui::SetCursorScreenPos(origin);
    ImGui::Dummy(ImVec2(width, height));
}

void show_journal_list(const std::vector<JournalEntry>& journal, const ThemePalette& palette, std::optional<std::uint64_t> undo_target,
                       std::optional<std::uint64_t>& undo_request) {
    // Entries are stored oldest first, so the reverse walk puts the newest on top.
    for (auto it = journal.rbegin(); it != journal.rend(); ++it) {
        if (it != journal.rbegin()) ImGui::Separator();
        // The undo target is chosen whatever its status. One that ended with errors shows a badge,
        // so it must not be highlighted as if it had a button.
        const bool is_target = undo_target == it->id && it->status == JournalStatus::Ok;
        show_journal_entry_row(*it, palette, is_target, undo_request);
    }
}

void show_journal_panel_frame(const ThemePalette& palette, bool& close_request, const std::vector<JournalEntry>& journal,
                              std::optional<std::uint64_t> undo_target, std::optional<std::uint64_t>& undo_request) {
    ScopedFont body(text_style_font(TextStyle::Body));
    // Without vertical spacing, rows and separators touch and the target's highlight fills its row
    // from edge to edge. The horizontal spacing is kept.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 0.0f));
    show_journal_header(palette, close_request);
    ImGui::Separator();
    if (ImGui::BeginChild("##journal_entries", ImVec2(0.0f, 0.0f), ImGuiChildFlags_None)) {
        show_journal_list(journal, palette, undo_target, undo_request);
    }
    // ImGui requires EndChild even when BeginChild returned false, so it stays outside the
    // condition.
    ImGui::EndChild();
    ImGui::PopStyleVar();
}

}  // namespace quennel
