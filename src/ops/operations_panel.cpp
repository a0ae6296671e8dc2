/*
 * Draws the operation queue in two forms, a full panel and a compact list, and works out the
 * height each would like. Both forms draw one block per operation, choose its content by the
 * operation's state, and put clicks into a request object for the caller instead of acting on
 * them. The queue carries layout state from frame to frame: each drawing ends by noting in
 * rows_held whether the pointer is over the view, and the next one uses that to keep rows from
 * moving under it. The panel's height is estimated without drawing, while the list's comes from
 * measurements its last drawing left in the queue.
 */
#include "ops/operations_panel.h"

#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/text.h"
#include "ops/operation_progress.h"
#include "ops/ops_texts.h"
#include "ui/appearance.h"
#include "ui/lucide.h"
#include "ui/widgets.h"

// Index of this file:
// [SECTION] Shared drawing helpers
// [SECTION] Answer buttons and queue controls
// [SECTION] The operations panel
// [SECTION] The compact list

namespace quennel {

//-----------------------------------------------------------------------------
// [SECTION] Shared drawing helpers
//-----------------------------------------------------------------------------

namespace {

// Ends a block that began at `block_top` (screen): while the rows are held it is made as tall as
// the tallest it was meanwhile, so the blocks after it stay where they are; otherwise its height
// is only recorded.
void hold_block_height(float block_top, bool held) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    ImGuiStorage* storage = ImGui::GetStateStorage();
    // The key depends on the ID stack, so this must run between the block's PushID and PopID;
    // outside them all blocks would share one stored height.
    const ImGuiID key = ImGui::GetID("##held_height");
    const float natural = window->DC.CursorPos.y - block_top;
    const float tallest = storage->GetFloat(key, 0.0f);
    // Nothing is stored on this path, so the larger height survives. Held through natural heights
    // of 60, 90 and 50, a block takes 60, 90 and 90 pixels; the first frame without the hold
    // records 50 again.
    if (held && tallest > natural) {
        window->DC.CursorPos.y = block_top + tallest;
        // The cursor already stands one item spacing below the last item, whereas CursorMaxPos
        // marks where content ends, so the spacing is taken off. Without this line the scroll
        // range would not cover the added space.
        window->DC.CursorMaxPos.y = std::max(window->DC.CursorMaxPos.y, window->DC.CursorPos.y - ImGui::GetStyle().ItemSpacing.y);
        return;
    }
    storage->SetFloat(key, natural);
}

// Whether the pointer is over the view being drawn (its child windows included).
bool pointer_over_view() { return ImGui::IsWindowHovered(ImGuiHoveredFlags_ChildWindows | ImGuiHoveredFlags_AllowWhenBlockedByActiveItem); }

void mono_text(ImU32 colour, float size, std::string_view text) {
    ScopedFont mono(FontFamily::GeistMonoMedium, size);
    text_in(colour, text);
}

// The size of the compact list's monospaced texts.
constexpr float list_mono_size = 11.5f;

// The height of the scroll area of a job's error lines, in pixels: at most 60 points.
float error_lines_height(std::size_t lines) {
    // With lines of 17 pixels at one pixel per point, one error takes 21 and three take 55; four
    // would need 72 and are held to 60, after which the area scrolls.
    return std::min(px(60.0f), ImGui::GetTextLineHeightWithSpacing() * static_cast<float>(lines) + px(4.0f));
}

// A finished job's error lines, each its path and its message joined by " : ", in a scroll area of
// their own `width` wide (0: to the right end); none without errors.
void error_lines(const ThemePalette& palette, const Operation& op, float width) {
    if (op.errors.empty()) return;
    ImGui::PushID("op_errors");
    ImGui::BeginChild("##errors", ImVec2(width, error_lines_height(op.errors.size())), false);
    // Only the lines in view are built and drawn, so a job with thousands of errors stays cheap.
    // The clipper works out positions from one line height, so every error must take the same
    // height.
    ImGuiListClipper clipper;
    clipper.Begin(static_cast<int>(op.errors.size()));
    while (clipper.Step()) {
        for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
            const std::string text = error_line(op.errors[static_cast<std::size_t>(i)]);
            ImGui::PushID(i);
            text_in(palette.danger, text);
            record_text_item("##error", text);
            ImGui::PopID();
        }
    }
    ImGui::EndChild();
    ImGui::PopID();
}

