// Bringing a file into the editor and writing it back, as tasks of the task service so that the
// window never waits on a disk or a server. A document is a file of a location (DocumentFile: its
// path and the file system that reaches it). A local file is read and saved in place (the check for
// a change made by another program, the safe replacement); a file of a server or an archive is read
// through its file system into a working copy, and a save writes the working copy, then the file
// through its file system (a temporary name, put in place once whole). Also Save as, reload and the
// removal of the write protection. The bodies are plain functions, so that tests run them against
// servers and archives of their own.
//
// Index of this file:
// [SECTION] What the background work uses
// [SECTION] Opening
// [SECTION] Saving
// [SECTION] Reloading and the write protection
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "archive/archive_index.h"
#include "core/task_service.h"
#include "editor/editor_state.h"
#include "fs/file_system.h"
#include "fs/file_system_maker.h"
#include "fs/location_path.h"
#include "pane/tab.h"
#include "platform/file_dialogs.h"
#include "remote/connect_remote.h"

namespace quennel {

//-----------------------------------------------------------------------------
// [SECTION] What the background work uses
//-----------------------------------------------------------------------------

// How a document's file system reaches servers and archives (FileSystemServices: a connection of its
// own, the layer's archive reader; a test gives its own), and the editor's own services.
struct EditorServices : FileSystemServices {
    // Where the working copies' folder "quennel_edit" goes; none: the private per-user temporary folder.
    std::optional<LocalPath> working_root;
    // The desktop's file dialogs (Save as).
    FileDialogs dialogs;
};

// The document of a path of a tab's location: a local file, a server's file reached through a
// connection of its own (with the tab's parameters), or an archive's entry read through a copy of
// the tab's index. None when the path is no file of the location.
std::optional<DocumentFile> document_file_in(const Tab& tab, Side side, std::string_view path);

//-----------------------------------------------------------------------------
// [SECTION] Opening
//-----------------------------------------------------------------------------

// What an opening reads, decided on the UI thread from the pane's tab.
struct OpenPlan {
    DocumentFile file;
    std::string file_name;  // the path's last component as text, or empty
    std::string location;   // the folder, the server's address of the file, or "{archive} (archive)"
    std::optional<std::uint64_t> goto_line;
};

// The plan for a path of the tab on that side; none when the path is not one of the tab's location
// (nothing is opened).
std::optional<OpenPlan> plan_editor_open(const Tab& tab, Side side, std::string_view path);

// The body of an opening task. A document not edited in place: the working-copy folder, its file
// system, the file read through it into the working copy (a cancel of the task interrupts the read);
// then the file read for editing, with the reason of its read-only state. A canceled opening gives
// neither a document nor an error.
OpenOutcome run_editor_open(const EditorServices& services, const OpenPlan& plan, const TaskContext& task);

// Starts the opening as a task; its answer comes on the PendingOpen's channel with a repaint.
PendingOpen start_editor_open(TaskService& tasks, const RepaintHandle& repaint, const EditorServices& services, OpenPlan plan);

//-----------------------------------------------------------------------------
// [SECTION] Saving
//-----------------------------------------------------------------------------

struct SaveJob {
    LocalPath path;  // the file written: the document itself, or its working copy
    std::string bytes;
    // What the file was at load or at the last save; a file whose size or modification time differs
    // was changed by another program: the save records a conflict instead, unless `overwrite`.
    std::uint64_t expected_size = 0;
    std::optional<FileTime> expected_modified;
    bool overwrite = false;
    // A document edited through its working copy: its file, written through its file system.
    std::optional<DocumentFile> send_back;
    // The file was deleted since it was opened: it is made again (else the save answers Missing).
    bool recreate = false;
};

// Save: the metadata (a file deleted meanwhile is Missing unless `recreate`) and the conflict check.
// A document with a send-back then has its file system made and the file opened for writing through
// it, to a temporary name replacing the file once committed: a location that refuses the write (an
// archive, a server's refusal) fails the save before anything is written. Then the safe replacement
// of the local file and its metadata after it; the send-back writes the bytes and commits, its
// error (or a connection that could not be made) reported beside a save that succeeded locally.
SaveOutcome run_editor_save(const EditorServices& services, const SaveJob& job, const TaskContext& task);

// Save as: the safe replacement of the chosen file (never a write into it in place).
SaveOutcome run_editor_save_as(const LocalPath& target, std::string_view bytes);

ResultTask<SaveOutcome> start_editor_save(TaskService& tasks, const RepaintHandle& repaint, const EditorServices& services, SaveJob job);
ResultTask<SaveOutcome> start_editor_save_as(TaskService& tasks, const RepaintHandle& repaint, LocalPath target, std::string bytes);

//-----------------------------------------------------------------------------
// [SECTION] Reloading and the write protection
//-----------------------------------------------------------------------------

ResultTask<ReloadOutcome> start_editor_reload(TaskService& tasks, const RepaintHandle& repaint, LocalPath path);
// Gives the owner the write permission; unlocked when the file is no longer write-protected.
ResultTask<UnlockOutcome> start_editor_unlock(TaskService& tasks, const RepaintHandle& repaint, LocalPath path);

}  // namespace quennel
