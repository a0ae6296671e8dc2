// The Search window's content: the title row, the folder, mask and content fields, the two options,
// the action row (Search with the last counts, or Cancel with a spinner and the running count) and
// the hits, of which only the visible rows are drawn. It changes nothing but the fields it edits:
// what the user asks for comes back in the frame's requests, which the drawing pass carries out
// right after the window (a close alone; otherwise cancel, start, then the hit double-clicked).
#pragma once

#include <cstdint>
#include <optional>

#include "core/path_text.h"
#include "tools/search_state.h"

namespace quennel {

// The window's default size in points; its identity is tools_texts::search_window_identity.
inline constexpr float search_window_width = 580.0f;
inline constexpr float search_window_height = 480.0f;

// Draws the content into the current window.
void show_search_window(SearchState& state, SearchWindowRequests& requests);

}  // namespace quennel
