// The content of the editor window: the title row with its toolbar, the read-only row, the
// modified-on-disk banner, the close question, the find and go-to bars, the text area and the
// status line; a notice instead for a file too large or not text; a waiting row while a document
// is being opened. The window works on the editor's own state (the text, the bars, find and go to);
// everything else it asks for through the request record, which the main window carries out right
// after drawing it (EditorWindowRequests, editor_state.h).
#pragma once

#include <string>

#include "editor/editor_state.h"
#include "ui/appearance.h"

namespace quennel {

// What the window is given: the state (none while only an opening is shown) and the work under way.
struct EditorWindowContent {
    EditorState* state = nullptr;
    const PendingOpen* opening = nullptr;
    std::string saving_file;  // the name of the file a save under way writes; empty: none
    bool save_asked_again = false;
    bool quit_question = false;  // the program's close waits for that save
};

// The window's identity: the file name (of the document, else of the opening) keys its place.
std::string editor_window_identity(const EditorWindowContent& content);

void show_editor_window(EditorWindowContent& content, EditorWindowRequests& requests);

}  // namespace quennel
