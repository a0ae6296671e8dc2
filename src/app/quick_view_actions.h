// The quick view (F3) as the App opens, fills and closes it; its content is view/quick_view.h, its
// window view/quick_view_window.h.
#pragma once

namespace quennel {

struct App;

// The single file that the active tab's action works on (the selection, else the entry under the
// cursor) in the quick view, replacing the one shown; nothing for none, several, or a folder
// (a link to a folder is shown like a file).
void open_quick_view(App& app);

// Drops the quick view (its task is stopped when it has not finished).
void close_quick_view(App& app);

// The logic pass's step: the content of the quick view once its task has made it.
void take_quick_view_result(App& app);

}  // namespace quennel
