// Video compression on the whole App with headless frames: the context menu's command and the
// palette's, the compression window through analysis, settings, Compress and Open folder, the
// jobs panel with restore and close, and the settings grid's rules.
#include <gtest/gtest.h>

#include <imgui_internal.h>
#include <signal.h>

#include <filesystem>
#include <thread>

#include "app/app.h"
#include "app/app_fixture.h"
#include "app/palette.h"
#include "app/pane_actions.h"
#include "app/video_requests.h"
#include "pane/entry_commands.h"
#include "pane/listing.h"
#include "video/video_fixture.h"
#include "video/video_window.h"

namespace quennel::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class VideoApp : public AppFixture {
protected:
    App& start_on_clips() {
        fs::create_directories(work_);
        fs::copy_file(video_clip(VideoClip::TwoTracks), work_ / "clip.mkv");
        fs::copy_file(video_clip(VideoClip::Silent), work_ / "other.mp4");
        write_file(work_ / "notes.txt", "n");
        AppConfig config = base_config();
        config.left_path = work_.string();
        config.lang = UiLanguage::En;
        set_ui_language_flag(1);
        App& a = start(config, std::nullopt, 2);
        a.video.tool_path_list = real_tools_path_list();
        a.video.opener = SystemOpener(desktop_.path("xdg-open").string());
        return a;
    }

    Tab& left() { return active_tab(app().left_pane); }
    std::size_t position_of(std::string_view name) {
        for (std::size_t i = 0; i < left().entries.size(); ++i) {
            if (left().entries[i].name == name) return i;
        }
        ADD_FAILURE() << name;
        return 0;
    }
    // Frames until the condition holds (the tasks work meanwhile).
    bool frames_until(const std::function<bool()>& condition, std::chrono::milliseconds timeout = 30s) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!condition()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            frames(1);
            std::this_thread::sleep_for(5ms);
        }
        return true;
    }
    VideoJob& job(std::size_t i = 0) { return app().video.jobs.at(i); }
    ItemQuery in_job_window(std::size_t i, std::string path) { return in_window(video_window_identity(job(i)), std::move(path)); }
    bool analysed(std::size_t i = 0) { return app().video.jobs.size() > i && job(i).probe && job(i).output_path_known; }
    // The context menu's video command on the entry, as the view reports it.
    RowEvents compress_command(std::string_view name) {
        RowEvents events;
        events.context_command = ContextChoice{position_of(name), ContextCommand::CompressVideo};
        return events;
    }
    void click_on(const ItemQuery& query) {
        ASSERT_TRUE(click_item(query)) << describe(query);
        frames(1);
    }

    fs::path work_ = dir_ / "work";
    FakeTools desktop_;
};

TEST(VideoContextMenu, OfferedForVideoFilesOfLocalTabs) {
    const auto offers = [](const ContextMenuEntry& entry) {
        const std::vector<ContextMenuItem> items = context_menu_items(entry);
        return std::any_of(items.begin(), items.end(),
                           [](const ContextMenuItem& i) { return !i.separator && i.command == ContextCommand::CompressVideo; });
    };
    for (const char* extension : {"mp4", "MKV", "mov", "webm", "avi", "ts"}) EXPECT_TRUE(offers({.extension = extension})) << extension;
    for (const char* extension : {"", "txt", "mp3", "zip"}) EXPECT_FALSE(offers({.extension = extension})) << extension;
    EXPECT_FALSE(offers({.extension = "mp4", .remote_tab = true}));
    EXPECT_FALSE(offers({.extension = "mp4", .archive_tab = true}));
    EXPECT_FALSE(offers({.extension = "mp4", .is_dir = true}));
}

