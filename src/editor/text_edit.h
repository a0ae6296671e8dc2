// What the editor's text area keeps besides the text itself: the start of every line (so that a
// frame only looks at the lines it shows), the cursor and the selection, the undo history and the
// requests the area carries out in its next frame. Every change of the text goes through
// replace_text, which keeps all of it in step. Offsets are bytes of the UTF-8 text, always on
// character boundaries; the text's line ends are LF.
//
// Index of this file:
// [SECTION] The state
// [SECTION] Lines
// [SECTION] Characters and words
// [SECTION] Changing the text
// [SECTION] Cursor and selection
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quennel {

//-----------------------------------------------------------------------------
// [SECTION] The state
//-----------------------------------------------------------------------------

// One change of the text: `removed` replaced by `inserted` at `offset`, and the cursor around it.
struct TextChange {
    std::size_t offset = 0;
    std::string removed;
    std::string inserted;
    std::size_t cursor_before = 0;
    std::size_t anchor_before = 0;
    bool typing = false;  // typed characters, merged into one change while typing goes on
};

struct TextEditState {
    // The offset of the start of every line: 0, then the offset after each LF.
    std::vector<std::size_t> line_starts{0};
    std::size_t indexed_size = 0;  // the text's size when the index was last brought up to date
    // The longest line in columns (characters, a tab counting four): the width the area scrolls
    // over. It only grows between rebuilds of the index.
    std::size_t widest_line = 0;

    std::size_t cursor = 0;  // where typing goes; the moving end of the selection
    std::size_t anchor = 0;  // the fixed end of the selection (== cursor: none)
    // The horizontal position, in pixels, that moves up and down keep; negative: none yet.
    float preferred_x = -1.0f;

    // Requests for the next frame of the area.
    bool scroll_to_cursor = false;
    bool take_focus = false;

    std::vector<TextChange> undo;
    std::vector<TextChange> redo;
    std::size_t undo_bytes = 0;  // text held by the undo history
    // Counts the changes of the text (edits, undo, redo, replacements, loads).
    std::uint64_t revision = 0;
};

// The history keeps at most this many changes and this many bytes of text; the oldest go first.
inline constexpr std::size_t undo_change_limit = 1000;
inline constexpr std::size_t undo_byte_limit = 64u << 20;

// A fresh state for a text: the index built, the cursor at the start, no history.
void reset_text_edit(TextEditState& state, std::string_view text);

// Rebuilds the line index when the text's size is not the one it was built for (a text changed
// behind the state's back); cheap otherwise.
void ensure_line_index(TextEditState& state, std::string_view text);

//-----------------------------------------------------------------------------
// [SECTION] Lines
//-----------------------------------------------------------------------------

inline std::size_t line_count(const TextEditState& state) { return state.line_starts.size(); }

// The line (from 0) that holds the offset.
std::size_t line_of_offset(const TextEditState& state, std::size_t offset);

// The line's first byte and the offset of its end (its LF, or the end of the text).
std::size_t line_start(const TextEditState& state, std::size_t line);
std::size_t line_end(const TextEditState& state, std::string_view text, std::size_t line);

// Columns of a piece of text: characters, a tab counting four.
std::size_t text_columns(std::string_view text);

// The cursor's line and column from 1, in characters.
struct LineColumn {
    std::size_t line = 1;
    std::size_t column = 1;
};
LineColumn line_and_column(const TextEditState& state, std::string_view text, std::size_t offset);

//-----------------------------------------------------------------------------
// [SECTION] Characters and words
//-----------------------------------------------------------------------------

// The next and the previous character boundary (the offset itself at either end).
std::size_t next_character_offset(std::string_view text, std::size_t offset);
std::size_t previous_character_offset(std::string_view text, std::size_t offset);

// Word moves: over white space, then over a run of word characters (letters, digits, "_" and every
// character beyond ASCII) or a run of other punctuation; never across a line end in one step
// beyond the line end itself.
std::size_t next_word_offset(std::string_view text, std::size_t offset);
std::size_t previous_word_offset(std::string_view text, std::size_t offset);
// The word (or run of white space or punctuation) around the offset, for a double click.
std::pair<std::size_t, std::size_t> word_range_at(std::string_view text, std::size_t offset);

//-----------------------------------------------------------------------------
// [SECTION] Changing the text
//-----------------------------------------------------------------------------

// Replaces [start, end) by `inserted` and records the change for undo (consecutive typing merges
// into one change); the cursor goes to the end of the inserted text, with no selection. Returns
// false, changing nothing, for an empty change.
bool replace_text(TextEditState& state, std::string& text, std::size_t start, std::size_t end, std::string_view inserted, bool typing = false);

// Replaces the selection (or inserts at the cursor).
bool insert_at_cursor(TextEditState& state, std::string& text, std::string_view inserted, bool typing = false);

// Takes back the last change, or does again the last change taken back; false when there is none.
bool undo_text_change(TextEditState& state, std::string& text);
bool redo_text_change(TextEditState& state, std::string& text);

// A whole new text (a reload): the index rebuilt, the history dropped, the cursor and the selection
// kept where they still fit.
void replace_whole_text(TextEditState& state, std::string& text, std::string replacement);

//-----------------------------------------------------------------------------
// [SECTION] Cursor and selection
//-----------------------------------------------------------------------------

inline bool has_selection(const TextEditState& state) { return state.cursor != state.anchor; }
inline std::size_t selection_start(const TextEditState& state) { return state.cursor < state.anchor ? state.cursor : state.anchor; }
inline std::size_t selection_end(const TextEditState& state) { return state.cursor < state.anchor ? state.anchor : state.cursor; }

// Puts the selection on [anchor, cursor), both moved onto character boundaries within the text; the
// area scrolls to the cursor in its next frame.
void set_text_selection(TextEditState& state, std::string_view text, std::size_t anchor, std::size_t cursor);

// Moves the cursor; with `extend` the anchor stays (the selection grows or shrinks), otherwise the
// selection is dropped. The horizontal position of up and down moves is forgotten.
void move_text_cursor(TextEditState& state, std::string_view text, std::size_t offset, bool extend);

}  // namespace quennel
