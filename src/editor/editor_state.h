// The built-in editor's state: what its window shows (a document being edited, or the notice of a
// file too large or not text), where the edited file came from, the text and its format, the find
// and go-to fields, the read-only state and the disk conflict, and the background work under way
// (an opening, a save, a reload). The App holds one EditorSession; the window exists while it holds
// a document or an opening.
//
// Index of this file:
// [SECTION] Modes and origins
// [SECTION] The editor's state
// [SECTION] The session
// [SECTION] Building the state
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/channel.h"
#include "core/huge_page_blocks.h"
#include "core/task_service.h"
#include "core/text.h"
#include "editor/text_codec.h"
#include "editor/text_edit.h"
#include "editor/text_file.h"
#include "fs/file_system.h"
#include "fs/file_system_maker.h"
#include "platform/local_files.h"
#include "settings/app_config.h"

namespace quennel {

//-----------------------------------------------------------------------------
// [SECTION] Modes and origins
//-----------------------------------------------------------------------------

// What the window shows.
struct EditorMode {
    enum class Kind : std::uint8_t { TooLarge, NotText, Editing };
    Kind kind = Kind::Editing;
    std::uint64_t size = 0;  // TooLarge: the file's size in bytes

    static EditorMode too_large(std::uint64_t size) { return {Kind::TooLarge, size}; }
    static EditorMode not_text() { return {Kind::NotText, 0}; }
    static EditorMode editing() { return {Kind::Editing, 0}; }
    bool is_editing() const { return kind == Kind::Editing; }
    bool operator==(const EditorMode&) const = default;
};

// The file system a document's background work goes through, made on that work's thread: the local
// one, a connection of the work's own to the document's server, or the reader of its archive.
using DocumentFileSystem = ReachedFileSystem;
using DocumentFileSystemMaker = FileSystemMaker;

// The edited file in its location: its path there and the file system that reaches it. A local
// file is edited in place; any other is edited through a local working copy, fetched through its
// file system and sent back through it after each save.
struct DocumentFile {
    LocationPath path;
    DocumentFileSystemMaker file_system;
    // The heading of a failed read of the file through its file system ("Cannot download" from a
    // server, "Cannot extract" from an archive).
    const TextPair* cannot_read = nullptr;
    // Why the document is read-only whatever its working copy allows (an archive's entry).
    const TextPair* read_only = nullptr;
    Side side = Side::Left;  // the pane it was opened from (listed again after a send-back)
};

// A local file, edited in place.
DocumentFile local_document_file(LocalPath path, Side side = Side::Left);

// The editor reads and writes the file itself, not a working copy: only a local file, whose save is
// the local safe replacement with its disk-conflict check, and whose write protection can be lifted.
inline bool edited_in_place(const DocumentFile& file) { return local_path_of(file.path) != nullptr; }

// A byte range of the text: one match of the find text.
struct TextMatch {
    std::size_t start = 0;
    std::size_t end = 0;
    bool operator==(const TextMatch&) const = default;
};
// The matches of a search, in huge pages when there are many: filling them is most of a search's cost.
using TextMatches = std::vector<TextMatch, HugePageAllocator<TextMatch>>;

// A search of the find text under way as a task (editor_find.h).
struct EditorFindRun;

// A step or a replacement asked of the find bar.
enum class FindAction : std::uint8_t { Next, Previous, Replace, ReplaceAll };

// A change on disk noticed by a save: the file as opened (or last saved) and as it is now.
struct DiskConflict {
    std::string opened;
    std::string on_disk;
};

//-----------------------------------------------------------------------------
// [SECTION] The editor's state
//-----------------------------------------------------------------------------

struct EditorState {
    EditorState(EditorMode mode_, LocalPath path_, std::string file_name_, std::string location_)
        : mode(mode_),
          path(path_),
          file_name(std::move(file_name_)),
          location(std::move(location_)),
          file(local_document_file(std::move(path_))) {}

    EditorMode mode;
    LocalPath path;         // the file read and written: the document itself, or its working copy
    std::string file_name;  // window title and title row
    std::string location;   // beside the name: the folder, the server's address, or "{archive} (archive)"
    std::string buffer;     // the text being edited, line ends LF

