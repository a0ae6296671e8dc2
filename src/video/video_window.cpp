// Index of this file:
// [SECTION] Shared pieces
// [SECTION] Header and source
// [SECTION] Log and buttons
// [SECTION] The window
#include "video/video_window.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "core/text.h"
#include "core/unicode_text.h"
#include "ui/lucide.h"
#include "ui/widgets.h"
#include "video/video_labels.h"
#include "video/video_settings_view.h"
#include "video/video_texts.h"

namespace quennel {

//-----------------------------------------------------------------------------
// [SECTION] Shared pieces
//-----------------------------------------------------------------------------

namespace {

bool secondary_button(const ThemePalette& palette, std::string_view label) {
    return icon_text_button(palette.clear, palette.text, {}, label).clicked;
}

// One button of a right-to-left row.
struct RowButton {
    std::string_view label;
    bool primary = false;
    // Must point to a flag: button_row writes through it on a click without a null check, and sets
    // it to true only.
    bool* request = nullptr;
};

// Entries run from the right edge inwards, so the first one is the rightmost. Two passes are
// needed because the row wants its tallest button's height before the first button is placed.
void button_row(const ThemePalette& palette, std::initializer_list<RowButton> buttons) {
    float tallest = 0.0f;
    for (const RowButton& b : buttons) tallest = std::max(tallest, primary_button_size(b.label).y);
    RightToLeftRow row(tallest);
    for (const RowButton& b : buttons) {
        row.place(primary_button_size(b.label));
        const bool clicked = b.primary ? primary_button(palette, b.label) : secondary_button(palette, b.label);
        if (clicked) *b.request = true;
    }
}

// Items of one row that wraps: the next item goes on a new line when it does not fit.
class WrappedRow {
public:
    // The right edge is fixed here in screen coordinates, so the row must be made in the same
    // ImGui window that its items go to.
    WrappedRow() : right_(ImGui::GetCursorScreenPos().x + ImGui::GetContentRegionAvail().x) {}
    // Before an item of the width (with what stands before it on its line).
    void next(float width) {
        // The first item stays where the cursor is; a SameLine here would attach it to whatever
        // was drawn before the row.
        if (first_) {
            first_ = false;
            return;
        }
        ImGui::SameLine();
        // SameLine has moved the cursor behind the previous item. With the edge at 500 and the
        // cursor at 430, an item 80 wide would end at 510, so NewLine takes it down. An item wider
        // than the whole row still gets drawn, on a line of its own.
        if (ImGui::GetCursorScreenPos().x + width > right_) ImGui::NewLine();
    }

private:
    float right_;
    bool first_ = true;
};

}  // namespace

void show_video_spinner_text(const ThemePalette& palette, std::string_view text) {
    show_spinner(palette.primary);
    ImGui::SameLine();
    text_in(palette.text, text);
}

void show_video_chip(const ThemePalette& palette, std::string_view text) {
    // The font stays in force for both the measuring and the drawing, so the frame fits the text.
    ScopedFont mono(FontFamily::Monospace, 11.5f);
    const ImVec2 margin(px(7.0f), px(1.0f));
    const ImVec2 label = ImGui::CalcTextSize(text.data(), text.data() + text.size());
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    const ImVec2 size(label.x + margin.x * 2.0f, label.y + margin.y * 2.0f);
    // The draw list calls below take no room in the layout, so Dummy reserves it. The position is
    // read before, since Dummy moves the cursor.
    ImGui::Dummy(size);
    ImDrawList* draw_list = ImGui::GetWindowDrawList();
    draw_list->AddRect(pos, ImVec2(pos.x + size.x, pos.y + size.y), palette.border, px(9.0f), 0, 1.0f);
    draw_list->AddText(ImVec2(pos.x + margin.x, pos.y + margin.y), palette.text_muted, text.data(), text.data() + text.size());
}

//-----------------------------------------------------------------------------
// [SECTION] Header and source
//-----------------------------------------------------------------------------

std::string video_window_identity(const VideoJob& job) { return video_file_name(job.input_path) + "##video_compress_" + std::to_string(job.id); }

void show_video_window_header(VideoJob& job, std::string_view file_name, const ThemePalette& palette, VideoWindowRequests& requests) {
    // Taken before the first item, while the cursor is still at the left; SameLine below expects
    // the same window-local coordinates.
    const float right = ImGui::GetCursorPosX() + ImGui::GetContentRegionAvail().x;
    const float gap = px(9.0f);
    show_lucide_image(lucide_icon("film", palette.primary, 15.0f));
    ImGui::SameLine(0.0f, gap);
    {
        ScopedFont title(FontFamily::GeistSansSemiBold, 14.0f);
        text_in(palette.text, file_name);
    }
    const float button = px(20.0f);
    ImGui::SameLine(right - button);
    if (dialog_close_button(palette).clicked) requests.close = true;
    // Leaves one gap between the two buttons. With the right edge at 400 and px changing nothing,
    // close starts at 380 and minimize at 351, so it ends at 371.
    ImGui::SameLine(right - button * 2.0f - gap);
    const WidgetResponse minimize = show_lucide_icon("chevron-down", palette.text_muted, "##minimize");
    // IsItemHovered asks about the item submitted last, so nothing may be drawn between the icon
    // and this line.
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", video_texts::minimize.str().c_str());
    if (minimize.clicked) job.minimized = true;
}

void show_video_source_summary(const VideoProbe& probe, const ThemePalette& palette) {
    WrappedRow row;
    bool first = true;
    for (const std::string& item : video_source_summary(probe)) {
        // What stands before the item on its line: the gap and line of the separator plus one item
        // spacing, or nothing for the first item. With a spacing of 8 and unscaled points this is
        // 18. Counting it makes separator and item wrap together, so a wrapped line opens with the
        // separator.
        const float separator = first ? 0.0f : px(9.0f) + 1.0f + ImGui::GetStyle().ItemSpacing.x;
        row.next(separator + ImGui::CalcTextSize(item.c_str()).x);
        if (!first) {
            toolbar_separator(palette);
            ImGui::SameLine();
        }
        first = false;
        ImGui::AlignTextToFramePadding();
        text_in(palette.text, item);
    }
}

void show_video_audio_chips(const std::vector<AudioStreamInfo>& audio_streams, const ThemePalette& palette) {
    WrappedRow row;
    for (const AudioStreamInfo& stream : audio_streams) {
        const std::string label = audio_chip_label(stream);
        float width = 0.0f;
        {
            ScopedFont mono(FontFamily::Monospace, 11.5f);
            // Repeats show_video_chip's font and its two side margins of 7. The two places must
            // change together, or chips would wrap at the wrong width.
            width = ImGui::CalcTextSize(label.c_str()).x + px(14.0f);
        }
        row.next(width);
        show_video_chip(palette, label);
    }
}

//-----------------------------------------------------------------------------
// [SECTION] Log and buttons
//-----------------------------------------------------------------------------

void show_video_log(const std::deque<std::string>& log, const ThemePalette& palette) {
    // Shows the newest line first, so the latest output is in view without scrolling. Of 500
    // lines, the loop draws log[499] down to log[300]. An empty log never enters the loop, which
    // keeps the index from wrapping below zero.
    ScopedFont mono(FontFamily::GeistMonoMedium, 10.5f);
    constexpr std::size_t shown_lines = 200;
    const std::size_t count = std::min(log.size(), shown_lines);
    // The box grows with its lines up to a cap: at a line height of 15 and unscaled points, 3
    // lines take 49, while 8 would take 124 and are held at 120, from where the box scrolls.
    const float height = std::min(px(120.0f), ImGui::GetTextLineHeightWithSpacing() * static_cast<float>(count) + px(4.0f));
    ImGui::BeginChild("##video_log", ImVec2(0.0f, height), false);
    for (std::size_t i = 0; i < count; ++i) text_in(palette.text_muted, log[log.size() - 1 - i]);
    ImGui::EndChild();
}

void show_video_window_buttons(const VideoJob& job, const ThemePalette& palette, VideoWindowRequests& requests) {
    // Running is tested first, so an outcome the job may hold has no say during a run. An outcome
    // that did not succeed shares the last branch with a job that has none, which offers Compress
    // again.
    if (job.running) {
        button_row(palette, {{tr(video_texts::cancel), false, &requests.cancel}});
    } else if (job.outcome && job.outcome->succeeded) {
        button_row(palette, {{tr(video_texts::open_folder), true, &requests.open_folder}, {tr(video_texts::close), false, &requests.close}});
    } else {
        button_row(palette, {{tr(video_texts::compress), true, &requests.compress}, {tr(video_texts::close), false, &requests.close}});
    }
}

//-----------------------------------------------------------------------------
// [SECTION] The window
//-----------------------------------------------------------------------------

namespace {

// A running job's bar, figures and log: the first rows of the body while it runs, so that they are
// in view whatever the window's height.
void show_running_rows(const VideoJob& job, const ThemePalette& palette) {
    ImGui::PushStyleColor(ImGuiCol_PlotHistogram, palette.primary);
    // Percent becomes a fraction kept within the bar: 42 gives 0.42 and 103 gives 1. The empty
    // overlay text suppresses the percentage that ImGui would print by default.
    ImGui::ProgressBar(std::clamp(job.percent / 100.0f, 0.0f, 1.0f), ImVec2(-1.0f, 0.0f), "");
    ImGui::PopStyleColor();
    record_text_item("##video_progress", "");
    {
        ScopedFont mono(FontFamily::GeistMonoMedium, 11.0f);
        const std::string figures = video_progress_figures(job.speed, job.fps, job.bitrate);
        text_in(palette.text_muted, figures);
        record_text_item("##video_figures", figures);
    }
    // Has the same label as the finished job's log header in show_full_body. ImGui derives the id
    // from it, so a log opened during the run stays open afterwards.
    if (!job.log.empty() && ImGui::CollapsingHeader(std::string(tr(video_texts::ffmpeg_log)).c_str())) show_video_log(job.log, palette);
}

void show_full_body(VideoJob& job, const ThemePalette& palette, VideoWindowRequests& requests) {
    // Needs a finished analysis: show_video_compress_window comes here only once the probe is set.
    const VideoProbe& probe = *job.probe;
    show_video_source_summary(probe, palette);
    if (!probe.audio_streams.empty()) show_video_audio_chips(probe.audio_streams, palette);
    add_space(6.0f);
    ImGui::Separator();
    add_space(6.0f);
    if (job.running) {
        show_running_rows(job, palette);
        add_space(6.0f);
        ImGui::Separator();
        add_space(6.0f);
    }

    VideoSettingsRequests settings_requests;
    show_video_settings(job.settings, job.id, probe.audio_streams, palette, settings_requests);
    if (settings_requests.browse_output) requests.browse_output = true;

    // The output path: the run's while it runs, otherwise the last free name found for the
    // settings (worked out by the logic pass when they change).
    add_space(4.0f);
    {
        ScopedFont mono(FontFamily::GeistMonoMedium, 11.0f);
        // A path error is shown only while no run is on; during a run the path is shown instead,
        // or the dots while it is not known.
        if (job.output_path_error && !job.running) {
            wrapped_text_in(palette.danger, *job.output_path_error);
        } else if (job.output_path_known) {
            // A path is raw bytes and need not be valid UTF-8, which ImGui expects.
            wrapped_text_in(palette.text_muted, utf8_lossy(job.output_path.str()));
        } else {
            text_in(palette.text_muted, "...");
        }
    }
    wrapped_text_in(palette.text_muted, video_encoder_line(job));
    add_space(8.0f);
    ImGui::Separator();

    // The running rows above have already drawn the log; going on would submit a second header
    // with the same id.
    if (job.running) return;
    if (job.outcome) wrapped_text_in(job.outcome->succeeded ? palette.success : palette.danger, job.outcome->text);
    if (!job.log.empty() && ImGui::CollapsingHeader(std::string(tr(video_texts::ffmpeg_log)).c_str())) show_video_log(job.log, palette);
}

// The height of the action row under the scrolled body: dialog_button_row_start's spaces and line,
// the buttons, and the spacing after the body.
float action_row_height() {
    // With a spacing of 8, buttons 28 high and unscaled points, the sum is 4 + 1 + 8 + 6 + 28 + 8
    // + 1 = 56. It must follow any change to the row's layout, or the row would be cut off or
    // leave a gap. The Compress label stands in for every button's height.
    const float spacing = ImGui::GetStyle().ItemSpacing.y;
    return px(4.0f) + 1.0f + spacing + px(6.0f) + primary_button_size(tr(video_texts::compress)).y + spacing + 1.0f;
}

}  // namespace

void show_video_compress_window(VideoJob& job, const ThemePalette& palette, VideoWindowRequests& requests) {
    show_video_window_header(job, video_file_name(job.input_path), palette, requests);
    add_space(8.0f);
    ImGui::Separator();
    add_space(6.0f);

    // The body scrolls; the action row stays at the window's bottom whatever the body holds.
    const bool has_actions = job.probe_error || job.probe;
    // A negative height makes ImGui leave that much room below the child; zero fills what remains.
    ImGui::BeginChild("##video_body", ImVec2(0.0f, has_actions ? -action_row_height() : 0.0f), false);
    if (job.probe_error) {
        wrapped_text_in(palette.danger, fill(tr(video_texts::cannot_analyze), {*job.probe_error}));
    } else if (!job.probe) {
        // The order of these tests matters: an analysis error wins over a missing probe, and a
        // waiting job shows only the spinner, so its settings cannot be edited here until the wait
        // ends.
        show_video_spinner_text(palette, tr(video_texts::analyzing_video));
    } else if (job.waiting) {
        show_video_spinner_text(palette, tr(video_texts::waiting_for_other_encode));
    } else {
        show_full_body(job, palette, requests);
    }
    // ImGui wants EndChild after every BeginChild, whatever that returned, so no branch above may
    // return early.
    ImGui::EndChild();
    if (!has_actions) return;

    dialog_button_row_start();
    // Follows the order of the body's tests, so buttons and body describe the same state.
    if (job.probe_error) {
        button_row(palette, {{tr(video_texts::close), false, &requests.close}});
    } else if (job.waiting) {
        button_row(palette, {{tr(video_texts::cancel), false, &requests.cancel}, {tr(video_texts::close), false, &requests.close}});
    } else {
        show_video_window_buttons(job, palette, requests);
    }
}

}  // namespace quennel
