// The modal dialog slot: the one dialog that is open, drawn once per frame after the panels. Opening
// a dialog is storing it in the App's `modal`; whatever was open is dropped with its data. What a
// dialog confirms comes back after its window as a DialogOutcome, with its own copies of the
// dialog's data (the dialog is gone by then), and is carried out by apply_confirmed_dialog.
//
// Adding a dialog: its record in ModalDialog::Value, then (modal_dialog_window.h) the overloads
// dialog_window_settings and show_dialog_contents for it. A dialog that confirms an action adds its
// record to DialogOutcome::Value and an overload apply_dialog_outcome(App&, Record&&) that carries
// it out; apply_confirmed_dialog dispatches to it. A name dialog's record is its outcome too.
//
// Index of this file:
// [SECTION] Open dialogs
// [SECTION] Confirmed outcomes
// [SECTION] The slot's frame
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "platform/local_files.h"
#include "settings/app_config.h"
#include "tools/batch_rename.h"
#include "tools/batch_rename_apply.h"

namespace quennel {

struct App;

//-----------------------------------------------------------------------------
// [SECTION] Open dialogs
//-----------------------------------------------------------------------------

// The name dialogs' records, each both the open dialog and, once confirmed, its outcome: the field's
// text is edited in place; `side` is the pane they act on.
struct SessionNameDialog {  // the name of a new tab session, or the new name of a saved one
    std::string name;
    std::size_t slot = 0;
    bool is_new = true;
};
struct NewFolderDialog {
    std::string name;
    Side side = Side::Left;
};
struct NewFileDialog {
    std::string name;
    Side side = Side::Left;
    bool edit_after_creation = false;
};
struct RenameDialog {
    PathString path;
    std::string new_name;
    Side side = Side::Left;
    std::string shown_path = {};  // the path as the user reads it (location_path_text); empty: the path
};

struct ModalDialog {
    struct About {};
    struct Message {
        std::string title;
        std::string text;
    };
    struct Help {};
    using SessionName = SessionNameDialog;
    // The summary of some entries: the counts are worked out when the dialog is opened.
    struct Properties {
        std::vector<std::string> paths;
        std::uint64_t file_count = 0;
        std::uint64_t folder_count = 0;
        std::uint64_t size = 0;  // of the files; folder contents are not counted
    };

    using NewFolder = NewFolderDialog;
    using NewFile = NewFileDialog;
    using Rename = RenameDialog;
    // What a deletion will take, listed for confirmation.
    struct ConfirmDelete {
        std::vector<PathString> paths;
        Side side = Side::Left;
        bool permanent = false;
        std::vector<std::string> shown_paths;  // the paths as the user reads them; empty: the paths
    };

    // The rules of a batch rename and their preview, edited in place (tools/batch_rename.h).
    struct BatchRename {
        BatchRenameState state;
    };

    // The plan of a batch rename that a run of the program did not finish, found at start-up.
    struct UnfinishedBatchRename {
        BatchRenamePlan plan;
        PathString plan_file;
    };

    using Value = std::variant<About, Message, Help, SessionName, Properties, NewFolder, NewFile, Rename, ConfirmDelete, BatchRename,
                               UnfinishedBatchRename>;
    Value value;

    // clang-format off
    template <class T>
        requires std::is_constructible_v<Value, T&&> && (!std::is_same_v<std::remove_cvref_t<T>, ModalDialog>)
    ModalDialog(T&& v) : value(std::forward<T>(v)) {}
    // clang-format on

    template <class T>
    bool is() const {
        return std::holds_alternative<T>(value);
    }
};

//-----------------------------------------------------------------------------
// [SECTION] Confirmed outcomes
//-----------------------------------------------------------------------------

struct DialogOutcome {
    // The name dialogs confirmed: their records as the user left them, the names as typed (trimmed
    // and checked when applied).
    using SessionName = SessionNameDialog;
    using CreateFolder = NewFolderDialog;
    using CreateFile = NewFileDialog;
    using Rename = RenameDialog;
    // The delete confirmation: the paths it listed.
    struct Delete {
        std::vector<PathString> paths;
        Side side = Side::Left;
        bool permanent = false;
    };
    // A batch of renames: (path, new file name) pairs whose new name differs from the current one.
    struct BatchRename {
        std::vector<std::pair<PathString, std::string>> renames;
        Side side = Side::Left;
    };

    // An unfinished batch rename: finished or undone.
    struct RecoverBatchRename {
        BatchRenamePlan plan;
        PathString plan_file;
        PlanRecovery how = PlanRecovery::Finish;
    };

    // std::monostate: no confirmed action.
    using Value = std::variant<std::monostate, SessionName, CreateFolder, CreateFile, Rename, Delete, BatchRename, RecoverBatchRename>;
    Value value;

    DialogOutcome() = default;
    // clang-format off
    template <class T>
        requires std::is_constructible_v<Value, T&&> && (!std::is_same_v<std::remove_cvref_t<T>, DialogOutcome>)
    DialogOutcome(T&& v) : value(std::forward<T>(v)) {}
    // clang-format on

    bool has_action() const { return !std::holds_alternative<std::monostate>(value); }
};

// Carries out a confirmed dialog's action (nothing for no action).
void apply_confirmed_dialog(App& app, DialogOutcome outcome);

void apply_dialog_outcome(App& app, DialogOutcome::SessionName&& outcome);  // sessions.cpp

// file_requests.cpp
void apply_dialog_outcome(App& app, DialogOutcome::CreateFolder&& outcome);
void apply_dialog_outcome(App& app, DialogOutcome::CreateFile&& outcome);
void apply_dialog_outcome(App& app, DialogOutcome::Rename&& outcome);
void apply_dialog_outcome(App& app, DialogOutcome::Delete&& outcome);
void apply_dialog_outcome(App& app, DialogOutcome::BatchRename&& outcome);
void apply_dialog_outcome(App& app, DialogOutcome::RecoverBatchRename&& outcome);  // batch_rename_requests.cpp

//-----------------------------------------------------------------------------
// [SECTION] The slot's frame
//-----------------------------------------------------------------------------

// What a dialog's content reports in its frame: created before the window, read after it.
// A link of a dialog for the desktop's opener: a web address or a local file.
struct DialogOpenRequest {
    std::variant<std::string, LocalPath> target;
};

struct DialogFrameResult {
    bool close_request = false;
    bool about_request = false;  // set by the help window only
    DialogOutcome outcome;
    std::optional<DialogOpenRequest> open;  // set by the About window's links
};

// The main window's keyboard shortcuts are off while a dialog is open.
bool shortcuts_enabled(const App& app);

// The slot's handling of a frame's result, after the window: an About request puts About in the
// slot, else a close request empties it; then a confirmed outcome is applied, and a link goes to the
// opener (a failure to start it opens the message box).
void finish_dialog_frame(App& app, DialogFrameResult result);

}  // namespace quennel