TEST_F(VideoApp, FromTheContextMenuToAnOutputFileAndOpenFolder) {
    start_on_clips();
    desktop_.write("xdg-open", "echo \"$1\" > '" + (dir_ / "opened").string() + "'\n");
    // The menu of a video offers the command; that of a text file does not.
    const auto right_click = [&](std::string_view name) {
        const std::optional<RecordedItem> row = find_item(in_window("pane_left", "$$" + std::to_string(position_of(name)) + "/##row"));
        ASSERT_TRUE(row);
        ui_.click(row->centre(), *callbacks_, 1);
        frames(1);
    };
    right_click("notes.txt");
    EXPECT_FALSE(find_item("menu_item/Compress video..."));
    ui_.press(ImGuiKey_Escape, *callbacks_);
    right_click("clip.mkv");
    click_on("menu_item/Compress video...");
    ASSERT_EQ(app().video.jobs.size(), 1u);
    EXPECT_EQ(job().input_path.str(), (work_ / "clip.mkv").string());
    // "Analyzing video..." until the analysis has come, then the full body.
    EXPECT_TRUE(ui_.find_window(video_window_identity(job())));
    EXPECT_FALSE(find_item(in_job_window(0, "Compress")));
    ASSERT_TRUE(frames_until([&] { return analysed() && !job().analysis_events; })) << job().probe_error.value_or("");
    frames(1);
    EXPECT_TRUE(find_item(in_job_window(0, "Compress")));
    EXPECT_EQ(job().probe->audio_streams.size(), 2u);
    EXPECT_TRUE(find_item(in_job_window(0, "##video_compress_track1")));  // two audio streams: the track row
    EXPECT_EQ(job().output_path.str(), (work_ / "clip_h264_240p.mp4").string());

    // Compress: the encode runs, then "Open folder" opens the output's folder.
    click_on(in_job_window(0, "Compress"));
    ASSERT_TRUE(app().video.last_settings);
    ASSERT_TRUE(frames_until([&] { return job().outcome.has_value(); }, 60s));
    ASSERT_TRUE(job().outcome->succeeded) << job().outcome->text;
    EXPECT_GT(probed_duration(work_ / "clip_h264_240p.mp4"), 0.5);
    // With the outcome and the log the body is taller than the window's first size: made taller.
    ImGui::SetCurrentContext(ui_.context());
    ImGui::SetWindowSize(video_window_identity(job()).c_str(), ImVec2(620.0f, 800.0f));
    frames(2);
    click_on(in_job_window(0, "Open folder"));
    ASSERT_TRUE(frames_until([&] { return fs::exists(dir_ / "opened") && !read_file(dir_ / "opened").empty(); }));
    EXPECT_EQ(read_file(dir_ / "opened"), work_.string() + "\n");
    // Close removes the job and its window.
    click_on(in_job_window(0, "Close"));
    EXPECT_TRUE(app().video.jobs.empty());
}

// While a job runs, its bar and figures are the body's first rows: in view at the usual size and
// the smallest one, in a window of its default size (the encode held by SIGSTOP meanwhile).
TEST_F(VideoApp, TheRunningJobsRowsStayInView) {
    start_on_clips();
    run_entry_context_command(app(), Side::Left, false, false, compress_command("clip.mkv"));
    ASSERT_EQ(app().video.jobs.size(), 1u);
    ASSERT_TRUE(frames_until([&] { return analysed() && !job().analysis_events; })) << job().probe_error.value_or("");
    frames(1);
    click_on(in_job_window(0, "Compress"));
    ASSERT_TRUE(job().running);
    pid_t child = -1;
    ASSERT_TRUE(frames_until([&] {
        const std::lock_guard lock(job().running->child->mutex);
        if (job().running->child->child) child = job().running->child->child->pid();
        return child > 0;
    }));
    ASSERT_EQ(kill(child, SIGSTOP), 0);
    const auto whole = [](const RecordedItem& item) {
        return item.min.x >= item.clip_min.x - 0.5f && item.min.y >= item.clip_min.y - 0.5f && item.max.x <= item.clip_max.x + 0.5f &&
               item.max.y <= item.clip_max.y + 0.5f;
    };
    for (const auto& [width, height] : {std::pair{1440.0f, 880.0f}, std::pair{760.0f, 480.0f}}) {
        SCOPED_TRACE(width);
        ui_.resize(width, height);
        frames(3);
        ASSERT_TRUE(job().running);
        for (const char* id : {"##video_progress", "##video_figures", "Cancel"}) {
            const std::optional<RecordedItem> item = find_item(in_job_window(0, id));
            ASSERT_TRUE(item) << id;
            EXPECT_TRUE(whole(*item)) << id << " at " << item->min.y << " - " << item->max.y << " in " << item->clip_min.y << " - "
                                      << item->clip_max.y;
        }
    }
    ASSERT_EQ(kill(child, SIGCONT), 0);
    click_on(in_job_window(0, "Cancel"));
    ASSERT_TRUE(frames_until([&] { return !job().running; }));
}

