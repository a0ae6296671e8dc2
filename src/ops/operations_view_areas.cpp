/*
 * Holds one program-wide list, created on first use, that recording appends to and clearing
 * empties; readers get a reference to it, not a copy.
 */
#include "ops/operations_view_areas.h"

namespace quennel {

namespace {

OperationsViewAreas& areas() {
    static OperationsViewAreas value;
    return value;
}

}  // namespace

const OperationsViewAreas& last_operations_view_areas() { return areas(); }
void clear_operations_view_areas() { areas().controls.clear(); }
void record_operations_control(ControlArea area) { areas().controls.push_back(std::move(area)); }

}  // namespace quennel
