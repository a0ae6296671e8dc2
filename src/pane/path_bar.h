// The path bar's data side: its count text and what Enter in the field does.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "pane/tab.h"

namespace quennel {

// "{n} items" / "{n} elements" (always plural).
std::string path_bar_count_text(std::size_t items);

struct PathBarMessage {
    std::string title;
    std::string text;
};

// Enter in the field: the tab's `path_text`, trimmed, names an existing local folder (links
// followed): the tab opens it (navigate_to, whose own rules apply to remote and archive tabs).
// Otherwise `path_text` goes back to the tab's folder and the "Path not found" message is returned.
std::optional<PathBarMessage> submit_path_text(Tab& tab, bool show_hidden);

// "{filter} · {shown} of {total}" / "{filter} · {shown} sur {total}".
std::string quick_filter_pill_text(std::string_view filter, std::size_t shown, std::size_t total);

}  // namespace quennel