// A button of the prompts and queue controls: at least 26 points high, corners of 4, no fill, the
// label in the view's text colour. True when clicked.
bool prompt_button(const ThemePalette& palette, std::string_view label) {
    return icon_text_button(palette.clear, palette.text, "", label).clicked;
}

// After the first item of a row: the next item of `width` goes on the same line when it ends
// before `right`, else it starts the next line at `left` (both the window's own x).
void same_line_or_wrap(float left, float right, float width) {
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    // GetItemRectMax is in screen coordinates, so the window's position is taken off and the
    // scroll added to compare with `right`. An item ending at 350 in a window at 100, with spacing
    // 8 and a next width of 80, gives 338: it stays on the line if `right` is 400 and wraps if it
    // is 330.
    const float end = ImGui::GetItemRectMax().x - ImGui::GetWindowPos().x + ImGui::GetScrollX() + spacing + width;
    if (end <= right) {
        ImGui::SameLine();
    } else {
        // After an item ImGui has already moved the cursor down to the next line, so only the x
        // needs setting.
        ImGui::SetCursorPosX(left);
    }
}

// Prompt buttons from `left` to `right`, wrapped as same_line_or_wrap does; the index of the one
// clicked.
std::optional<std::size_t> prompt_buttons(const ThemePalette& palette, std::span<const std::string_view> labels, float left, float right) {
    std::optional<std::size_t> clicked;
    for (std::size_t i = 0; i < labels.size(); ++i) {
        // The width is worked out before the button is drawn, since the choice of line must come
        // first. The first button has no earlier one to follow and stays where the caller put the
        // cursor.
        if (i > 0) same_line_or_wrap(left, right, primary_button_size(labels[i]).x);
        // The loop goes on after a click, so the remaining buttons are still drawn in that frame.
        if (prompt_button(palette, labels[i])) clicked = i;
    }
    return clicked;
}

}  // namespace

//-----------------------------------------------------------------------------
// [SECTION] Answer buttons and queue controls
//-----------------------------------------------------------------------------

void show_conflict_buttons(const ThemePalette& palette, const Operation& op, bool long_form, float left, float right,
                           std::optional<ConflictAnswer>& answer) {
    // Each button carries its answer with its label because the two forms order them differently:
    // index 0 is Replace in the short form and Rename in the long one.
    enum class Answer : std::uint8_t { Replace, ReplaceAll, Skip, SkipAll, Rename, CancelAll };
    struct Button {
        TextPair label;
        Answer answer;
    };
    constexpr Button replace{ops_texts::replace_answer, Answer::Replace};
    constexpr Button skip{ops_texts::skip_answer, Answer::Skip};
    constexpr Button rename{ops_texts::rename_answer, Answer::Rename};
    constexpr Button short_form[] = {replace, skip, rename};
    constexpr Button long_form_buttons[] = {rename,
                                            replace,
                                            {ops_texts::replace_all_answer, Answer::ReplaceAll},
                                            skip,
                                            {ops_texts::skip_all_answer, Answer::SkipAll},
                                            {ops_texts::cancel_all_answer, Answer::CancelAll}};
    const std::span<const Button> buttons = long_form ? std::span<const Button>(long_form_buttons) : std::span<const Button>(short_form);
    std::vector<std::string_view> labels;
    for (const Button& button : buttons) labels.push_back(button.label.get());
    ImGui::PushID("conflict_buttons");
    const std::optional<std::size_t> clicked = prompt_buttons(palette, labels, left, right);
    ImGui::PopID();
    // Without a click `answer` is left as it was. All blocks of a view share one optional, so
    // resetting it here would let a later block wipe out the answer given in an earlier one.
    if (!clicked) return;
    switch (buttons[*clicked].answer) {
        case Answer::Replace: answer = ConflictAnswer{op.id, OpAnswer::Replace{}}; break;
        case Answer::ReplaceAll: answer = ConflictAnswer{op.id, OpAnswer::ReplaceAll{}}; break;
        case Answer::Skip: answer = ConflictAnswer{op.id, OpAnswer::Skip{}}; break;
        case Answer::SkipAll: answer = ConflictAnswer{op.id, OpAnswer::SkipAll{}}; break;
        // Takes the name as it stands at the click; conflict_question draws the input field before
        // these buttons, so an edit made in the same frame is included.
        case Answer::Rename: answer = ConflictAnswer{op.id, OpAnswer::Rename{op.rename_text}}; break;
        case Answer::CancelAll: answer = ConflictAnswer{op.id, OpAnswer::CancelAll{}}; break;
    }
}