TEST_F(VideoApp, MinimizeRestoreAndTheJobsPanel) {
    start_on_clips();
    run_entry_context_command(app(), Side::Left, false, false, compress_command("clip.mkv"));
    ASSERT_EQ(app().video.jobs.size(), 1u);
    frames(1);
    const std::string identity = video_window_identity(job());
    click_on(in_window(identity, "##minimize"));
    EXPECT_TRUE(job().minimized);
    frames(1);
    EXPECT_FALSE(ui_.find_window(identity));
    const std::optional<RecordedItem> bar = ui_.find_window("video_compress_bar");
    ASSERT_TRUE(bar);
    frames(1);
    EXPECT_GT(app().video.panel_content_height, 20.0f);
    EXPECT_FLOAT_EQ(ui_.find_window("video_compress_bar")->max.y - ui_.find_window("video_compress_bar")->min.y,
                    16.0f + app().video.panel_content_height);
    // The block keeps saying "Analyzing..." after the analysis until the job is restored.
    ASSERT_TRUE(frames_until([&] { return analysed(); }));
    // Restore brings the window back in the same frame.
    ASSERT_TRUE(click_item(in_window("video_compress_bar", "##restore_job")));
    EXPECT_FALSE(job().minimized);
    EXPECT_TRUE(ui_.find_window(identity));
    frames(1);
    EXPECT_FALSE(ui_.find_window("video_compress_bar"));
    // Minimized again, then closed from its block.
    click_on(in_window(identity, "##minimize"));
    frames(1);
    click_on(in_window("video_compress_bar", "##close_job"));
    EXPECT_TRUE(app().video.jobs.empty());
    // Before its blocks are drawn the panel takes 62 points a job; then their height, up to 198.4.
    EXPECT_FLOAT_EQ(video_jobs_panel_height(2, 0.0f), 140.0f);
    EXPECT_FLOAT_EQ(video_jobs_panel_height(1, 70.0f), 86.0f);
    EXPECT_FLOAT_EQ(video_jobs_panel_height(3, 0.0f), 198.4f);
    EXPECT_FLOAT_EQ(video_jobs_panel_height(5, 300.0f), 198.4f);
}

// Whether the item lies wholly inside the visible part of the window it is drawn in.
bool wholly_visible(const RecordedItem& item) {
    return item.min.x >= item.clip_min.x && item.min.y >= item.clip_min.y && item.max.x <= item.clip_max.x && item.max.y <= item.clip_max.y;
}

