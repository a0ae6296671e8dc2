// The Batch rename dialog's content: the rule rows (find and replace with their options, prefix and
// suffix, numbering, letter case), the preview of every new name with its conflicts marked, and the
// Apply and Cancel buttons. A change of any rule recomputes the preview in the same frame. The
// dialog slot's window (app/modal_dialog_window.h) holds it; Apply hands the renames over.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tools/batch_rename.h"

namespace quennel {

// What the dialog reports in a frame.
struct BatchRenameWindowResult {
    bool close = false;
    // Apply: the (path, new name) pairs of the rows whose name changes, in preview order.
    std::optional<std::vector<std::pair<PathString, std::string>>> apply;
};

// The dialog's default size in points, and the least width of its content.
inline constexpr float batch_rename_window_width = 640.0f;
inline constexpr float batch_rename_window_height = 540.0f;
inline constexpr float batch_rename_content_width = 600.0f;

// The default width in points: at least batch_rename_window_width, wider when a row of rules needs
// it in either language at the current zoom.
float batch_rename_default_width();

// Draws the content into the current window; the rules are edited in the state.
void show_batch_rename_window(BatchRenameState& state, BatchRenameWindowResult& result);

}  // namespace quennel