void show_recycle_failure_buttons(const ThemePalette& palette, std::uint64_t id, bool long_form, float left, float right,
                                  std::optional<RecycleAnswer>& answer) {
    // The order of the labels is part of the result, because the index clicked becomes the number
    // in RecycleAnswer: 0 and 1 delete permanently (one, all), 2 and 3 skip (one, all), 4 cancels
    // all. Reordering them changes what a click means.
    const std::string_view labels[] = {tr(ops_texts::delete_permanently_answer), tr(ops_texts::delete_permanently_all_answer),
                                       tr(ops_texts::skip_answer), tr(ops_texts::skip_all_answer), tr(ops_texts::cancel_all_answer)};
    ImGui::PushID("recycle_buttons");
    // The short form leaves out only the last label, so the indexes of the other four mean the
    // same in both forms.
    const std::optional<std::size_t> clicked =
        prompt_buttons(palette, std::span<const std::string_view>(labels, long_form ? 5 : 4), left, right);
    ImGui::PopID();
    if (clicked) answer = RecycleAnswer{id, static_cast<std::uint8_t>(*clicked)};
}

// The two flags are only ever set to true here, so the caller must clear them before the frame's
// drawing. One flag serves both pausing and resuming; `all_paused` changes only the label.
void show_queue_footer_buttons(const ThemePalette& palette, bool all_paused, bool& clear_finished, bool& pause_or_resume_all) {
    if (prompt_button(palette, tr(ops_texts::clear_finished))) clear_finished = true;
    ImGui::SameLine();
    const std::string_view toggle = all_paused ? tr(ops_texts::resume_all) : tr(ops_texts::pause_all);
    if (prompt_button(palette, std::string(toggle) + "##pause_all")) pause_or_resume_all = true;
}

//-----------------------------------------------------------------------------
// [SECTION] The operations panel
//-----------------------------------------------------------------------------