    // Find, replace and go to line.
    std::string find_text;
    std::string replace_text;
    TextMatches matches;  // increasing, never overlapping
    std::size_t current_match = 0;
    bool case_sensitive = false;
    bool use_regex = false;
    bool show_replace = false;
    std::string goto_text;

    // Editing only: the document as loaded (its text kept only with mixed line ends, see
    // take_document_text).
    std::optional<TextDocument> document;
    std::optional<std::string> read_only_reason;
    std::optional<DiskConflict> disk_conflict;
    // A save found the file deleted: the next save makes it again under its name.
    bool file_missing = false;
    std::optional<std::string> status_text;  // outcome of the last send-back or Save as
    DocumentFile file;
    // The text area's identity: a new one for every load, so that nothing of an earlier area (its
    // cursor, its history) carries over.
    std::uint64_t text_id = 0;
    std::uint64_t loaded_size = 0;
    std::optional<FileTime> loaded_modified;
    bool dirty = false;
    bool read_only = false;
    bool confirm_close_open = false;
    bool find_open = false;
    bool goto_open = false;
    bool focus_pending = true;
    // The find field takes the keyboard in the next frame (the bar was just opened).
    bool find_focus_pending = false;

    // The text area's cursor, selection, line index and history.
    TextEditState edit;
    // The search of the find text stopped at its limits (a pattern too costly): shown in place of
    // the count.
    bool find_too_complex = false;
    // More matches than are kept: the count shows the number kept followed by "+".
    bool find_truncated = false;
    // The text's revision the matches were computed on.
    std::uint64_t matches_revision = 0;
    // The find text or an option changed: the matches are to be found again.
    bool find_pending = false;
    // The search under way, and the steps and replacements asked while the matches were being
    // found, done in order once they are those of the text.
    std::shared_ptr<EditorFindRun> find_run;
    std::vector<FindAction> find_actions;
};

//-----------------------------------------------------------------------------
// [SECTION] The session
//-----------------------------------------------------------------------------

// A document read in the background, ready to become the editor's state.
struct LoadedDocument {
    EditorLoadResult result;
    DocumentFile file;
    LocalPath path;  // the file read: the document itself, or its working copy
    std::string file_name;
    std::string location;
    std::optional<std::string> read_only_reason;
    std::optional<std::uint64_t> goto_line;  // put the cursor at the start of this line once open
};

// The answer of an opening task: the document, or the message box that says why there is none.
struct OpenOutcome {
    std::optional<LoadedDocument> loaded;
    std::string error_title;
    std::string error_text;

    OpenOutcome() = default;
    explicit OpenOutcome(const Error& error);  // a task that got no thread
};

// The answer of a save task (Save and Save as).
struct SaveOutcome {
    // Missing: the file no longer exists (nothing was written). Canceled: the task was canceled
    // (the program ends) before the save or its send-back was done; nothing to tell.
    enum class Kind : std::uint8_t { Saved, Conflict, Failed, Missing, Canceled };
    Kind kind = Kind::Saved;
    std::string error;               // Failed: the system's error
    FileStamp on_disk;               // Conflict: what the file is now
    std::optional<FileStamp> saved;  // Saved: the file's metadata afterwards, when it could be read
    std::uint64_t bytes_written = 0;
    // A remote document: whether the send-back was tried and its error.
    bool sent_back = false;
    std::optional<std::string> send_back_error;

