// Index of this file:
// [SECTION] The state
// [SECTION] Lines
// [SECTION] Characters and words
// [SECTION] Changing the text
// [SECTION] Cursor and selection
#include "editor/text_edit.h"

#include <algorithm>
#include <cstring>

#include "core/memory_pages.h"
#include "core/unicode_text.h"

namespace quennel {

//-----------------------------------------------------------------------------
// [SECTION] The state
//-----------------------------------------------------------------------------

namespace {

// A tab counts as four columns wherever it stands, and each other character as one, found by
// skipping continuation bytes. A tab followed by a two-byte "é" gives 4 + 1 = 5.
std::size_t line_columns(std::string_view line) {
    std::size_t columns = 0;
    for (const char c : line) {
        if (c == '\t') {
            columns += 4;
        } else if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) {
            ++columns;
        }
    }
    return columns;
}

// Sets line_starts to 0 followed by the offset after each LF, so it is sorted and never empty:
// "a\nb\n" gives 0, 2, 4, the last being the empty line after the final LF.
void build_index(TextEditState& state, std::string_view text) {
    // A new index is sized once (growing by doubling would copy it into fresh memory several
    // times) and its page tables made in one call; an index rebuilt after an edit keeps its room.
    if (state.line_starts.capacity() <= 1) {
        state.line_starts.reserve(static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1);
        populate_for_writing(state.line_starts.data(), state.line_starts.capacity() * sizeof(std::size_t));
    }
    state.line_starts.clear();
    state.line_starts.push_back(0);
    state.widest_line = 0;
    const bool has_tabs = std::memchr(text.data(), '\t', text.size()) != nullptr;
    std::size_t pos = 0;
    for (;;) {
        const char* lf = static_cast<const char*>(std::memchr(text.data() + pos, '\n', text.size() - pos));
        const std::size_t end = lf == nullptr ? text.size() : static_cast<std::size_t>(lf - text.data());
        // The bytes and three more per tab bound the line's columns from above: the width the area
        // scrolls over, a little wider than the text when it holds characters beyond ASCII.
        const std::string_view line = text.substr(pos, end - pos);
        std::size_t bound = line.size();
        // A line of n bytes has a bound of at most 4n, reached when all are tabs. When 4n does not
        // exceed the widest line so far, its tabs cannot matter and are not counted.
        if (has_tabs && bound * 4 > state.widest_line && std::memchr(line.data(), '\t', line.size()) != nullptr) {
            bound += 3 * static_cast<std::size_t>(std::count(line.begin(), line.end(), '\t'));
        }
        state.widest_line = std::max(state.widest_line, bound);
        // The last line has no LF, so the test comes after its width was taken in. Empty text
        // passes through once and gets one line.
        if (lf == nullptr) break;
        pos = end + 1;
        state.line_starts.push_back(pos);
    }
    // ensure_line_index tells a stale index by this size alone. Text changed elsewhere to the same
    // length goes unnoticed, so such a change has to be followed by reset_text_edit.
    state.indexed_size = text.size();
}

}  // namespace

// Starts from a fresh state for new text, dropping cursor, selection and history. Only the
// revision carries over, one higher, so that a revision remembered from before does not match by
// chance.
void reset_text_edit(TextEditState& state, std::string_view text) {
    const std::uint64_t revision = state.revision + 1;
    state = TextEditState{};
    state.revision = revision;
    build_index(state, text);
}

// Rebuilds the index only when the size differs or none exists, then puts cursor and anchor back
// on character starts, as the text under them may have changed.
void ensure_line_index(TextEditState& state, std::string_view text) {
    if (state.indexed_size != text.size() || state.line_starts.empty()) build_index(state, text);
    state.cursor = utf8_character_start(text, state.cursor);
    state.anchor = utf8_character_start(text, state.anchor);
}

//-----------------------------------------------------------------------------
// [SECTION] Lines
//-----------------------------------------------------------------------------

std::size_t line_of_offset(const TextEditState& state, std::size_t offset) {
    const auto it = std::upper_bound(state.line_starts.begin(), state.line_starts.end(), offset);
    return it == state.line_starts.begin() ? 0 : static_cast<std::size_t>(it - state.line_starts.begin()) - 1;
}

// A line number past the end gives the start of the last line instead of reading outside the
// index.
std::size_t line_start(const TextEditState& state, std::size_t line) {
    if (state.line_starts.empty()) return 0;
    return state.line_starts[std::min(line, state.line_starts.size() - 1)];
}