namespace {

// These three are in points and go through px() where they are used. panel_block_height counts the
// vertical margin and the icon button too, so the estimate follows when they change.
constexpr float block_margin_x = 12.0f;
constexpr float block_margin_y = 9.0f;
constexpr float icon_button = 20.0f;

// A frameless icon button placed `slot` buttons from the right end (0: the right-most).
bool right_icon_button(float right, int slot, std::string_view icon, ImU32 tint, std::string_view control) {
    const float step = px(icon_button) + ImGui::GetStyle().ItemSpacing.x;
    // SameLine takes the button's left edge, so one spacing is given back to make slot 0 end
    // exactly at `right`. With buttons of 20, spacing 8 and `right` at 500, slot 0 starts at 480
    // and slot 1 at 452.
    ImGui::SameLine(right - step * static_cast<float>(slot + 1) + ImGui::GetStyle().ItemSpacing.x);
    const std::string id = std::string("##") + std::string(control);
    return show_lucide_icon(icon, tint, id.c_str()).clicked;
}

void progress_bar(const ThemePalette& palette, float fraction, float width) {
    ImGui::PushStyleColor(ImGuiCol_PlotHistogram, palette.primary);
    ImGui::PushStyleColor(ImGuiCol_FrameBg, palette.field);
    // The minimum matters in narrow views: a caller's subtraction can go below zero, and ImGui
    // would read that as a distance from the right edge. The empty overlay keeps ImGui from
    // writing its own percentage over the bar.
    ImGui::ProgressBar(std::clamp(fraction, 0.0f, 1.0f), ImVec2(std::max(width, px(20.0f)), px(3.0f)), "");
    ImGui::PopStyleColor(2);
}

void waiting_badge(const ThemePalette& palette, const Operation& op) {
    ScopedFont mono(FontFamily::GeistMonoMedium, 11.0f);
    text_in(palette.accent, waiting_text(op));
}

// The question of a conflict or of a failed move to the Recycle Bin: its icon and its text wrapped
// before `right` (the window's own x; a long name is cut anywhere rather than past the edge).
void question_text(const ThemePalette& palette, std::string_view text, float right) {
    show_lucide_image(lucide_icon("triangle-alert", palette.accent, 14.0f));
    ImGui::SameLine();
    ImGui::PushTextWrapPos(right);
    text_in(palette.text, text);
    ImGui::PopTextWrapPos();
}

// The conflict's line of both views: the question, then the new-name field (after its label in the
// list) on the same line while it fits, else from `left` on the next; never wider than the row.
void conflict_question(const ThemePalette& palette, Operation& op, float left, float right, bool labelled) {
    // Reads pending_conflict without a test, so callers must have checked that it is set; both
    // blocks do so in the branch that calls this.
    question_text(palette, conflict_text(*op.pending_conflict, op.conflict_reason), right);
    const float room = std::max(1.0f, right - left);
    // Three tenths of the row between 120 and 260 points, but never more than the row. At one
    // pixel per point a room of 1000 gives 260, 600 gives 180, 300 gives 120 and 100 gives 100.
    const float field = std::min(room, std::max(px(120.0f), std::min(px(260.0f), room * 0.3f)));
    if (labelled) {
        const std::string_view label = tr(ops_texts::new_name_label);
        same_line_or_wrap(left, right, ImGui::CalcTextSize(label.data(), label.data() + label.size()).x);
        text_in(palette.text_muted, label);
    }
    same_line_or_wrap(left, right, field);
    ImGui::SetNextItemWidth(field);
    // Edits the operation's own string, so a half-typed name lasts from frame to frame; this is
    // why the operation is not const here.
    ImGui::InputText("##rename", &op.rename_text);
}

// Brings a question into view once, when it opens, from the top of its block, so that the block's
// label, id and buttons stay in view with it.
void scroll_to_new_question(bool open, float block_top) {
    ImGuiStorage* storage = ImGui::GetStateStorage();
    // The flag is kept per block through the ID stack. It must be called every frame, also with no
    // question open, because storing false is what lets the operation's next question scroll into
    // view.
    const ImGuiID shown = ImGui::GetID("##question_shown");
    // The position is wanted relative to the window, while block_top is on screen; the ratio 0
    // puts the block's top at the top of the view. Scrolling on each frame instead would stop the
    // user from scrolling away.
    if (open && !storage->GetBool(shown)) ImGui::SetScrollFromPosY(block_top - ImGui::GetWindowPos().y, 0.0f);
    storage->SetBool(shown, open);
}

// The height of one block as panel_block draws it, in pixels.
float panel_block_height(const Operation& op) {
    // Adds up the same rows in the same order of states as panel_block, without drawing, so a
    // change to one needs the same change in the other. Questions and their buttons are counted as
    // one row each, without wrapping. With text 16, mono 14, spacing 4 and icon buttons of 20 at
    // one pixel per point, the first row and margins come to 42; a waiting block is then 42 + 14 +
    // 4 = 60 and a running one 42 + 32 + 4 = 78.
    const ImGuiStyle& style = ImGui::GetStyle();
    const float spacing = style.ItemSpacing.y;
    const float text = ImGui::GetTextLineHeight();
    float mono = 0.0f;
    {
        // The line height depends on the current font, so the small one is made current just for
        // this measurement; the inner scope ends it before the frame height is read.
        ScopedFont font(FontFamily::GeistMonoMedium, 11.0f);
        mono = ImGui::GetTextLineHeight();
    }
    const float buttons = std::max(px(26.0f), ImGui::GetFrameHeight());
    float height = px(2.0f * block_margin_y) + std::max({text, mono, px(icon_button), px(14.0f)}) + spacing;
    if (op.is_waiting()) {
        height += mono;
    } else if (op.pending_conflict) {
        height += std::max({text, ImGui::GetFrameHeight(), px(14.0f)}) + spacing + buttons;
    } else if (op.pending_recycle_failure) {
        height += std::max(text, px(14.0f)) + spacing + buttons;
    } else if (!op.finished) {
        height += std::max(px(3.0f), mono) + spacing + mono;
    } else {
        height += std::max(text, px(14.0f));
        if (!op.errors.empty()) height += spacing + error_lines_height(op.errors.size());
    }
    return height + spacing;
}

// Draws one block in a fixed sequence: heading with its icon buttons, content by state, scrolling
// to a new question, bottom margin, then the height hold. The hold comes last but inside the ID
// scope, so that it measures the whole block and finds the block's own stored height.
void panel_block(const ThemePalette& palette, Operation& op, OperationsPanelRequest& request, OperationClock::time_point now, bool held) {
    ImGui::PushID(static_cast<int>(op.id));
    const float width = ImGui::GetContentRegionAvail().x - px(2.0f * block_margin_x);
    // `left` and `right` are the window's own x, as SetCursorPosX and SameLine expect, while
    // block_top is a screen y, as hold_block_height and scroll_to_new_question expect.
    const float left = ImGui::GetCursorPosX() + px(block_margin_x);
    const float right = left + width;
    const float block_top = ImGui::GetCursorScreenPos().y;
    add_space(block_margin_y);

    // First line: kind, label, id; the buttons at the right end.
    ImGui::SetCursorPosX(left);
    show_lucide_image(lucide_icon(operation_kind_icon(op.kind), palette.text, 14.0f));
    ImGui::SameLine();
    text_in(palette.text, op.label);
    ImGui::SameLine();
    mono_text(palette.text_muted, 11.0f, std::string(1, '#').append(std::to_string(op.id)));
    // Slots count from the right end, so the first button drawn is the right-most. A waiting
    // operation therefore reads, from left to right: up, down, start, cancel.
    int slot = 0;
    // This button is there in every state, finished ones included, and always records the id under
    // `cancel`.
    if (right_icon_button(right, slot++, "x", palette.text_muted, "cancel")) request.cancel.push_back(op.id);
    if (op.is_waiting()) {
        if (right_icon_button(right, slot++, "play", palette.text, "start")) request.start.push_back(op.id);
        // The number is the step in the queue: +1 towards the end, -1 towards the start.
        if (right_icon_button(right, slot++, "chevron-down", palette.text, "down")) request.move.emplace_back(op.id, +1);
        if (right_icon_button(right, slot++, "chevron-up", palette.text, "up")) request.move.emplace_back(op.id, -1);
    } else if (!op.finished && !op.pending_conflict && !op.pending_recycle_failure) {
        if (right_icon_button(right, slot++, op.paused ? "play" : "pause", palette.text, "pause")) request.pause.push_back(op.id);
    }

    // Then by state.
    ImGui::SetCursorPosX(left);
    // The tests below run in the same order as in panel_block_height. Waiting comes first and
    // hides a question; a question in turn hides the progress bar.
    const OperationProgress progress = operation_progress(op, now);
    if (op.is_waiting()) {
        waiting_badge(palette, op);
    } else if (op.pending_conflict) {
        conflict_question(palette, op, left, right, false);
        ImGui::SetCursorPosX(left);
        show_conflict_buttons(palette, op, false, left, right, request.conflict);
    } else if (op.pending_recycle_failure) {
        question_text(palette, recycle_failure_text(op.pending_recycle_failure->first, op.pending_recycle_failure->second), right);
        ImGui::SetCursorPosX(left);
        show_recycle_failure_buttons(palette, op.id, false, left, right, request.recycle);
    } else if (!op.finished) {
        // Keeps 170 points at the right for the speed text: at one pixel per point a width of 600
        // leaves a bar of 430.
        progress_bar(palette, progress.fraction, width - px(170.0f));
        const std::string speed = panel_speed_text(op, progress);
        if (!speed.empty()) {
            ImGui::SameLine();
            mono_text(palette.text_muted, 11.0f, speed);
        }
        ImGui::SetCursorPosX(left);
        const std::string counts = panel_counts_text(op);
        mono_text(palette.text_muted, 11.0f, counts);
        record_text_item("##job_status", counts);
    } else {
        const std::string outcome = panel_outcome_text(op, progress);
        // Cancellation is tested before errors, so a canceled job keeps the muted colour even when
        // it has errors; their lines are still listed below.
        if (op.canceled) {
            text_in(palette.text_muted, outcome);
        } else if (!op.errors.empty()) {
            text_in(palette.danger, outcome);
        } else {
            show_lucide_image(lucide_icon("circle-check", palette.success, 14.0f));
            ImGui::SameLine();
            text_in(palette.text, outcome);
        }
        record_text_item("##job_status", outcome);
        if (!op.errors.empty()) {
            ImGui::SetCursorPosX(left);
            error_lines(palette, op, width);
        }
    }
    // Waiting is excluded because the branch above draws no question for a waiting operation, and
    // there would be nothing to scroll to.
    scroll_to_new_question(!op.is_waiting() && (op.pending_conflict || op.pending_recycle_failure), block_top);
    add_space(block_margin_y);
    hold_block_height(block_top, held);
    ImGui::PopID();
}

}  // namespace

