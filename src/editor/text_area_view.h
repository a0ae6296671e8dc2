// The editor's text area: a scroll area holding the line-number gutter, a rule and the text, drawn
// one visible line at a time so that a frame costs what the visible lines cost, whatever the size
// of the text. It edits the text in place (typing, deleting, the clipboard, undo and redo, the mouse
// and the moving keys), or only lets the user move and copy when read-only. Tab is left to the
// toolkit's focus moves.
#pragma once

#include <imgui.h>

#include <cstdint>
#include <string>

#include "editor/text_edit.h"
#include "ui/appearance.h"

namespace quennel {

// The toolkit identity of the text area of a load (the pair "quennel_editor_text" and its text_id).
ImGuiID editor_text_area_id(std::uint64_t text_id);

struct TextAreaOptions {
    ImGuiID id = 0;
    bool read_only = false;
    float height = 0.0f;  // of the scroll area, in pixels
};

struct TextAreaResult {
    bool changed = false;  // the text changed in this frame
    bool active = false;   // the area holds the keyboard
};

TextAreaResult show_text_area(std::string& text, TextEditState& state, const ThemePalette& palette, const TextAreaOptions& options);

}  // namespace quennel
