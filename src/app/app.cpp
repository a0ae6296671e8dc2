#include "app/app.h"

namespace quennel {

Pane& pane_of(App& app, Side side) { return side == Side::Left ? app.left_pane : app.right_pane; }
const Pane& pane_of(const App& app, Side side) { return side == Side::Left ? app.left_pane : app.right_pane; }

}  // namespace quennel