// The end is the offset of the line's LF, one before the next start, so the LF is not part of the
// line. The last line ends with the text.
std::size_t line_end(const TextEditState& state, std::string_view text, std::size_t line) {
    if (line + 1 < state.line_starts.size()) return std::min(state.line_starts[line + 1] - 1, text.size());
    return text.size();
}

std::size_t text_columns(std::string_view text) { return line_columns(text); }

LineColumn line_and_column(const TextEditState& state, std::string_view text, std::size_t offset) {
    offset = std::min(offset, text.size());
    const std::size_t line = line_of_offset(state, offset);
    const std::size_t start = std::min(line_start(state, line), offset);
    std::size_t characters = 0;
    for (std::size_t i = start; i < offset; ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) ++characters;
    }
    return {line + 1, characters + 1};
}

//-----------------------------------------------------------------------------
// [SECTION] Characters and words
//-----------------------------------------------------------------------------

namespace {

bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

enum class CharClass : std::uint8_t { Space, LineEnd, Word, Punctuation };

// The offset must lie inside the text. All bytes from 0x80 count as Word, which keeps accented
// letters within their word, but also joins non-ASCII signs such as dashes to it.
CharClass class_at(std::string_view text, std::size_t offset) {
    const auto c = static_cast<unsigned char>(text[offset]);
    if (c == '\n') return CharClass::LineEnd;
    if (c == ' ' || c == '\t') return CharClass::Space;
    if (c >= 0x80 || c == '_' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return CharClass::Word;
    return CharClass::Punctuation;
}

}  // namespace

std::size_t next_character_offset(std::string_view text, std::size_t offset) {
    if (offset >= text.size()) return text.size();
    // Steps over the byte at the offset, then over continuation bytes, so it ends on a character
    // start even when it began inside a character.
    ++offset;
    while (offset < text.size() && is_continuation(text[offset])) ++offset;
    return offset;
}

std::size_t previous_character_offset(std::string_view text, std::size_t offset) {
    offset = std::min(offset, text.size());
    return offset == 0 ? 0 : utf8_character_start(text, offset - 1);
}

// Skips blanks, then one run of a single class, so it stops at the ends of words: in "ab  cd" it
// goes from 0 to 2 and from 2 to 6. A line end is a stop of its own: the move halts in front of
// it, and the next one steps over it.
std::size_t next_word_offset(std::string_view text, std::size_t offset) {
    offset = utf8_character_start(text, offset);
    if (offset >= text.size()) return text.size();
    if (class_at(text, offset) == CharClass::LineEnd) return offset + 1;
    while (offset < text.size() && class_at(text, offset) == CharClass::Space) offset = next_character_offset(text, offset);
    if (offset >= text.size()) return offset;
    const CharClass run = class_at(text, offset);
    if (run == CharClass::LineEnd) return offset;
    while (offset < text.size() && class_at(text, offset) == run) offset = next_character_offset(text, offset);
    return offset;
}

// The mirror of next_word_offset, stopping at the starts of words: in "ab  cd" it goes from 6 to 4
// and from 4 to 0. Throughout, `before` is the start of the character in front of `offset`, so
// both must move together.
std::size_t previous_word_offset(std::string_view text, std::size_t offset) {
    offset = utf8_character_start(text, offset);
    if (offset == 0) return 0;
    std::size_t before = previous_character_offset(text, offset);
    if (class_at(text, before) == CharClass::LineEnd) return before;
    while (offset > 0 && class_at(text, before) == CharClass::Space) {
        offset = before;
        // Blanks at the very start of the text leave no character in front to classify.
        if (offset == 0) return 0;
        before = previous_character_offset(text, offset);
    }
    const CharClass run = class_at(text, before);
    // Only blanks lay between the offset and the line end, so the move stops at the start of this
    // line and leaves the LF for the next call.
    if (run == CharClass::LineEnd) return offset;
    while (offset > 0 && class_at(text, before) == run) {
        offset = before;
        if (offset == 0) break;
        before = previous_character_offset(text, offset);
    }
    return offset;
}

std::pair<std::size_t, std::size_t> word_range_at(std::string_view text, std::size_t offset) {
    offset = utf8_character_start(text, offset);
    if (text.empty()) return {0, 0};
    std::size_t at = offset;
    // At a line end or the end of the text the character in front decides, so offset 2 in "ab\n"
    // still gives the range 0 to 2. On an empty line there is none to take, and the range is
    // empty.
    if (at >= text.size() || class_at(text, at) == CharClass::LineEnd) {
        if (at == 0) return {0, 0};
        at = previous_character_offset(text, at);
        if (class_at(text, at) == CharClass::LineEnd) return {offset, offset};
    }
    // The run may be of any class but a line end, so a position among blanks or punctuation gives
    // that whole stretch.
    const CharClass run = class_at(text, at);
    std::size_t start = at;
    while (start > 0) {
        const std::size_t before = previous_character_offset(text, start);
        if (class_at(text, before) != run) break;
        start = before;
    }
    std::size_t end = at;
    while (end < text.size() && class_at(text, end) == run) end = next_character_offset(text, end);
    return {start, end};
}

//-----------------------------------------------------------------------------
// [SECTION] Changing the text
//-----------------------------------------------------------------------------

namespace {

// The text and the line index changed together; the widest line only grows.
void apply_change(TextEditState& state, std::string& text, std::size_t start, std::size_t end, std::string_view inserted) {
    // The index has to match the text before the change, since the steps below adjust it rather
    // than rebuild it.
    ensure_line_index(state, text);
    // `inserted` is read again further down, so it must not be a view into `text`, whose storage
    // this call may change or move.
    text.replace(start, end - start, inserted);
    const auto delta = static_cast<std::ptrdiff_t>(inserted.size()) - static_cast<std::ptrdiff_t>(end - start);

    std::vector<std::size_t>& starts = state.line_starts;
    // A removed LF at k, with start <= k < end, owns the line start k + 1, so the starts above
    // `start` and up to `end` go. Removing the LF at 1 from "a\nb\nc" drops 2 from 0, 2, 4 and
    // shifts 4 to 3.
    const auto first_gone = std::upper_bound(starts.begin(), starts.end(), start);
    const auto first_kept = std::upper_bound(first_gone, starts.end(), end);
    const auto at = starts.erase(first_gone, first_kept);
    for (auto it = at; it != starts.end(); ++it) *it = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(*it) + delta);
    std::vector<std::size_t> added;
    for (std::size_t i = 0; i < inserted.size(); ++i) {
        if (inserted[i] == '\n') added.push_back(start + i + 1);
    }
    // The new starts lie above `start` and at most at the end of the inserted text, below all the
    // shifted ones, so inserting them here keeps the index sorted. Adding them in one call moves
    // the tail only once.
    starts.insert(at, added.begin(), added.end());
    // Without the new size the next ensure_line_index would rebuild the whole index.
    state.indexed_size = text.size();

