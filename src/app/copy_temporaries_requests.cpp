/*
 * Clears in a background task the temporaries that dead runs left, then reports what remains in
 * one message box. The starting function sets the records' folder, hands the sender of a channel
 * to the task and keeps the receiver in app.leftover_copy_temporaries. The taking function polls
 * that receiver, drops it after the single answer or once the sender is gone, and turns the lists
 * of the answer into paragraphs of text.
 */
#include "app/copy_temporaries_requests.h"

#include "app/app.h"
#include "app/app_texts.h"
#include "core/text.h"
#include "core/unicode_text.h"
#include "platform/folders.h"
#include "platform/local_files.h"
#include "platform/own_files.h"
#include "quennelops/copy_temporaries.h"
#include "remote/leftover_temporaries.h"

namespace quennel {

namespace {

// How long shutdown waits for the start's clearing: it waits on the disks' shares alone, which
// are left to end with the process.
constexpr std::chrono::milliseconds clearing_shutdown_wait{100};

template <class Lines>
std::string lines_of(const Lines& lines) {
    // The newline is added only when text is already there, so "a" and "b" give two lines with no
    // trailing break. An empty list gives an empty string, which the message below skips.
    std::string text;
    for (const auto& line : lines) {
        if (!text.empty()) text += '\n';
        text += utf8_lossy(line);
    }
    return text;
}

}  // namespace

void start_clearing_copy_temporaries(App& app) {
    const std::optional<PathString> folder = quennelops::copy_temporary_records_folder();
    // The records get the folder even when it is absent, which is why this comes ahead of the
    // early return.
    quennelops::set_copy_temporary_records(folder);
    const std::optional<PathString> config = app_project_dirs();
    if (!folder || !config) return;
    // The folder that a save of the settings writes its temporary in, when a link takes it elsewhere.
    const PathString settings_folder(path_text_parent(resolve_link_target(config_file_path()), "/"));
    auto result = make_channel<quennelops::LeftCopyTemporaries>();
    TaskStart start;
    start.name = "temporaries of ended runs";
    start.shutdown_wait = clearing_shutdown_wait;
    // The body owns its folders, the sender and the repaint handle, and holds no reference to the
    // App, since it runs off the calling thread.
    start.body = [sender = std::move(result.sender), repaint = app.repaint, folder = *folder, config = *config,
                  settings_folder](TaskContext& context) mutable {
        clear_own_temporaries_of_ended_runs(config);
        // When no link leads elsewhere both folders are the same, and one clearing is enough.
        if (settings_folder != config) clear_own_temporaries_of_ended_runs(settings_folder, 0);
        quennelops::LeftCopyTemporaries left = quennelops::clear_temporaries_of_dead_copies(folder, context);
        for (std::string& temporary : leftover_temporaries_of_other_runs()) left.elsewhere.push_back(std::move(temporary));
        // The answer is sent before the repaint is asked for, so the frame it wakes finds it in
        // the channel.
        sender.send(std::move(left));
        repaint.now();
    };
    app.tasks.start(std::move(start));
    app.leftover_copy_temporaries = std::move(result.receiver);
}

void take_leftover_copy_temporaries(App& app) {
    // While a dialog is open the answer stays in the channel, and a later call takes it.
    if (!app.leftover_copy_temporaries || app.modal) return;
    std::optional<quennelops::LeftCopyTemporaries> left = app.leftover_copy_temporaries->try_recv();
    if (!left) {
        // A closed channel without an answer means the task ended without sending, so the polling
        // stops.
        if (app.leftover_copy_temporaries->disconnected()) app.leftover_copy_temporaries.reset();
        return;
    }
    app.leftover_copy_temporaries.reset();
    std::string text;
    // Adds one paragraph for a non-empty list, with a blank line between paragraphs. If all five
    // lists are empty the text stays empty and no box opens.
    const auto add = [&text](const TextPair& pair, const std::string& lines) {
        if (lines.empty()) return;
        if (!text.empty()) text += "\n\n";
        text += fill(tr(pair), {lines});
    };
    add(app_texts::leftover_copy_temporaries_kept, lines_of(left->changed));
    add(app_texts::leftover_copy_temporaries_elsewhere, lines_of(left->elsewhere));
    add(app_texts::saves_put_back, lines_of(left->put_back));
    add(app_texts::saves_old_content_kept, lines_of(left->old_content_kept));
    add(app_texts::copy_temporaries_not_answering, lines_of(left->not_answering));
    if (!text.empty()) open_message_box_with_text(app, tr(app_texts::leftover_copy_temporaries_title), std::move(text));
}

}  // namespace quennel
