/*
 * Opens a file of an archive or a remote location by way of a local copy, in two steps. The first
 * queues a job that makes the copy and records the operation's id, the receiving end of a channel
 * and a failure title in the app's waiting list. The second goes through that list, leaves
 * unfinished operations in it, and for each ended one opens the received path or shows a message
 * box.
 */
#include "app/open_copy_requests.h"

#include <algorithm>

#include "app/app.h"
#include "app/app_texts.h"
#include "archive/archive_texts.h"
#include "core/path_text.h"
#include "core/text.h"
#include "core/unicode_text.h"
#include "editor/editor_texts.h"
#include "fs/file_system_maker.h"
#include "fs/location.h"
#include "fs/open_copy.h"
#include "ops/operation_queue.h"
#include "ops/remote_operations.h"
#include "quennelops/conflict_question.h"
#include "remote/remote_texts.h"

namespace quennel {

namespace {

// The size the tab's listing gives the file (none: the job asks its file system).
std::optional<std::uint64_t> listed_size(const Tab& tab, std::string_view path) {
    // Only the entry under the cursor is compared, so another file's path gives no size even if
    // the tab lists it. The bound check also covers an empty listing, where cursor 0 is not below
    // size 0.
    if (tab.cursor < tab.entries.size() && !tab.entries[tab.cursor].is_dir && tab.entries[tab.cursor].path() == path) {
        return tab.entries[tab.cursor].size;
    }
    return std::nullopt;
}

}  // namespace

void open_copy_of_file(App& app, const Tab& tab, std::string_view path) {
    const bool remote = remote_of(tab) != nullptr;
    std::optional<LocationPath> source = location_path_in(tab.location, path);
    const std::string name(path_file_name(path));
    // Checked before anything is queued, so a refusal leaves neither an operation nor a waiting
    // entry behind.
    if (!source || !quennelops::is_plain_name(name)) {
        return open_message_box(app, tr(app_texts::cannot_open), not_in_this_location_text());
    }
    auto copy = make_channel<LocalPath>();
    OpenCopyJob job{.events = {},
                    .answers = {},
                    .maker = file_system_maker_of(tab.location),
                    .services = {},
                    .source = std::move(*source),
                    .name = name,
                    .size = listed_size(tab, path),
                    .copy = std::move(copy.sender)};
    if (app.remote_tab_jobs.connect) job.services.connect = app.remote_tab_jobs.connect;
    std::string label = fill(tr(editor_texts::opening_file), {utf8_lossy(name)});
    const std::uint64_t id = queue_open_copy(app.operations, app.tasks, std::move(job), remote, std::move(label));
    // Chosen now because the waiting entry keeps no tab to tell remote from archive later.
    const TextPair& title = remote ? remote_texts::cannot_download : archive_texts::cannot_extract;
    app.opening_copies.waiting.push_back(OpeningCopy{id, std::move(copy.receiver), title.str()});
}

void take_opened_copies(App& app) {
    std::vector<OpeningCopy>& waiting = app.opening_copies.waiting;
    for (auto it = waiting.begin(); it != waiting.end();) {
        const auto& operations = app.operations.operations;
        const auto op = std::find_if(operations.begin(), operations.end(), [&](const Operation& o) { return o.id == it->operation; });
        // An operation missing from the queue does not wait: it goes on to be removed below.
        if (op != operations.end() && !op->finished) {
            ++it;
            continue;
        }
        // Moved out first, since erasing destroys the element. Erasing index 1 of three leaves the
        // iterator on the former third, hence no increment.
        OpeningCopy done = std::move(*it);
        it = waiting.erase(it);
        // Removed from the queue before its end, or canceled: nothing to open.
        if (op == operations.end() || op->canceled) continue;
        std::optional<LocalPath> copy = done.copy.try_recv();
        // A reported error wins even when a path arrived, so that copy is not opened.
        if (!op->errors.empty() || !copy) {
            // No copy's path came: its folder could not be made.
            const std::string title = copy ? done.failure_title : archive_texts::cannot_write_temporary.str();
            open_message_box_with_text(app, title, op->errors.empty() ? std::string() : op->errors.front().second);
        } else if (Status started = app.opener.open(app.tasks, *copy, app.repaint); !started) {
            open_message_box(app, tr(app_texts::cannot_open), started.error());
        }
    }
}

}  // namespace quennel
