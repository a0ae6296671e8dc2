// Changing the folder a tab shows: its Back and Forward histories (no size limit), going up, and
// the path bar's Enter.
//
// Index of this file:
// [SECTION] Moving between folders
// [SECTION] The path bar
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "pane/tab.h"

namespace quennel {

//-----------------------------------------------------------------------------
// [SECTION] Moving between folders
//-----------------------------------------------------------------------------

// Opens the target folder, its path cleaned first (clean_path). The current folder only reloads; a
// target outside a remote tab's root or an archive's virtual root (or going up through "..") is
// refused without a message. A target that cannot be listed is still entered and shows its error.
void navigate_to(Tab& tab, std::string_view target, bool show_hidden);
void go_back(Tab& tab, bool show_hidden);
void go_forward(Tab& tab, bool show_hidden);
// One level up; at an archive's top level, leaves the archive for the folder holding it.
void go_parent(Tab& tab, bool show_hidden);

//-----------------------------------------------------------------------------
// [SECTION] The path bar
//-----------------------------------------------------------------------------

// "{n} items" / "{n} elements" (always plural).
std::string path_bar_count_text(std::size_t items);

struct PathBarMessage {
    std::string title;
    std::string text;
};

// Enter in the field: the tab's `path_text`, trimmed and cleaned (clean_path), names an existing
// local folder (links followed): the tab opens it (navigate_to, whose own rules apply to remote and
// archive tabs). An unedited field of a local tab stands for the tab's folder, with its exact bytes.
// Otherwise `path_text` goes back to the tab's folder and the "Path not found" message is returned.
std::optional<PathBarMessage> submit_path_text(Tab& tab, bool show_hidden);

}  // namespace quennel
