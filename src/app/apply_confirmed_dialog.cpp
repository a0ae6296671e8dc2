/*
 * Hands the action held in a confirmed dialog's outcome to the apply_dialog_outcome overload for
 * its type; an empty outcome (std::monostate) does nothing.
 */
#include "app/app.h"
#include "app/dialog_outcome.h"

namespace quennel {

void apply_confirmed_dialog(App& app, DialogOutcome outcome) {
    std::visit(
        [&app](auto&& action) {
            using Action = std::decay_t<decltype(action)>;
            if constexpr (!std::is_same_v<Action, std::monostate>) apply_dialog_outcome(app, std::move(action));
        },
        std::move(outcome.value));
}

}  // namespace quennel
