/*
 * Draws the settings as a two-column ImGui table, labels on the left and controls on the right,
 * and writes what the user changes straight into the VideoSettings passed in. The whole grid is
 * submitted again on every frame, so a control that hangs on another choice, such as the custom
 * width or the AAC bit rate, is decided after that choice has been drawn and edited. Opening a
 * folder chooser is left to the caller, who learns of the click through VideoSettingsRequests. The
 * functions for single rows draw the controls alone: the grid first calls row_label, which needs
 * an open table.
 */
#include "video/video_settings_view.h"

#include <imgui.h>

#include <array>
#include <span>
#include <string>
#include <utility>

#include "core/text.h"
#include "ui/widgets.h"
#include "video/video_texts.h"

namespace quennel {

namespace {

// Cell padding applies to both sides of a cell, so half of each gap is pushed: 12 becomes 6 on
// either side of a column boundary.
constexpr float column_gap = 12.0f;
constexpr float row_gap = 8.0f;

// The chips of a choice in a frame: a 1-point line in the border colour, corner radius 4, 2 points
// of margin inside.
template <class T>
void framed_chips(const ThemePalette& palette, std::span<const std::pair<T, std::string_view>> choices, T& current, bool& changed) {
    const float margin = px(2.0f);
    const ImVec2 start = ImGui::GetCursorScreenPos();
    ImGui::SetCursorScreenPos(ImVec2(start.x + margin, start.y + margin));
    // The size of the chips is known only once they are laid out, so they are grouped, measured as
    // one item, and framed afterwards.
    ImGui::BeginGroup();
    show_choice_chips(palette, choices, current, changed);
    ImGui::EndGroup();
    const ImVec2 max = ImGui::GetItemRectMax();
    ImGui::GetWindowDrawList()->AddRect(start, ImVec2(max.x + margin, max.y + margin), palette.border, px(4.0f), 0, 1.0f);
    // Goes back to the corner and submits one item as large as the frame, so that SameLine or the
    // next row starts from the frame's edge and not the chips'. With start.x 100, a margin of 2
    // and chips 80 wide, the chips end at 182, the frame at 184, and the item is 84 wide.
    ImGui::SetCursorScreenPos(start);
    ImGui::Dummy(ImVec2(max.x + margin - start.x, max.y + margin - start.y));
}

// Starts a row and leaves the cursor in its second column, ready for the control. The frame
// padding lowers the label to the text line of the framed widgets beside it.
void row_label(const ThemePalette& palette, const TextPair& label) {
    ImGui::TableNextRow();
    ImGui::TableNextColumn();
    ImGui::AlignTextToFramePadding();
    show_colored_label(palette.text, tr(label));
    ImGui::TableNextColumn();
}

bool secondary_button(const ThemePalette& palette, std::string_view label) {
    return icon_text_button(palette.clear, palette.text, {}, label).clicked;
}

// The list shows the entries in this order, but choice_list finds the current one by value, so
// reordering them does not alter a stored setting.
constexpr std::array<std::pair<EncoderChoice, TextPair>, 6> encoder_entries{{
    {EncoderChoice::Automatic, video_texts::encoder_automatic},
    {EncoderChoice::Amf, video_texts::encoder_amf},
    {EncoderChoice::Nvenc, video_texts::encoder_nvenc},
    {EncoderChoice::Qsv, video_texts::encoder_qsv},
    {EncoderChoice::MediaFoundation, video_texts::encoder_media_foundation},
    {EncoderChoice::Software, video_texts::encoder_software},
}};

constexpr std::array<std::pair<ResolutionPreset, TextPair>, 8> resolution_entries{{
    {ResolutionPreset::Original, video_texts::resolution_original},
    {ResolutionPreset::Res4K, video_texts::resolution_4k},
    {ResolutionPreset::Res1440p, video_texts::resolution_1440p},
    {ResolutionPreset::Res1080p, video_texts::resolution_1080p},
    {ResolutionPreset::Res720p, video_texts::resolution_720p},
    {ResolutionPreset::Res480p, video_texts::resolution_480p},
    {ResolutionPreset::Res360p, video_texts::resolution_360p},
    {ResolutionPreset::Custom, video_texts::resolution_custom},
}};

// A pop-up list of the entries; a click on another entry than the current one selects it.
template <class T, std::size_t N>
void choice_list(const char* id, const std::array<std::pair<T, TextPair>, N>& entries, T& current) {
    // The closed list shows the label of the current value; a value that has no entry leaves it
    // blank.
    std::string preview;
    for (const auto& [value, label] : entries) {
        if (value == current) preview = label.str();
    }
    // BeginCombo is true only while the list is open, and EndCombo may be called only then.
    if (!ImGui::BeginCombo(id, preview.c_str())) return;
    for (const auto& [value, label] : entries) {
        const bool selected = value == current;
        if (ImGui::Selectable(std::string(label.get()).c_str(), selected) && !selected) current = value;
        // Puts keyboard focus on the current entry when the list opens.
        if (selected) ImGui::SetItemDefaultFocus();
    }
    ImGui::EndCombo();
}

// For "video_compress_res" and job 7 this gives "video_compress_res7". Callers put "##" in front
// of it for lists, which keeps the name in ImGui's identifier but off the screen.
std::string with_id(std::string_view name, std::uint64_t job_id) { return std::string(name) + std::to_string(job_id); }

}  // namespace

// Tracks count from 0 in the settings and from 1 on screen: track 1 with language "fre" reads "#2
// - fre". A track past the end of the list still gets its number, without a language.
std::string audio_track_label(const std::optional<std::uint64_t>& track, const std::vector<AudioStreamInfo>& audio_streams) {
    if (!track) return video_texts::all_tracks.str();
    const std::string number = std::to_string(*track + 1);
    if (*track < audio_streams.size() && !audio_streams[static_cast<std::size_t>(*track)].language.empty()) {
        return fill(tr(video_texts::track_number_language), {number, audio_streams[static_cast<std::size_t>(*track)].language});
    }
    return fill(tr(video_texts::track_number), {number});
}

void show_video_resolution_row(VideoSettings& settings, std::uint64_t job_id, const ThemePalette&) {
    ImGui::SetNextItemWidth(px(200.0f));
    choice_list(("##" + with_id("video_compress_res", job_id)).c_str(), resolution_entries, settings.resolution);
    // Tested after the list, so choosing the custom entry brings up the width field in the same
    // frame. The width is kept while another resolution is chosen.
    if (settings.resolution != ResolutionPreset::Custom) return;
    ImGui::SameLine();
    ImGui::SetNextItemWidth(px(110.0f));
    const std::string format = std::string("%u") + std::string(tr(video_texts::width_suffix));
    // Each pixel of dragging moves the width by 4, and AlwaysClamp holds typed values to the
    // bounds too. The identifier has no job id of its own; inside the grid, the table's identifier
    // supplies it.
    ImGui::DragScalar("##custom_width", ImGuiDataType_U32, &settings.custom_width, 4.0f, &min_custom_width, &max_custom_width, format.c_str(),
                      ImGuiSliderFlags_AlwaysClamp);
}

void show_video_audio_row(VideoSettings& settings, const ThemePalette& palette) {
    const std::array<std::pair<AudioMode, std::string_view>, 3> chips{{
        {AudioMode::Copy, tr(video_texts::audio_copy)},
        {AudioMode::Aac, tr(video_texts::audio_aac)},
        {AudioMode::None, tr(video_texts::audio_none)},
    }};
    bool changed = false;
    framed_chips<AudioMode>(palette, chips, settings.audio_mode, changed);
    // A change of mode drops the earlier bit rate: AAC at 192, then copy, then AAC again starts
    // from default_aac_kbps.
    if (changed) settings.audio_bitrate_kbps = default_aac_kbps;
    if (settings.audio_mode != AudioMode::Aac) return;
    ImGui::SameLine();
    ImGui::SetNextItemWidth(px(180.0f));
    static constexpr std::uint32_t min_kbps = 32;
    static constexpr std::uint32_t max_kbps = 320;
    const std::string format = std::string("%u") + std::string(tr(video_texts::kbps_suffix));
    // ImGui reads the value and both bounds through untyped pointers, so all three must be 32-bit
    // unsigned, as ImGuiDataType_U32 says.
    ImGui::SliderScalar("##aac_bitrate", ImGuiDataType_U32, &settings.audio_bitrate_kbps, &min_kbps, &max_kbps, format.c_str(),
                        ImGuiSliderFlags_AlwaysClamp);
}

void show_video_output_row(VideoSettings& settings, const ThemePalette& palette, VideoSettingsRequests& requests) {
    // The flag is only ever set here; clearing it is up to the caller.
    if (secondary_button(palette, tr(video_texts::browse))) requests.browse_output = true;
    // Without a chosen folder there is nothing to reset, so the second button is left out.
    if (!settings.output_folder) return;
    ImGui::SameLine();
    if (secondary_button(palette, tr(video_texts::reset))) settings.output_folder.reset();
}

void show_video_settings(VideoSettings& settings, std::uint64_t job_id, const std::vector<AudioStreamInfo>& audio_streams,
                         const ThemePalette& palette, VideoSettingsRequests& requests) {
    // Pushed before BeginTable, which takes the cell padding when the table starts; both ways out
    // of the function must pop it.
    ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(px(column_gap) * 0.5f, px(row_gap) * 0.5f));
    const std::string table_id = with_id("video_compress_settings", job_id);
    // When BeginTable returns false, EndTable must not be called, but the style still has to be
    // popped.
    if (!ImGui::BeginTable(table_id.c_str(), 2, ImGuiTableFlags_SizingFixedFit)) {
        ImGui::PopStyleVar();
        return;
    }
    ImGui::TableSetupColumn("labels", ImGuiTableColumnFlags_WidthFixed);
    ImGui::TableSetupColumn("controls", ImGuiTableColumnFlags_WidthStretch);

