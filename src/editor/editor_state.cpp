/*
 * Turns the results of background loads into the editor's state, and words the file name of a save
 * and the two sides of a disk conflict. A load is sorted by its variant: a read error gives no new
 * state, a file too large or not text becomes a notice, and a loaded one fills the buffer. Opening
 * builds a fresh state under a new text_id, while a reload changes the existing state in place and
 * keeps its id.
 */
#include "editor/editor_state.h"

#include <utility>

#include "core/format.h"
#include "core/path_text.h"
#include "core/unicode_text.h"
#include "editor/editor_texts.h"

namespace quennel {

DocumentFile local_document_file(LocalPath path, Side side) {
    DocumentFile file{LocationPath(std::move(path)), {}, nullptr, nullptr, side};
    file.file_system = local_file_system_maker();
    return file;
}

// `loaded` stays empty, which marks the opening as failed.
OpenOutcome::OpenOutcome(const Error& error) : error_title(tr(editor_texts::cannot_edit)), error_text(error.message) {}

std::string saving_file_name(const EditorSession& session) {
    if (!session.saving || !session.saving->target) return {};
    return utf8_lossy(path_text_plain_name(session.saving->target->str()));
}

std::optional<EditorState> make_editor_state(EditorSession& session, LoadedDocument loaded) {
    if (std::holds_alternative<EditorLoadResult::IoError>(loaded.result.value)) return std::nullopt;
    // Counted only past the read error, so a failed load uses up no id; a notice does take one.
    ++session.counter;
    EditorState state(EditorMode::editing(), std::move(loaded.path), std::move(loaded.file_name), std::move(loaded.location));
    // Replaces the local file that the constructor derived from the path, which for a working copy
    // would not be the document's real location.
    state.file = std::move(loaded.file);
    state.text_id = session.counter;
    state.focus_pending = true;
    if (const auto* too_large = std::get_if<EditorLoadResult::TooLarge>(&loaded.result.value)) {
        state.mode = EditorMode::too_large(too_large->size);
        return state;
    }
    if (std::holds_alternative<EditorLoadResult::NotText>(loaded.result.value)) {
        state.mode = EditorMode::not_text();
        return state;
    }
    auto& document = std::get<EditorLoadResult::Loaded>(loaded.result.value);
    // The text has to be taken before the document is moved into the state below.
    state.buffer = take_document_text(document.document);
    state.loaded_size = document.stamp.size;
    state.loaded_modified = document.stamp.modified;
    state.document = std::move(document.document);
    state.read_only_reason = std::move(loaded.read_only_reason);
    state.read_only = state.read_only_reason.has_value();
    reset_text_edit(state.edit, state.buffer);
    return state;
}

bool apply_reload(EditorState& state, EditorLoadResult result) {
    if (std::holds_alternative<EditorLoadResult::IoError>(result.value)) return false;
    // Cleared only once the read has succeeded, so a failed reload keeps the conflict and the
    // unsaved mark.
    state.disk_conflict.reset();
    state.file_missing = false;
    state.dirty = false;
    if (const auto* too_large = std::get_if<EditorLoadResult::TooLarge>(&result.value)) {
        state.mode = EditorMode::too_large(too_large->size);
        state.document.reset();
        return true;
    }
    if (std::holds_alternative<EditorLoadResult::NotText>(result.value)) {
        state.mode = EditorMode::not_text();
        state.document.reset();
        return true;
    }
    auto& loaded = std::get<EditorLoadResult::Loaded>(result.value);
    replace_whole_text(state.edit, state.buffer, take_document_text(loaded.document));
    state.document = std::move(loaded.document);
    state.loaded_size = loaded.stamp.size;
    state.loaded_modified = loaded.stamp.modified;
    state.mode = EditorMode::editing();
    return true;
}

// A size of 120 without a time gives "?" and "120" for the opened side.
DiskConflict make_disk_conflict(std::uint64_t opened_size, const std::optional<FileTime>& opened_modified, const FileStamp& on_disk) {
    const std::string opened_time = opened_modified ? format_modified_time(*opened_modified) : std::string("?");
    const std::string disk_time = on_disk.modified ? format_modified_time(*on_disk.modified) : std::string("?");
    return DiskConflict{fill(tr(editor_texts::conflict_opened), {opened_time, std::to_string(opened_size)}),
                        fill(tr(editor_texts::conflict_on_disk), {disk_time, std::to_string(on_disk.size)})};
}

}  // namespace quennel