float operations_panel_fitted_height(OperationQueue& queue, float least, float most) {
    // Keeps the panel's size while the pointer is over it, even if jobs end or questions open
    // meanwhile. Zero means that no height is stored, which is what the compact list leaves
    // behind, so the panel then measures afresh.
    if (queue.rows_held && queue.held_panel_height > 0.0f) return queue.held_panel_height;
    const ImGuiStyle& style = ImGui::GetStyle();
    const float header = px(4.0f) + std::max(ImGui::GetTextLineHeight(), px(icon_button)) + style.ItemSpacing.y * 2.0f + 1.0f;
    const float footer = std::max(px(26.0f), ImGui::GetFrameHeight()) + style.ItemSpacing.y * 3.0f + px(4.0f) + 1.0f;
    float blocks = 0.0f;
    float tallest = 0.0f;
    for (const Operation& op : queue.operations) {
        const float block = panel_block_height(op) + style.ItemSpacing.y;
        blocks += block;
        tallest = std::max(tallest, block);
    }
    const float zoom = zoom_factor();
    // The parts are in zoomed pixels; dividing by the zoom gives a height in the same units as
    // `least` and `most`.
    const float needed = (header + blocks + footer) / zoom;
    const float smallest_whole = (header + tallest + footer) / zoom;
    // The limit `most` gives way when the tallest block would not fit whole, and `least` is
    // applied last, so it wins. With least 120 and most 300, a need of 500 gives 300, or 380 if
    // the tallest block needs 380 with header and footer; a need of 90 gives 120.
    queue.held_panel_height = std::max(least, std::min(needed, std::max(most, smallest_whole)));
    return queue.held_panel_height;
}

