// The items of the last frame as the toolkit's test-engine hooks report them: id, label, window,
// rectangle and status. Recording is switched on per GUI context (headless tests, and the window
// when QUENNEL_ITEMS names a file for the item table); while it is off the toolkit never calls the
// hooks.
#pragma once

#include <imgui.h>

#include <array>
#include <cstddef>
#include <string>
#include <vector>

struct ImGuiContext;

namespace quennel {

struct RecordedItem {
    ImGuiID id = 0;
    std::string label;          // as the widget gave it, "##" suffixes included; empty when it reports none
    std::string window;         // name of the window it was drawn in (a child's name holds its parents')
    ImVec2 min, max;            // its rectangle
    ImVec2 clip_min, clip_max;  // the clip rectangle it was drawn under
    int status = 0;             // ImGuiItemStatusFlags
    // The window's id stack when the item was added, innermost first: the seed the id was made
    // from, then the seeds of the enclosing scopes (at most id_stack.size()).
    std::array<ImGuiID, 8> id_stack{};
    std::size_t id_stack_size = 0;

    // The middle of the part of the rectangle inside the clip rectangle (of the rectangle when
    // none of it is).
    ImVec2 centre() const;
};

void set_item_recording(ImGuiContext* context, bool on);

// The items of the context's last frame (of the frame in progress, during one), in the order they
// were added, one per id.
const std::vector<RecordedItem>& recorded_items(ImGuiContext* context);

// The items as one JSON object a line ({"id","label","window","rect","clip","status","ids"}),
// written to a temporary file renamed over path.
bool write_item_table(ImGuiContext* context, const std::string& path);

}  // namespace quennel
