/*
 * Changes one setting in app.config per function and then writes the settings out; the toggles
 * derive the new value from the current one.
 */
#include "app/toolbar_switches.h"

#include "app/app.h"
#include "core/text.h"
#include "quennelops/ui_language.h"
#include "settings/config_file.h"

namespace quennel {

void toggle_theme(App& app) {
    // Whatever theme is set other than Dark, the result is Dark.
    app.config.theme = app.config.theme == Theme::Dark ? Theme::Zidov : Theme::Dark;
    app.appearance_changed = true;
    save_config(app.config);
}

void toggle_language(App& app) {
    app.config.lang = app.config.lang == UiLanguage::Fr ? UiLanguage::En : UiLanguage::Fr;
    // Computed after the flip: 1 for English, 0 for French.
    const std::uint8_t flag = app.config.lang == UiLanguage::En ? 1 : 0;
    set_ui_language_flag(flag);
    quennelops::set_ui_language_flag(flag);
    save_config(app.config);
}

void set_view_mode(App& app, ViewMode mode) {
    app.config.view_mode = mode;
    save_config(app.config);
}

void toggle_verify_after_copy(App& app) {
    app.config.verify_after_copy = !app.config.verify_after_copy;
    save_config(app.config);
}

}  // namespace quennel