// Draws header, scrolling blocks and footer from one clock reading, so the totals and the blocks
// describe the same instant. The blocks use the rows_held of the previous drawing, which is
// replaced only at the end.
void operations_panel_layout(const ThemePalette& palette, OperationQueue& queue, OperationsPanelRequest& request) {
    const OperationClock::time_point now = OperationClock::now();
    const QueueTotals totals = queue_totals(queue, now);
    const float margin = px(block_margin_x);
    const float full = ImGui::GetContentRegionAvail().x;

    // Header.
    add_space(4.0f);
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + margin);
    show_lucide_image(lucide_icon("list-ordered", palette.text, 15.0f));
    ImGui::SameLine();
    {
        ScopedFont title(FontFamily::GeistSansSemiBold, 13.0f);
        text_in(palette.text, "Operations");
    }
    ImGui::SameLine();
    mono_text(palette.text_muted, 11.0f, queue_counts_text(totals));
    {
        const std::string badge = ops_texts::one_per_disk_badge.str();
        // Set before the badge is measured, so that its width is worked out in the font it is
        // drawn with.
        ScopedFont mono(FontFamily::GeistMonoMedium, 11.0f);
        const float badge_width = ImGui::CalcTextSize(badge.c_str()).x + px(13.0f) + px(12.0f);
        // The right side is laid out from the edge inwards. With a full width of 600 at one pixel
        // per point the close button starts at 600 - 12 - 20 = 568; a badge of 105 with spacing 8
        // then starts at 455.
        const float close_x = full - margin - px(icon_button);
        ImGui::SameLine(close_x - badge_width - ImGui::GetStyle().ItemSpacing.x);
        const ImVec2 min = ImGui::GetCursorScreenPos();
        // The background goes into the draw list before the icon and the text, because later
        // entries are painted on top. It does not move the cursor, which the next line sets inside
        // the rectangle.
        ImGui::GetWindowDrawList()->AddRectFilled(min, ImVec2(min.x + badge_width, min.y + ImGui::GetTextLineHeight() + px(4.0f)),
                                                  palette.selection, px(4.0f));
        ImGui::SetCursorScreenPos(ImVec2(min.x + px(4.0f), min.y + px(2.0f)));
        show_lucide_image(lucide_icon("hard-drive", palette.text_muted, 11.0f));
        ImGui::SameLine(0.0f, px(4.0f));
        text_in(palette.text_muted, badge);
        ImGui::SameLine(close_x);
        if (show_lucide_icon("x", palette.text_muted, "##close_panel").clicked) request.close = true;
    }
    ImGui::Separator();

    // Blocks.
    const float footer = std::max(px(26.0f), ImGui::GetFrameHeight()) + ImGui::GetStyle().ItemSpacing.y * 2.0f + px(4.0f);
    // A negative height makes the child stop that far above the bottom, which leaves room for the
    // separator and the footer. EndChild has to be called whatever BeginChild returns.
    ImGui::BeginChild("##operation_blocks", ImVec2(0.0f, -footer), false);
    bool first = true;
    for (Operation& op : queue.operations) {
        if (!first) ImGui::Separator();
        first = false;
        panel_block(palette, op, request, now, queue.rows_held);
    }
    ImGui::EndChild();
    ImGui::Separator();

    // Footer.
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + margin);
    ImGui::AlignTextToFramePadding();
    mono_text(palette.text_muted, 11.0f, queue_remaining_text(totals));
    {
        // Measures the "pause all" label even when "resume all" is shown, so the buttons start at
        // the same place in both cases.
        const float buttons = ImGui::CalcTextSize(tr(ops_texts::clear_finished).data()).x +
                              ImGui::CalcTextSize(tr(ops_texts::pause_all).data()).x + ImGui::GetStyle().FramePadding.x * 4.0f +
                              ImGui::GetStyle().ItemSpacing.x + px(8.0f);
        // In a narrow panel the subtraction could fall left of the line's start; the maximum stops
        // it there.
        ImGui::SameLine(std::max(full - margin - buttons, ImGui::GetCursorPosX()));
        show_queue_footer_buttons(palette, totals.all_paused, request.clear_finished, request.pause_or_resume_all);
    }
    // Read after EndChild, when the panel's own window is current again, so that the header and
    // footer count as well as the blocks.
    queue.rows_held = pointer_over_view();
}

