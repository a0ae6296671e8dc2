// Where the controls of the operations views were drawn in the last frame, in GUI pixels, by
// operation id and control name; the views record them as they draw, tests and tools read them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quennel {

struct ControlArea {
    std::uint64_t operation = 0;  // 0 for the controls of the whole queue
    std::string control;          // "cancel", "start", "up", "down", "pause", "replace", "rename", ...
    float min_x = 0.0f;
    float min_y = 0.0f;
    float max_x = 0.0f;
    float max_y = 0.0f;

    float center_x() const { return (min_x + max_x) * 0.5f; }
    float center_y() const { return (min_y + max_y) * 0.5f; }
};

struct OperationsViewAreas {
    std::vector<ControlArea> controls;
    std::optional<ControlArea> find(std::uint64_t operation, std::string_view control) const {
        for (const ControlArea& area : controls) {
            if (area.operation == operation && area.control == control) return area;
        }
        return std::nullopt;
    }
};

// The areas of the view drawn last (the panel or the compact list).
const OperationsViewAreas& last_operations_view_areas();

}  // namespace quennel

namespace quennel {

// What the views call while they draw.
void clear_operations_view_areas();
void record_operations_control(ControlArea area);

}  // namespace quennel
