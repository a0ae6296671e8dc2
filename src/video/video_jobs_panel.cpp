/*
 * Draws one block per listed job, a header line over a state line, and turns clicks into job ids
 * pushed onto the request lists. The jobs are read through const references, so a click changes
 * nothing until the caller carries out the requests. The height handed back is measured from the
 * layout cursor after the blocks are laid out.
 */
#include "video/video_jobs_panel.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <string>

#include "core/text.h"
#include "ui/lucide.h"
#include "ui/widgets.h"
#include "video/video_labels.h"
#include "video/video_texts.h"
#include "video/video_window.h"

namespace quennel {

namespace {

// A line of text that is an item of its own, found by its id.
void text_item(ImU32 colour, std::string_view text, const char* id) {
    // The end pointer is passed along because a string_view need not end in a zero byte.
    const ImVec2 size = ImGui::CalcTextSize(text.data(), text.data() + text.size());
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    const ImRect box(pos, ImVec2(pos.x + size.x, pos.y + size.y));
    // The room is claimed before the visibility test, so a line scrolled out of view still counts
    // towards the content height and just isn't drawn.
    ImGui::ItemSize(size);
    if (!ImGui::ItemAdd(box, ImGui::GetID(id))) return;
    ImGui::GetWindowDrawList()->AddText(pos, colour, text.data(), text.data() + text.size());
}

bool secondary_button(const ThemePalette& palette, std::string_view label) {
    return icon_text_button(palette.clear, palette.text, {}, label).clicked;
}

}  // namespace

void show_video_job_header(const VideoJob& job, const ThemePalette& palette, VideoJobsPanelRequests& requests) {
    // The right edge is taken before anything moves the cursor. Both buttons are placed back from
    // it, so the length of the file name doesn't shift them.
    const float right = ImGui::GetCursorPosX() + ImGui::GetContentRegionAvail().x;
    show_lucide_image(lucide_icon("film", palette.primary, 15.0f));
    ImGui::SameLine();
    text_in(palette.text, video_file_name(job.input_path));
    const float button = px(20.0f);
    ImGui::SameLine(right - button);
    if (show_lucide_icon("x", palette.text_muted, "##close_job").clicked) requests.close.push_back(job.id);
    ImGui::SameLine(right - button * 2.0f - ImGui::GetStyle().ItemSpacing.x);
    const WidgetResponse restore = show_lucide_icon("chevron-up", palette.text_muted, "##restore_job");
    // The hover test refers to the item submitted last, so it has to stay right behind the restore
    // icon.
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", video_texts::restore.str().c_str());
    if (restore.clicked) requests.restore.push_back(job.id);
}

void show_video_job_state_row(const VideoJob& job, const ThemePalette& palette, VideoJobsPanelRequests& requests) {
    // The first state that holds decides the row: an outcome shows only when the job neither waits
    // nor runs, and a probe error only when there is no outcome.
    if (job.waiting) {
        ImGui::AlignTextToFramePadding();
        show_video_chip(palette, tr(video_texts::waiting_chip));
        ImGui::SameLine();
        if (secondary_button(palette, tr(video_texts::cancel))) requests.cancel.push_back(job.id);
    } else if (job.running) {
        // Leaves 90 points for the Cancel button but keeps the bar at 20 or more: with px as one
        // to one, 300 available gives 210, and 100 gives 20 instead of 10.
        const float width = std::max(ImGui::GetContentRegionAvail().x - px(90.0f), px(20.0f));
        ImGui::PushStyleColor(ImGuiCol_PlotHistogram, palette.primary);
        ImGui::PushStyleColor(ImGuiCol_FrameBg, palette.clear);
        // ImGui wants a fraction, so 45 percent becomes 0.45. The empty overlay text suppresses
        // the percentage ImGui would otherwise write on the bar.
        ImGui::ProgressBar(std::clamp(job.percent / 100.0f, 0.0f, 1.0f), ImVec2(width, px(3.0f)), "");
        ImGui::PopStyleColor(2);
        ImGui::SameLine();
        if (secondary_button(palette, tr(video_texts::cancel))) requests.cancel.push_back(job.id);
        ScopedFont mono(FontFamily::GeistMonoMedium, 11.5f);
        text_item(palette.text_muted, video_progress_figures(job.speed, job.fps, job.bitrate), "##job_figures");
    } else if (job.outcome) {
        // Only a run that ended as Done counts as succeeded, so a canceled one gets the danger
        // colour and the triangle too.
        const ImU32 colour = job.outcome->succeeded ? palette.success : palette.danger;
        ImGui::AlignTextToFramePadding();
        show_lucide_image(lucide_icon(job.outcome->succeeded ? "circle-check" : "triangle-alert", colour, 14.0f));
        ImGui::SameLine();
        text_in(colour, job.outcome->text);
        ImGui::SameLine();
        if (secondary_button(palette, tr(video_texts::close))) requests.close.push_back(job.id);
    } else if (job.probe_error) {
        text_in(palette.danger, tr(video_texts::analysis_error));
    } else {
        show_video_spinner_text(palette, tr(video_texts::analyzing));
    }
}

float show_video_jobs_panel(const std::vector<std::size_t>& positions, const std::vector<VideoJob>& jobs, const ThemePalette& palette,
                            VideoJobsPanelRequests& requests) {
    // EndChild must be called whatever BeginChild returns, which is why its result isn't tested.
    ImGui::BeginChild("##video_job_blocks", ImVec2(0.0f, 0.0f), false);
    const float top = ImGui::GetCursorPosY();
    bool first = true;
    for (const std::size_t position : positions) {
        // A position past the end of the list is skipped. It leaves `first` untouched, so no
        // separator appears above the first block really drawn.
        if (position >= jobs.size()) continue;
        const VideoJob& job = jobs[position];
        if (!first) ImGui::Separator();
        first = false;
        // The icons use the same ids in every block. The job's id keeps them apart, and stays with
        // the job when its position changes.
        ImGui::PushID(static_cast<int>(job.id));
        show_video_job_header(job, palette, requests);
        show_video_job_state_row(job, palette, requests);
        ImGui::PopID();
    }
    // The cursor stands one item spacing below the last block, hence the subtraction: top 8,
    // cursor 108 and spacing 4 give 96. It must be read before EndChild, while the child is still
    // the current window.
    const float height = ImGui::GetCursorPosY() - top - ImGui::GetStyle().ItemSpacing.y;
    ImGui::EndChild();
    return height;
}

}  // namespace quennel