    // Only the lines that the inserted text touches are measured, which keeps a small edit cheap
    // in a long text.
    const std::size_t first_line = line_of_offset(state, start);
    const std::size_t last_line = line_of_offset(state, start + inserted.size());
    for (std::size_t line = first_line; line <= last_line; ++line) {
        const std::size_t from = line_start(state, line);
        state.widest_line = std::max(state.widest_line, line_columns(std::string_view(text).substr(from, line_end(state, text, line) - from)));
    }
    ++state.revision;
    state.preferred_x = -1.0f;
    state.scroll_to_cursor = true;
}

// Drops the oldest changes until both limits hold. They are counted first and erased together, so
// the rest shifts once. A change that alone exceeds the byte limit is dropped too, and then
// nothing is left to undo.
void trim_history(TextEditState& state) {
    std::size_t drop = 0;
    while (drop < state.undo.size() && (state.undo.size() - drop > undo_change_limit || state.undo_bytes > undo_byte_limit)) {
        // undo_bytes must stay the sum of both strings over all of `undo`; everything that adds,
        // extends or takes a change adjusts it.
        state.undo_bytes -= state.undo[drop].removed.size() + state.undo[drop].inserted.size();
        ++drop;
    }
    state.undo.erase(state.undo.begin(), state.undo.begin() + static_cast<std::ptrdiff_t>(drop));
}

}  // namespace

