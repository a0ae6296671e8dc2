// Opening the Batch rename dialog (Ctrl+M, the palette) for the items of the active tab. What the
// dialog confirms is applied by apply_dialog_outcome(App&, DialogOutcome::BatchRename&&)
// (file_requests.cpp). At start-up, the question about a batch a run did not finish.
#pragma once

namespace quennel {

struct App;

// Refused in an archive tab and in a remote tab (message box "Action not allowed"); with nothing
// selected and the cursor on ".." nothing happens. Otherwise the dialog opens in place of any
// other, its preview computed.
void open_batch_rename(App& app);

// When the plan file of an unfinished batch is there, puts the question in the dialog slot (in place
// of the About window).
void offer_unfinished_batch_rename(App& app);

}  // namespace quennel