// The compression window's buttons stay at its bottom, in view, whatever the body holds, and the
// jobs panel gives a running job's figures their line.
TEST_F(VideoApp, TheActionRowStaysInViewAndThePanelRowFitsItsFigures) {
    FakeTools tools;
    const fs::path release = dir_ / "release";
    tools.write("ffmpeg",
                "case \"$2\" in -encoders) echo ' V libx264 x'; exit 0;; -hwaccels) echo 'Hardware acceleration methods:'; exit 0;; esac\n"
                "for a in \"$@\"; do last=$a; done\n"
                "seq 1 40 | sed 's/^/log line /' >&2\n"
                "printf 'fps=30\\nbitrate=900kbits/s\\nspeed=2.5x\\nout_time_us=4000000\\nprogress=continue\\n'\n"
                "while [ ! -e '" +
                    release.string() +
                    "' ]; do sleep 0.02; done\n"
                    "printf data > \"${last#file:}\"\n");
    tools.write("ffprobe",
                "if [ \"$3\" = -show_entries ]; then echo 1.0; exit 0; fi\n"
                "echo '{\"streams\":[{\"codec_type\":\"video\",\"width\":320,\"height\":240,\"codec_name\":\"h264\"},"
                "{\"codec_type\":\"audio\",\"codec_name\":\"aac\"},{\"codec_type\":\"audio\",\"codec_name\":\"ac3\"}],"
                "\"format\":{\"duration\":\"10\"}}'\n");
    start_on_clips();
    app().video.tool_path_list = tools.path_list();
    run_entry_context_command(app(), Side::Left, false, false, compress_command("clip.mkv"));
    ASSERT_TRUE(frames_until([&] { return analysed() && !job().analysis_events; })) << job().probe_error.value_or("");
    frames(1);
    const std::optional<RecordedItem> compress = find_item(in_job_window(0, "Compress"));
    ASSERT_TRUE(compress);
    EXPECT_TRUE(wholly_visible(*compress)) << describe(in_job_window(0, "Compress"));

    click_on(in_job_window(0, "Compress"));
    ASSERT_TRUE(frames_until([&] { return job().running && job().percent > 0.0f && job().log.size() >= 40; }));
    ImGui::SetCurrentContext(ui_.context());
    ImGui::SetWindowCollapsed(video_window_identity(job()).c_str(), false);
    frames(2);
    // The log open under the status line: the body scrolls, the row does not move.
    click_on(in_job_window(0, "ffmpeg log"));
    frames(1);
    const std::optional<RecordedItem> cancel = find_item(in_job_window(0, "Cancel"));
    ASSERT_TRUE(cancel);
    EXPECT_TRUE(wholly_visible(*cancel)) << describe(in_job_window(0, "Cancel"));
    EXPECT_FLOAT_EQ(cancel->min.y, compress->min.y);

    // Minimized: the running block shows its figures inside the panel.
    click_on(in_job_window(0, "##minimize"));
    frames(2);
    const std::optional<RecordedItem> bar = ui_.find_window("video_compress_bar");
    ASSERT_TRUE(bar);
    const ItemQuery figures = in_window("video_compress_bar", "##job_figures");
    ASSERT_TRUE(find_item(figures)) << describe(figures);
    EXPECT_TRUE(wholly_visible(*find_item(figures))) << describe(figures);
    EXPECT_LE(find_item(figures)->max.y, bar->max.y);
    const ItemQuery panel_cancel = in_window("video_compress_bar", "Cancel");
    ASSERT_TRUE(find_item(panel_cancel));
    EXPECT_TRUE(wholly_visible(*find_item(panel_cancel)));

    write_file(release, "");
    ASSERT_TRUE(frames_until([&] { return job().outcome.has_value(); }));
}