bool replace_text(TextEditState& state, std::string& text, std::size_t start, std::size_t end, std::string_view inserted, bool typing) {
    // Both ends go to character starts, so that no character is cut in half, and an end before the
    // start is treated as an empty range.
    start = utf8_character_start(text, start);
    end = utf8_character_start(text, std::max(start, end));
    if (start == end && inserted.empty()) return false;

    TextChange* last = state.undo.empty() ? nullptr : &state.undo.back();
    // Typing extends the last change only when it continues exactly where that one ended. After
    // "a" at 5, a "b" at 6 matches 5 + 1 and the change holds "ab", so one undo removes both. A
    // line end, a removal or a pending redo starts a new change.
    const bool merge = typing && start == end && last != nullptr && last->typing && last->removed.empty() &&
                       last->offset + last->inserted.size() == start && state.redo.empty() && inserted.find('\n') == std::string_view::npos;
    if (merge) {
        // The cursor and anchor saved with the first character stay, so undo returns to where the
        // typing began.
        last->inserted.append(inserted);
        state.undo_bytes += inserted.size();
    } else {
        TextChange change;
        change.offset = start;
        // Copied before apply_change overwrites it; undo has no other source for the removed text.
        change.removed = text.substr(start, end - start);
        change.inserted = std::string(inserted);
        change.cursor_before = state.cursor;
        change.anchor_before = state.anchor;
        change.typing = typing && start == end && inserted.find('\n') == std::string_view::npos;
        state.undo_bytes += change.removed.size() + change.inserted.size();
        state.undo.push_back(std::move(change));
    }
    // The undone changes hold offsets into a text that this edit replaces, so they can no longer
    // be applied.
    state.redo.clear();
    apply_change(state, text, start, end, inserted);
    state.cursor = state.anchor = start + inserted.size();
    trim_history(state);
    return true;
}

bool insert_at_cursor(TextEditState& state, std::string& text, std::string_view inserted, bool typing) {
    // Typing over a selection is passed on as no typing, which makes the replacement an undo step
    // of its own.
    return replace_text(state, text, selection_start(state), selection_end(state), inserted, typing && !has_selection(state));
}

bool undo_text_change(TextEditState& state, std::string& text) {
    if (state.undo.empty()) return false;
    TextChange change = std::move(state.undo.back());
    state.undo.pop_back();
    state.undo_bytes -= change.removed.size() + change.inserted.size();
    // The range now holding the inserted text gets the removed text back. For "ab" replaced by
    // "xyz" at 3, undo replaces 3 to 6 with "ab", and redo replaces 3 to 5 with "xyz".
    apply_change(state, text, change.offset, change.offset + change.inserted.size(), change.removed);
    // Set after the change, because the saved offsets refer to the restored text.
    state.cursor = utf8_character_start(text, change.cursor_before);
    state.anchor = utf8_character_start(text, change.anchor_before);
    // Changes waiting in `redo` are not part of undo_bytes; redo_text_change adds their size
    // again.
    state.redo.push_back(std::move(change));
    return true;
}

bool redo_text_change(TextEditState& state, std::string& text) {
    if (state.redo.empty()) return false;
    TextChange change = std::move(state.redo.back());
    state.redo.pop_back();
    apply_change(state, text, change.offset, change.offset + change.removed.size(), change.inserted);
    state.cursor = state.anchor = change.offset + change.inserted.size();
    state.undo_bytes += change.removed.size() + change.inserted.size();
    // Keeps later typing from being merged into a change that was redone.
    change.typing = false;
    state.undo.push_back(std::move(change));
    return true;
}

void replace_whole_text(TextEditState& state, std::string& text, std::string replacement) {
    // Saved first because reset_text_edit clears them. The history goes as well, since its offsets
    // refer to the old text.
    const std::size_t cursor = state.cursor;
    const std::size_t anchor = state.anchor;
    text = std::move(replacement);
    reset_text_edit(state, text);
    state.cursor = utf8_character_start(text, cursor);
    state.anchor = utf8_character_start(text, anchor);
}

//-----------------------------------------------------------------------------
// [SECTION] Cursor and selection
//-----------------------------------------------------------------------------

void set_text_selection(TextEditState& state, std::string_view text, std::size_t anchor, std::size_t cursor) {
    // The anchor is the fixed end and the cursor the moving one, so the cursor may lie before the
    // anchor.
    state.anchor = utf8_character_start(text, anchor);
    state.cursor = utf8_character_start(text, cursor);
    state.preferred_x = -1.0f;
    state.scroll_to_cursor = true;
}

void move_text_cursor(TextEditState& state, std::string_view text, std::size_t offset, bool extend) {
    state.cursor = utf8_character_start(text, offset);
    // Without `extend` the anchor follows the cursor and the selection becomes empty; with it the
    // anchor stays and the selection stretches to the new offset.
    if (!extend) state.anchor = state.cursor;
    state.preferred_x = -1.0f;
    state.scroll_to_cursor = true;
}

}  // namespace quennel
