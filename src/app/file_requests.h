// The requests that open the name dialogs and the delete confirmation, and the undo of journal
// entries, as the keys, the palette, the pane toolbars and the context menu reach them. Each works
// on the active tab of the active side unless it names a side and a path. What the confirmed
// dialogs do is their apply_dialog_outcome overloads (modal_dialog.h), defined with these.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <functional>
#include <optional>

#include "core/channel.h"
#include "core/result.h"
#include "core/task_service.h"
#include "fs/location_path.h"
#include "platform/local_files.h"
#include "settings/app_config.h"

namespace quennel {

struct App;
struct Tab;

// A new folder, a new file or a rename, in a tab of any kind: done by
// a task through the file system file_system_maker_of(location) gives (the local one, a connection
// of the task's own, an archive's reader), so that neither a slow disk nor a server ever holds the
// window; taken in by take_name_change_results, one at a time, in the order asked. A change on a
// server is canceled once its tab is gone.
struct PendingNameChange {
    enum class Kind : std::uint8_t { NewFolder, NewFile, Rename };
    Receiver<Result<LocationPath>> receiver;
    TaskId task = 0;
    std::uint64_t tab = 0;  // Tab::id of the tab it was asked in
    bool canceled = false;  // its outcome is dropped
    Kind kind = Kind::NewFolder;
    Side side = Side::Left;
    PathString folder;          // the tab path listed again afterwards (a tab that still shows it)
    PathString target;          // the tab path of the new or renamed entry, selected once listed
    PathString renamed;         // a rename's old path
    std::string failure_title;  // the message box's title for a failure
    bool edit_after = false;    // a new file opened in the editor once made
    bool journaled = false;     // a local change: written to the journal once done
};

// The App's name changes on their way (App::name_changes).
struct NameChangeJobs {
    std::vector<PendingNameChange> pending;
};

class FileSystem;

// A name change's work on the file system of its tab's location, on the task's thread.
using NameChangeWork = std::function<Result<LocationPath>(FileSystem&)>;

// Runs the work by a task, through the file system file_system_maker_of gives for the location of
// the active tab of the pending change's side (a failure to connect says "Could not connect: ...").
void start_name_change(App& app, PendingNameChange pending, NameChangeWork work);

// The outcomes that came: the entry shown and selected and, for a local change, the journal entry
// written; or the failure's message box. True while some are still on their way. First, a change
// on a server whose tab is gone (closed, or left with a restored session) is canceled: a call
// waiting on the server ends at once, and nothing of it is shown. A local change runs to its end
// and is journaled.
bool take_name_change_results(App& app);

// In a read-only location (an archive) every change is refused with a message box: true then.
bool refused_in_read_only(App& app, const Tab& tab);

// F7: the New folder dialog, pre-filled "New folder" / "Nouveau dossier"; refused in an archive tab.
void open_new_folder_dialog(App& app);
// The New file dialog, pre-filled "new_file.txt" / "nouveau_fichier.txt"; refused in an archive tab,
// and with edit_after_creation (Shift+F4) also in a remote tab.
void open_new_file_dialog(App& app, bool edit_after_creation);
// F2: the Rename dialog for the one selected entry (else the entry under the cursor).
void request_rename(App& app);
// Del, F8 and Shift+Del: the delete confirmation for the selection (else the entry under the
// cursor); a remote tab's deletion is always permanent. Nothing to delete: nothing happens.
void request_delete(App& app, bool permanent);

// The context menu's Rename and Delete: the same dialogs for one entry of the side's active tab.
void open_rename_dialog_for(App& app, Side side, const PathString& path);
void open_delete_confirmation_for(App& app, Side side, const PathString& path);

// Undoes the journal entry or refuses, telling the outcome in the status bar; an undo done at once
// reloads every tab.
void undo_journal_entry(App& app, std::uint64_t id);
// Ctrl+Z and the palette's Undo: the newest entry not undone, whatever its status; "Nothing to
// undo." / "Rien a annuler." when there is none.
void undo_last_operation(App& app);

}  // namespace quennel