    row_label(palette, video_texts::codec_row);
    {
        const std::array<std::pair<VideoCodec, std::string_view>, 2> chips{{
            {VideoCodec::H264, tr(video_texts::codec_h264)},
            {VideoCodec::Hevc, tr(video_texts::codec_hevc)},
        }};
        // framed_chips needs a flag to report into; no other setting follows from the codec, so it
        // is not read, unlike the one for the audio mode.
        bool changed = false;
        framed_chips<VideoCodec>(palette, chips, settings.codec, changed);
    }

    row_label(palette, video_texts::encoder_row);
    ImGui::SetNextItemWidth(px(260.0f));
    choice_list(("##" + with_id("video_compress_encoder", job_id)).c_str(), encoder_entries, settings.encoder);

    row_label(palette, video_texts::resolution_row);
    show_video_resolution_row(settings, job_id, palette);

    row_label(palette, video_texts::quality_row);
    {
        // The scale runs from best at 0 to smallest at 100, as the legend beside it says, so a
        // higher number means a smaller file.
        static constexpr std::uint32_t min_quality = 0;
        static constexpr std::uint32_t max_quality = 100;
        ImGui::SetNextItemWidth(px(200.0f));
        ImGui::SliderScalar("##quality", ImGuiDataType_U32, &settings.quality, &min_quality, &max_quality, "%u", ImGuiSliderFlags_AlwaysClamp);
        ImGui::SameLine();
        ImGui::AlignTextToFramePadding();
        show_colored_label(palette.text_muted, tr(video_texts::quality_legend));
    }