//-----------------------------------------------------------------------------
// [SECTION] The compact list
//-----------------------------------------------------------------------------

namespace {

bool cancel_button(const ThemePalette& palette) { return prompt_button(palette, ops_texts::cancel_button.str() + "##cancel"); }

// Draws the block; its natural height in pixels.
float list_block(const ThemePalette& palette, Operation& op, QueueListRequest& request, OperationClock::time_point now, bool held) {
    ImGui::PushID(static_cast<int>(op.id));
    const float block_top = ImGui::GetCursorScreenPos().y;
    const float width = ImGui::GetContentRegionAvail().x;
    const float line_left = ImGui::GetCursorPosX();

    show_lucide_image(lucide_icon(operation_kind_icon(op.kind), palette.text, 15.0f));
    ImGui::SameLine();
    text_in(palette.text, op.label);
    ImGui::SameLine();
    mono_text(palette.text_muted, list_mono_size, std::string(1, '#').append(std::to_string(op.id)));

    const OperationProgress progress = operation_progress(op, now);
    if (op.is_waiting()) {
        {
            // The inner scope ends the small font before Cancel is drawn, so the button keeps the
            // view's normal font.
            ScopedFont mono(FontFamily::GeistMonoMedium, list_mono_size);
            ImGui::AlignTextToFramePadding();
            text_in(palette.accent, waiting_text(op));
        }
        ImGui::SameLine();
        if (cancel_button(palette)) request.cancel.push_back(op.id);
    } else if (op.pending_conflict) {
        conflict_question(palette, op, line_left, line_left + width, true);
        ImGui::SetCursorPosX(line_left);
        show_conflict_buttons(palette, op, true, line_left, line_left + width, request.conflict);
    } else if (op.pending_recycle_failure) {
        question_text(palette, recycle_failure_text(op.pending_recycle_failure->first, op.pending_recycle_failure->second), line_left + width);
        ImGui::SetCursorPosX(line_left);
        show_recycle_failure_buttons(palette, op.id, true, line_left, line_left + width, request.recycle);
    } else if (!op.finished) {
        // The bar leaves the room the counts, the badge and the buttons took in the last frame (their
        // texts differ by language), 260 points before the first.
        ImGuiStorage& storage = *ImGui::GetStateStorage();
        const ImGuiID trailing_id = ImGui::GetID("##trailing_width");
        // With a width of 800 at one pixel per point the first frame gives a bar of 540; if the
        // texts and buttons then measure 300, the next frame gives 500.
        const float trailing = std::max(px(260.0f), storage.GetFloat(trailing_id, 0.0f));
        ImGui::PushStyleColor(ImGuiCol_PlotHistogram, palette.primary);
        ImGui::PushStyleColor(ImGuiCol_FrameBg, palette.field);
        ImGui::ProgressBar(std::clamp(progress.fraction, 0.0f, 1.0f), ImVec2(std::max(width - trailing, px(20.0f)), px(3.0f)), "");
        ImGui::PopStyleColor(2);
        // Must be read before anything else is drawn, since GetItemRectMax speaks of the last item
        // only.
        const float bar_end = ImGui::GetItemRectMax().x;
        ImGui::SameLine();
        const std::string counts = strip_counts_text(op);
        mono_text(palette.text_muted, list_mono_size, counts);
        record_text_item("##job_status", counts);
        // The badge's room is kept while it is not shown, so the buttons after it never move.
        ImGui::SameLine();
        const LucideImage pause_icon = lucide_icon("pause", palette.accent, 12.0f);
        const std::string_view paused = tr(ops_texts::paused_badge);
        const float badge_x = ImGui::GetCursorPosX();
        const float badge_w = pause_icon.size + px(3.0f) + ImGui::CalcTextSize(paused.data(), paused.data() + paused.size()).x;
        if (op.paused) {
            show_lucide_image(pause_icon);
            ImGui::SameLine(0.0f, px(3.0f));
            text_in(palette.accent, paused);
        }
        // Places the button from the badge's start and full width, whether the badge was drawn or
        // not: 400 + 65 + 8 = 473 in both cases for a badge of 65 at 400.
        ImGui::SameLine(badge_x + badge_w + ImGui::GetStyle().ItemSpacing.x);
        if (show_lucide_icon(op.paused ? "play" : "pause", palette.text, "##pause").clicked) request.pause.push_back(op.id);
        ImGui::SameLine();
        if (cancel_button(palette)) request.cancel.push_back(op.id);
        // The last item is Cancel here, so this spans everything right of the bar. The span does
        // not depend on the bar's own length, so the layout settles after one frame instead of
        // drifting.
        storage.SetFloat(trailing_id, ImGui::GetItemRectMax().x - bar_end + px(4.0f));
        const std::string info = strip_info_text(op, progress);
        if (!info.empty()) mono_text(palette.text_muted, list_mono_size, info);
    } else {
        const std::string outcome = strip_outcome_text(op);
        if (op.canceled) {
            text_in(palette.text_muted, outcome);
        } else if (op.errors.empty()) {
            show_lucide_image(lucide_icon("circle-check", palette.success, 14.0f));
            ImGui::SameLine();
            text_in(palette.text, outcome);
        } else {
            show_lucide_image(lucide_icon("triangle-alert", palette.danger, 14.0f));
            ImGui::SameLine();
            text_in(palette.text, outcome);
        }
        record_text_item("##job_status", outcome);
        ImGui::SameLine();
        if (prompt_button(palette, ops_texts::close_button.str() + "##remove")) request.remove.push_back(op.id);
        error_lines(palette, op, 0.0f);
    }
    // Taken before the hold moves the cursor, so the height returned leaves out any space added to
    // keep later rows in place.
    const float natural = ImGui::GetCursorScreenPos().y - block_top;
    hold_block_height(block_top, held);
    ImGui::PopID();
    return natural;
}

}  // namespace

