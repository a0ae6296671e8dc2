// What the App does with archives: opening a ZIP or 7z file of a local tab as a folder (its index
// read by a task, the tab entered when it arrives), and queueing the extraction of whole archives
// and of entries copied out (a file of an archive tab is opened as a remote one is,
// app/open_copy_requests.h).
//
// Index of this file:
// [SECTION] State
// [SECTION] Browsing
// [SECTION] Extracting
// [SECTION] The logic pass's step
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "archive/archive_index.h"
#include "core/channel.h"
#include "core/result.h"
#include "core/task_service.h"
#include "pane/tab.h"
#include "platform/file_dialogs.h"
#include "platform/local_files.h"
#include "settings/app_config.h"

namespace quennel {

struct App;
struct Tab;

//-----------------------------------------------------------------------------
// [SECTION] State
//-----------------------------------------------------------------------------

// An archive whose index is being read for the active tab of a side.
struct ArchiveOpening {
    Side side = Side::Left;
    std::size_t tab_index = 0;
    PathString folder;  // the tab's path when it was asked: the index enters the tab only if it still shows it
    LocalPath archive;
    PathString virtual_root;
    TaskId task = 0;
    Receiver<Result<std::vector<ArchiveEntry>>> receiver;
    MonotonicClock::time_point started{};
};

// An archive waiting for the folder "Extract to..." extracts it into.
struct ExtractToChoice {
    LocalPath archive;
    Receiver<FileDialogAnswer> answer;
};

// Sources waiting for the ZIP file the save dialog names.
struct CreateZipChoice {
    std::vector<LocalPath> sources;
    Receiver<FileDialogAnswer> answer;
};

struct ArchiveRequests {
    std::optional<ArchiveOpening> opening;  // one at a time: a new opening replaces it
    std::vector<ExtractToChoice> extract_to;
    std::vector<CreateZipChoice> create_zip;
    FileDialogs dialogs;  // the folder chooser of "Extract to...", the save dialog of a new ZIP file
};

//-----------------------------------------------------------------------------
// [SECTION] Browsing
//-----------------------------------------------------------------------------

// A .zip or .7z file (extension in any case) of a local tab: its number is taken, the reading
// starts and true is returned; the tab enters the archive when the index arrives, or the box
// "Cannot open the archive" shows the reader's text. False, nothing changed, for any other file
// and for a tab that is not local.
bool open_archive_for_browsing(App& app, Side side, std::string_view path);

// When the active tab of the side started to wait for an archive's index (the tab still showing the
// folder it was asked from): the tab draws the loading state, as while its first listing comes.
std::optional<MonotonicClock::time_point> archive_opening_since(const App& app, Side side);

//-----------------------------------------------------------------------------
// [SECTION] Extracting
//-----------------------------------------------------------------------------

// "Extract here": a new folder beside the archive, named by its stem ("{stem} (2)", ... when taken),
// made now, then the extraction queued. A folder that cannot be made shows the system's text.
void extract_archive_here(App& app, std::string_view path);
// "Extract to...": the folder chooser, starting in the tab's folder; the extraction is queued when a
// folder is chosen (into that folder itself).
void extract_archive_to(App& app, Side side, std::string_view path);
// Queues the extraction of the whole archive into the folder.
void queue_archive_extraction(App& app, LocalPath archive, LocalPath destination);
// The selection of the active local tab (or the entry under the cursor) packed into a ZIP file: the
// save dialog "Create a ZIP archive", then the operation queued.
void start_create_zip(App& app);
// Queues the creation of the ZIP file from the sources.
void queue_create_zip(App& app, std::vector<LocalPath> sources, LocalPath destination);
// F5 in an archive tab: the selected entries (folders with everything below them) copied into the
// local folder as one queued operation.
void queue_copy_out_of_archive(App& app, const Tab& source, LocalPath destination);

//-----------------------------------------------------------------------------
// [SECTION] The logic pass's step
//-----------------------------------------------------------------------------

// Takes in the index being read and the folders and names chosen, without blocking.
void take_archive_results(App& app);

}  // namespace quennel