    row_label(palette, video_texts::speed_row);
    {
        // The speed is stored as a bare number, 0 for fast up to 3 for max, so these values and
        // their labels must stay paired.
        const std::array<std::pair<std::uint8_t, std::string_view>, 4> chips{{
            {std::uint8_t{0}, tr(video_texts::speed_fast)},
            {std::uint8_t{1}, tr(video_texts::speed_balanced)},
            {std::uint8_t{2}, tr(video_texts::speed_slow)},
            {std::uint8_t{3}, tr(video_texts::speed_max)},
        }};
        bool changed = false;
        framed_chips<std::uint8_t>(palette, chips, settings.speed, changed);
    }

    row_label(palette, video_texts::audio_row);
    show_video_audio_row(settings, palette);

    // With one stream or none there is nothing to choose; the row is skipped and audio_track keeps
    // its value.
    if (audio_streams.size() > 1) {
        row_label(palette, video_texts::audio_track_row);
        ImGui::SetNextItemWidth(px(200.0f));
        const std::string id = "##" + with_id("video_compress_track", job_id);
        if (ImGui::BeginCombo(id.c_str(), audio_track_label(settings.audio_track, audio_streams).c_str())) {
            if (ImGui::Selectable(video_texts::all_tracks.str().c_str(), !settings.audio_track) && settings.audio_track)
                settings.audio_track.reset();
            for (std::size_t i = 0; i < audio_streams.size(); ++i) {
                // An empty audio_track equals no index, so no numbered entry is marked while all
                // tracks are chosen.
                const bool selected = settings.audio_track == i;
                // The index keeps entries apart whatever their labels hold, since the language in
                // them comes from the file.
                ImGui::PushID(static_cast<int>(i));
                if (ImGui::Selectable(audio_track_label(i, audio_streams).c_str(), selected) && !selected) settings.audio_track = i;
                ImGui::PopID();
            }
            ImGui::EndCombo();
        }
    }

    row_label(palette, video_texts::container_row);
    {
        const std::array<std::pair<Container, std::string_view>, 2> chips{{
            {Container::Mp4, tr(video_texts::container_mp4)},
            {Container::Mkv, tr(video_texts::container_mkv)},
        }};
        bool changed = false;
        framed_chips<Container>(palette, chips, settings.container, changed);
    }

    // The checkboxes carry their own text, so the first column is entered and left empty, and the
    // second takes the control.
    ImGui::TableNextRow();
    ImGui::TableNextColumn();
    ImGui::TableNextColumn();
    ImGui::Checkbox(std::string(tr(video_texts::hardware_decode)).c_str(), &settings.hardware_decode);

    ImGui::TableNextRow();
    ImGui::TableNextColumn();
    ImGui::TableNextColumn();
    ImGui::Checkbox(std::string(tr(video_texts::allow_upscaling)).c_str(), &settings.allow_upscaling);

    row_label(palette, video_texts::output_row);
    show_video_output_row(settings, palette, requests);

    ImGui::EndTable();
    ImGui::PopStyleVar();
}

}  // namespace quennel