float operations_list_fitted_height(const OperationQueue& queue, float least, float most) {
    constexpr float margins = 16.0f;  // the list's frame, above and below
    // Nothing has been measured until the list has been drawn with some content, so the smallest
    // height serves until then.
    if (queue.list_blocks_height <= 0.0f) return least;
    // `most` gives way to the tallest block, as in the panel. With least 100, most 200 and blocks
    // of 300 in all, a tallest block of 90 gives 200 and one of 250 gives 266.
    return std::max(least, std::min(queue.list_blocks_height + margins, std::max(most, queue.list_tallest_block + margins)));
}

// Draws the blocks and measures them on the way, leaving the results in the queue for
// operations_list_fitted_height; a change in content therefore reaches the fitted height only
// after it has been drawn once.
void show_operations_queue_area(OperationQueue& queue, const ThemePalette& palette, QueueListRequest& request) {
    const OperationClock::time_point now = OperationClock::now();
    ImGui::BeginChild("##operations_list", ImVec2(0.0f, 0.0f), false);
    const float top = ImGui::GetCursorScreenPos().y;
    float tallest = 0.0f;
    bool first = true;
    for (Operation& op : queue.operations) {
        if (!first) ImGui::Separator();
        first = false;
        tallest = std::max(tallest, list_block(palette, op, request, now, queue.rows_held));
    }
    const float zoom = zoom_factor();
    // Both ends are screen positions inside the child, so scrolling cancels out; this has to come
    // before EndChild, which makes another window current. Space kept by the hold is included here
    // but not in the tallest block.
    queue.list_blocks_height = (ImGui::GetCursorScreenPos().y - top) / zoom;
    queue.list_tallest_block = tallest / zoom;
    ImGui::EndChild();
    queue.rows_held = pointer_over_view();
    queue.held_panel_height = 0.0f;  // the panel, when shown again, fits its blocks first
}

}  // namespace quennel
