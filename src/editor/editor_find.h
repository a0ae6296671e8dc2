// Find, replace and go to line in the editor's text. A regular expression runs on PCRE2 (UTF mode)
// with a match limit, a depth limit, a heap limit and a time budget for the whole search, so that no
// pattern can hold the window: a search past its limits stops and says so. Ranges are always found
// in the text itself (a case-insensitive search folds case inside the engine), so they fit the text
// whatever the characters' lengths.
//
// Index of this file:
// [SECTION] Searching a text
// [SECTION] The editor's matches
// [SECTION] Replacing
// [SECTION] Go to line
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "core/task_service.h"
#include "editor/editor_state.h"

namespace quennel {

//-----------------------------------------------------------------------------
// [SECTION] Searching a text
//-----------------------------------------------------------------------------

struct FindLimits {
    std::uint32_t match_limit = 1'000'000;  // PCRE2's match limit per attempt
    std::uint32_t depth_limit = 10'000;     // backtracking depth (interpreter)
    std::uint32_t heap_limit_kib = 64 * 1024;
    std::chrono::milliseconds time_budget{250};  // for the whole search
    std::size_t max_matches = 1'000'000;
};

struct FindOutcome {
    TextMatches matches;
    bool too_complex = false;      // a limit was reached: no matches are given
    bool truncated = false;        // max_matches were found; the search stopped there
    bool invalid_pattern = false;  // the regular expression does not compile: no matches
};

// Every successive non-overlapping occurrence of the needle in the text: a plain text (compared
// exactly, or with case folded when not case_sensitive) or a regular expression, whose empty
// matches count (one right after the end of the previous match is skipped). An empty needle finds
// nothing. The helpers of a large text's search belong to the task.
FindOutcome find_text_matches(std::string_view text, std::string_view needle, bool case_sensitive, bool regex, const FindLimits& limits,
                              const TaskContext& task);
// The same search's matches after `previous`, one of its matches: where a search cut at
// `max_matches` goes on.
FindOutcome find_text_matches_after(std::string_view text, TextMatch previous, std::string_view needle, bool case_sensitive, bool regex,
                                    const FindLimits& limits, const TaskContext& task);

//-----------------------------------------------------------------------------
// [SECTION] The editor's matches
//-----------------------------------------------------------------------------

// The window's search runs as a task of the service over a copy of the text, and the frame takes
// its result in: the window keeps drawing while it runs. A change of the text, of the find text or
// of an option asks for a new one; steps and replacements asked meanwhile wait for its matches.

// Rebuilds `matches` from the buffer, the find text and the options here, at once, the search's
// helpers the task's; `current_match` becomes 0.
void find_editor_matches(EditorState& state, const TaskContext& task);

// The matches are to be found again (the find text or an option changed).
inline void request_editor_find(EditorState& state) { state.find_pending = true; }

// The matches are those of the text, the find text and the options as they are now.
bool editor_matches_current(const EditorState& state);

// A step or replacement of the find bar: done now when the matches are current, else once the
// search under way gives them.
void ask_editor_find_action(EditorState& state, FindAction action);

// Once a frame: takes in the result of the search when it came (one of an older text or find text
// is dropped), does the actions that waited for it, and starts the search the state asks for (the
// one under way, of other inputs, is canceled).
void keep_editor_find(EditorState& state, TaskService& tasks, const RepaintHandle& repaint);

// The count beside the find field: nothing for an empty find text, "0 results", "{} of {}", or the
// notice of a search that stopped at its limits.
std::string find_count_text(const EditorState& state);

// Moves `current_match` one step forward or backward, wrapping around, and selects that match in the
// text area (the cursor at its end). Nothing without matches.
void goto_next_editor_match(EditorState& state, bool forward);

//-----------------------------------------------------------------------------
// [SECTION] Replacing
//-----------------------------------------------------------------------------

// The current match replaced by the replace text taken literally ("$1" stays "$1"); the document is
// modified and its matches are to be found again (the text changed). Nothing in a read-only
// document or without matches.
void replace_current_editor_match(EditorState& state);
// Every match replaced the same way, in one change of the text, to the last however many there are
// (past the matches a search keeps, the search goes on). Nothing when a search of the rest stops at
// its limits: the count then says so.
void replace_all_editor_matches(EditorState& state);

//-----------------------------------------------------------------------------
// [SECTION] Go to line
//-----------------------------------------------------------------------------

// A line number as typed: white space around it, digits with an optional leading "+", above 0 and
// within an unsigned 64-bit value; none otherwise.
std::optional<std::uint64_t> parse_line_number(std::string_view text);

// Puts the cursor at the start of the line `goto_text` names and closes the go-to bar; false (and
// nothing done) when the text is no line number or the buffer has fewer lines.
bool goto_editor_line(EditorState& state);

}  // namespace quennel
