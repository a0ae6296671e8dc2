// Finding the items of a frame (ui/item_registry.h) the way a person names them: by label, by the
// id path they were made from, by id.
//
// A path "a/b/label" names an item when
//   - its label is "label" or shows "label" (the part before "##"), or hashing "label" from one of
//     the item's id scopes gives its id (a widget without a label: "##row", an icon's name), and
//   - each earlier part is, from right to left, the id scope around it ("$$3" for PushID(3)) or the
//     name of a window the item is in ("pane_left" for a child window "…/pane_left_1A2B3C4D").
// A path that matches no item when split at "/" may still be a whole label ("Copy to /x"). The
// entries of the windows themselves are left out (see find_recorded_window).
#pragma once

#include <imgui.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/item_registry.h"

namespace quennel::test {

struct ItemQuery {
    ItemQuery(const char* path_) : path(path_) {}
    ItemQuery(std::string path_, std::string window_ = {}) : path(std::move(path_)), window(std::move(window_)) {}
    ItemQuery(ImGuiID id_) : id(id_) {}

    std::string path;
    std::string window;  // when not empty, the item is in a window of that name
    ImGuiID id = 0;      // when not 0, the item with this id (path and window are not used)
};

// An item path under window: ItemQuery(path, window).
inline ItemQuery in_window(std::string window, std::string path) { return ItemQuery(std::move(path), std::move(window)); }

std::string describe(const ItemQuery& query);

bool item_answers(const RecordedItem& item, const ItemQuery& query);

// Every item that answers the query.
std::vector<const RecordedItem*> matching_items(const std::vector<RecordedItem>& items, const ItemQuery& query);

// The one item that answers; none when no item does. Several answering is a test failure (and none).
std::optional<RecordedItem> find_recorded_item(const std::vector<RecordedItem>& items, const ItemQuery& query);

// A window's own entry (windows are items too), by its name or, for a child window, the name it
// was given; none when no window or several have it (a test failure too).
std::optional<RecordedItem> find_recorded_window(const std::vector<RecordedItem>& items, std::string_view name);

// The items of a table written by write_item_table; lines that are not items are left out.
std::vector<RecordedItem> parse_item_table(std::string_view text);

}  // namespace quennel::test
