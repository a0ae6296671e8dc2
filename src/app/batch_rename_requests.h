// Opening the Batch rename dialog (Ctrl+M, the palette) for the items of the active tab. What the
// dialog confirms is applied by apply_dialog_outcome(App&, DialogOutcome::BatchRename&&)
// (file_requests.cpp). At start-up, the questions about batches that runs did not finish.
#pragma once

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "core/channel.h"
#include "core/path_text.h"
#include "core/result.h"
#include "tools/batch_rename_apply.h"

namespace quennel {

struct App;

// The start's search for unfinished batches (off the window's thread), then the questions still to
// ask, one at a time.
struct UnfinishedBatchRenameQuestions {
    std::optional<Receiver<Result<UnfinishedBatchRenames>>> search;
    std::deque<UnfinishedBatchRename> waiting;
    std::vector<PathString> elsewhere;  // plans of another system, told once
    // The plan files not acted on (unreadable, or not this user's alone), each told once: in the
    // next question's window, or in a message of their own when no question comes.
    std::vector<std::string> notes;
};

// Refused in an archive tab and in a remote tab (message box "Action not allowed"); with nothing
// selected and the cursor on ".." nothing happens. Otherwise the dialog opens in place of any
// other, its preview computed.
void open_batch_rename(App& app);

// Starts the task that takes up the plans of runs that are over (take_up_unfinished_batch_renames);
// nothing without a data folder.
void start_looking_for_unfinished_batch_renames(App& app);
// Logic pass: the search's answer taken in; while no dialog is open (or the About window), the next
// question put in the dialog slot, then the plans of another system told.
void ask_about_unfinished_batch_renames(App& app);

}  // namespace quennel
