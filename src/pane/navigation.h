// Changing the folder a tab shows, with its Back and Forward histories (no size limit).
#pragma once

#include <string_view>

#include "pane/tab.h"

namespace quennel {

// Opens the target folder. The current folder only reloads; a target outside a remote tab's root
// or an archive's virtual root (or going up through "..") is refused without a message. A target
// that cannot be listed is still entered and shows its error.
void navigate_to(Tab& tab, std::string_view target, bool show_hidden);
void go_back(Tab& tab, bool show_hidden);
void go_forward(Tab& tab, bool show_hidden);
// One level up; at an archive's top level, leaves the archive for the folder holding it.
void go_parent(Tab& tab, bool show_hidden);

}  // namespace quennel