    SaveOutcome() = default;
    explicit SaveOutcome(const Error& error) : kind(Kind::Failed), error(error.message) {}
};

// The answer of a reload or of the removal of the write protection.
struct ReloadOutcome {
    EditorLoadResult result;
    ReloadOutcome() = default;
    explicit ReloadOutcome(const Error& error) : result{EditorLoadResult::IoError{error.message}} {}
    explicit ReloadOutcome(EditorLoadResult r) : result(std::move(r)) {}
};
struct UnlockOutcome {
    bool unlocked = false;
    UnlockOutcome() = default;
    explicit UnlockOutcome(const Error&) {}
    explicit UnlockOutcome(bool ok) : unlocked(ok) {}
};

// A document being opened: shown by the window as a waiting row until its answer arrives.
struct PendingOpen {
    std::string file_name;
    std::string location;
    ResultTask<OpenOutcome> task;  // canceled to stop the opening
};

// A save under way: the text's revision it wrote (the document stays modified when the text changed
// since) and the document it belongs to.
struct PendingSave {
    enum class Kind : std::uint8_t { Save, SaveAs };
    Kind kind = Kind::Save;
    std::uint64_t text_id = 0;
    std::uint64_t revision = 0;
    std::optional<LocalPath> target;  // the file written: the document's own, or the one Save as chose
    ResultTask<SaveOutcome> task;
};

struct EditorSession {
    std::optional<EditorState> state;
    // Counts the loads; each new state takes the next value as its text_id.
    std::uint64_t counter = 0;

    std::optional<PendingOpen> opening;
    // An opened document that waits for the answer to "Close without saving changes?" about the
    // modified one it replaces.
    std::optional<LoadedDocument> replacement;
    std::optional<PendingSave> saving;
    // A reload and a removal of the write protection, each for the document of its text_id.
    std::optional<ResultTask<ReloadOutcome>> reloading;
    std::uint64_t reload_text_id = 0;
    std::optional<ResultTask<UnlockOutcome>> unlocking;
    std::uint64_t unlock_text_id = 0;
    // The Save as dialog's answer, for the document of that text_id.
    std::optional<Receiver<Result<std::optional<LocalPath>>>> save_as_dialog;
    std::uint64_t save_as_text_id = 0;

    // The main window is to close once the question is answered or the save under way has ended.
    bool close_program_when_done = false;
    // Ctrl+S was asked again while the save was under way (told until it ends).
    bool save_asked_again = false;
    // The main window's close while a save waits: the question "Quit anyway" or "Wait" is shown;
    // once quitting anyway, the close no longer waits for the save.
    bool quit_question_open = false;
    bool quit_anyway = false;
};

// The requests of one frame of the editor window, all false at its start, in the order the main
// window carries them out.
struct EditorWindowRequests {
    bool close = false;         // the close button, Escape, or "Close" of a notice
    bool discard = false;       // "Close without saving"
    bool keep_editing = false;  // "Cancel" of the close question
    bool save = false;
    bool overwrite = false;   // "Overwrite disk"
    bool save_again = false;  // "Save it again under its name" of a deleted file
    bool reload = false;      // "Reload and lose my changes"
    bool remove_write_protection = false;
    bool system_editor = false;  // "System editor" of the too-large notice
    bool cancel_opening = false;
    bool quit_anyway = false;    // "Quit anyway" of the program's close while a save waits
    bool wait_for_save = false;  // "Wait"
};

// The window is shown: a document, a notice, an opening, or the question of a close while a save
// waits.
inline bool editor_window_shown(const EditorSession& session) {
    return session.state.has_value() || session.opening.has_value() || (session.saving.has_value() && session.quit_question_open);
}

// The name of the file a save under way writes; empty without one.
std::string saving_file_name(const EditorSession& session);

//-----------------------------------------------------------------------------
// [SECTION] Building the state
//-----------------------------------------------------------------------------

// The state of a loaded document, with the next text_id of the session: a notice for a file too
// large or not text (the reason dropped), else the document with its text in the buffer; none for a
// read error (the caller shows it).
std::optional<EditorState> make_editor_state(EditorSession& session, LoadedDocument loaded);

// The state after a reload: a notice, or the new text (the cursor, the find fields and the read-only
// state kept); false for a read error, the state unchanged.
bool apply_reload(EditorState& state, EditorLoadResult result);

// "opened at {} - {} B" and "on disk at {} - {} B" ("?" for a missing time).
DiskConflict make_disk_conflict(std::uint64_t opened_size, const std::optional<FileTime>& opened_modified, const FileStamp& on_disk);

}  // namespace quennel
