// The global switches of the toolbar, each saved at once with the whole settings file.
#pragma once

#include "settings/app_config.h"

namespace quennel {

struct App;

// Dark <-> Zidov, marked for the drawing pass to apply (from the next frame on), saved.
void toggle_theme(App& app);
// Fr <-> En: both language flags (the interface's and the file-operations library's), saved.
void toggle_language(App& app);
// The view mode of both panes, saved even when unchanged.
void set_view_mode(App& app, ViewMode mode);
void toggle_verify_after_copy(App& app);

}  // namespace quennel