TEST_F(VideoApp, TheSettingsGrid) {
    start_on_clips();
    run_entry_context_command(app(), Side::Left, false, false, compress_command("other.mp4"));
    ASSERT_TRUE(frames_until([&] { return analysed(); }));
    frames(1);
    // One audio stream at most: no track row.
    EXPECT_FALSE(find_item(in_job_window(0, "##video_compress_track1")));
    // Audio chips: every switch puts the AAC bit rate at 192; the chosen chip changes nothing.
    click_on(in_job_window(0, "AAC"));
    EXPECT_EQ(job().settings.audio_mode, AudioMode::Aac);
    EXPECT_EQ(job().settings.audio_bitrate_kbps, 192u);
    EXPECT_TRUE(find_item(in_job_window(0, "##aac_bitrate")));
    job().settings.audio_bitrate_kbps = 256;
    click_on(in_job_window(0, "AAC"));
    EXPECT_EQ(job().settings.audio_bitrate_kbps, 256u);
    click_on(in_job_window(0, "Copy"));
    click_on(in_job_window(0, "AAC"));
    EXPECT_EQ(job().settings.audio_bitrate_kbps, 192u);
    // The codec chips; the resolution list with its width field for Custom, in the same frame.
    click_on(in_job_window(0, "H.265"));
    EXPECT_EQ(job().settings.codec, VideoCodec::Hevc);
    click_on(in_job_window(0, "##video_compress_res1"));
    ASSERT_TRUE(click_item("Custom"));
    EXPECT_EQ(job().settings.resolution, ResolutionPreset::Custom);
    EXPECT_TRUE(find_item(in_job_window(0, "##custom_width")));
    EXPECT_EQ(job().settings.custom_width, 1920u);
    // The name follows: H.265, and no enlargement of a 320 pixels wide input.
    ASSERT_TRUE(frames_until([&] { return job().output_path.str() == (work_ / "other_h265_240p.mp4").string(); }));
    // Browse opens the chooser (a fake one here); Reset is there once a folder is set.
    EXPECT_FALSE(find_item(in_job_window(0, "Reset")));
    fs::create_directories(dir_ / "out");
    desktop_.write("zenity", "echo '" + (dir_ / "out").string() + "'\n");
    app().video.dialogs = FileDialogs(desktop_.path("zenity").string());
    click_on(in_job_window(0, "Browse..."));
    ASSERT_TRUE(frames_until([&] { return job().settings.output_folder.has_value(); }));
    frames(1);
    click_on(in_job_window(0, "Reset"));
    EXPECT_FALSE(job().settings.output_folder);
}

TEST_F(VideoApp, ThePaletteCommandTakesTheFileUnderTheCursor) {
    start_on_clips();
    const auto& rows = palette_command_rows();
    EXPECT_TRUE(std::any_of(rows.begin(), rows.end(), [](const PaletteCommandRow& row) {
        return row.command == PaletteAction::Command::CompressVideo && row.label.get() == std::string_view("Compress video...");
    }));
    left().cursor = 0;  // ".." or the first folder: no file
    carry_out_palette_action(app(), PaletteAction{PaletteAction::Command::CompressVideo});
    ASSERT_TRUE(app().modal);
    ASSERT_TRUE(app().modal->is<ModalDialog::Message>());
    EXPECT_EQ(std::get<ModalDialog::Message>(app().modal->value).title, "Video compression");
    app().modal.reset();
    left().cursor = position_of("other.mp4");
    carry_out_palette_action(app(), PaletteAction{PaletteAction::Command::CompressVideo});
    ASSERT_EQ(app().video.jobs.size(), 1u);
    EXPECT_EQ(job().input_path.str(), (work_ / "other.mp4").string());
    // Two jobs for the same file: two windows.
    ASSERT_TRUE(frames_until([&] { return analysed(); }));
    request_video_compress(app().video, 0, app().tasks, app().repaint);
    ASSERT_TRUE(job().running || job().outcome);
    job().minimized = false;
    carry_out_palette_action(app(), PaletteAction{PaletteAction::Command::CompressVideo});
    ASSERT_EQ(app().video.jobs.size(), 2u);
    frames(1);
    EXPECT_NE(video_window_identity(job(0)), video_window_identity(job(1)));
    EXPECT_TRUE(ui_.find_window(video_window_identity(job(1))));
}

TEST_F(VideoApp, AMissingToolIsToldInTheMessageBox) {
    start_on_clips();
    TempDir nothing;
    app().video.tool_path_list = nothing.str();
    open_video_job(app(), (work_ / "other.mp4").string());
    ASSERT_TRUE(frames_until([&] { return app().video.jobs.empty(); }));
    ASSERT_TRUE(app().modal && app().modal->is<ModalDialog::Message>());
    const auto& box = std::get<ModalDialog::Message>(app().modal->value);
    EXPECT_EQ(box.title, "Video compression");
    EXPECT_TRUE(box.text.starts_with("ffmpeg not found")) << box.text;
}

}  // namespace
}  // namespace quennel::test
