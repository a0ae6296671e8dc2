/*
 * Draws the comparison window while app.compare holds a state, gathers its requests, and hands
 * them to carry_out_compare_requests.
 */
#include "app/compare_ui.h"

#include <string>

#include "app/app.h"
#include "app/compare_actions.h"
#include "app/main_window.h"
#include "tools/compare_window.h"
#include "tools/tools_texts.h"
#include "ui/appearance.h"

namespace quennel {

void show_compare_frame(App& app) {
    if (!app.compare) return;
    CompareWindowRequests requests;
    // Read before drawing, because the window can change the criterion.
    const CompareCriterion criterion_before = app.compare->criterion;
    {
        ToolWindowSettings settings;
        settings.identity = std::string(tools_texts::compare_window_identity);
        settings.default_size = ImVec2(compare_default_width(), compare_window_height);
        ToolWindowFrame frame(settings);
        if (frame.open()) show_compare_window(*app.compare, current_theme_palette(), requests);
    }
    // Runs once the window's frame has closed, since a close request destroys the state the window
    // draws from.
    carry_out_compare_requests(app, requests, criterion_before);
}

}  // namespace quennel
