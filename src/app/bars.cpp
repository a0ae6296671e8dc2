// The bars' switches, zoom steps and texts (bars.h).
//
// Index of this file:
// [SECTION] Toolbar switches
// [SECTION] Zoom steps
// [SECTION] Bottom bar texts
#include "app/bars.h"

#include <array>
#include <cmath>

#include "app/app.h"
#include "app/app_texts.h"
#include "app/frame_logic.h"
#include "core/format.h"
#include "core/path_text.h"
#include "core/text.h"
#include "pane/pane_texts.h"
#include "quennelops/ui_language.h"
#include "settings/config_file.h"
#include "settings/zoom_scale.h"
#include "tools/tools_texts.h"

namespace quennel {

//-----------------------------------------------------------------------------
// [SECTION] Toolbar switches
//-----------------------------------------------------------------------------

void toggle_theme(App& app) {
    // Tested against Dark alone, so a theme other than Dark turns into Dark.
    app.config.theme = app.config.theme == Theme::Dark ? Theme::Zidov : Theme::Dark;
    app.appearance_changed = true;
    save_config(app.config);
}

void toggle_language(App& app) {
    app.config.lang = app.config.lang == UiLanguage::Fr ? UiLanguage::En : UiLanguage::Fr;
    // The flag is 1 for English and 0 for French. Both copies are set from the new setting in the
    // same call, so the interface and the library do not speak different languages.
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

void toggle_show_hidden(App& app) {
    app.config.show_hidden = !app.config.show_hidden;
    // The setting is inverted before the reload, so that whatever the reload reads from the app is
    // already the new value.
    reload_all_tabs(app);
    save_config(app.config);
}

//-----------------------------------------------------------------------------
// [SECTION] Zoom steps
//-----------------------------------------------------------------------------

namespace {

// Tolerance for comparing scales: a scale within 0.001 of a level counts as being on it, so a
// rounded value read back from the settings does not step to the level it already shows.
constexpr float zoom_epsilon = 0.001f;

}  // namespace

float next_zoom_scale(float scale, std::uint8_t mode) {
    if (mode == zoom_in_step) {
        // Ascending search: from 1.0 the first level above 1.001 is 1.1; a scale between levels,
        // such as 0.95, goes to 1.0. At 2.0 nothing is above and the last level is returned.
        for (const float level : zoom_levels) {
            if (level > scale + zoom_epsilon) return level;
        }
        return zoom_levels.back();
    }
    if (mode == zoom_out_step) {
        // The same search from the largest level down: 0.95 gives 0.9, and 0.5 stays at 0.5.
        for (auto it = zoom_levels.rbegin(); it != zoom_levels.rend(); ++it) {
            if (*it < scale - zoom_epsilon) return *it;
        }
        return zoom_levels.front();
    }
    return 1.0f;
}

void step_zoom(App& app, std::uint8_t mode) {
    const float previous = app.config.scale;
    const float next = next_zoom_scale(previous, mode);
    app.config.scale = next;
    // A scale that is not a number compares as changed, so it is replaced, applied and saved.
    if (!(std::fabs(next - previous) <= zoom_epsilon)) {
        app.appearance_changed = true;
        save_config(app.config);
    }
}

std::string zoom_percent_text(float scale) {
    // Rounded, not cut: 0.9f is slightly below 0.9, so its product is about 89.999998 and
    // truncation would show 89.
    const long percent = std::lround(static_cast<double>(usable_scale(scale)) * 100.0);
    return std::to_string(percent) + std::string(tr(app_texts::percent_sign));
}

//-----------------------------------------------------------------------------
// [SECTION] Bottom bar texts
//-----------------------------------------------------------------------------

namespace {

// The legend, in order.
constexpr std::array legend{
    FunctionKeyCell{"F3", app_texts::preview_key_caption},
    FunctionKeyCell{"F5", app_texts::copy_key_caption},
    FunctionKeyCell{"F6", app_texts::move_key_caption},
    FunctionKeyCell{"F7", app_texts::folder_key_caption},
    FunctionKeyCell{"F8", app_texts::recycle_bin},
    FunctionKeyCell{"Alt F7", tools_texts::search_title},
    FunctionKeyCell{"Ctrl M", tools_texts::batch_rename_key_caption},
};

}  // namespace

std::span<const FunctionKeyCell> function_key_cells() { return legend; }

TabCounts tab_counts(const Tab& tab) {
    TabCounts counts;
    std::string path;
    // The path is built only when there is a selection to look it up in, and one buffer serves all
    // entries; it is cleared first because append_path adds to it.
    for (const FileEntry& entry : tab.entries) {
        if (entry.is_parent) continue;
        ++counts.items;
        if (!entry.is_dir) counts.files_size += entry.size;
        if (tab.selection.empty()) continue;
        path.clear();
        entry.append_path(path);
        if (tab.selection.contains_normalized(path)) {
            ++counts.selected;
            counts.selected_size += entry.size;
        }
    }
    return counts;
}

std::string tab_counts_text(const TabCounts& counts) {
    // Decided by the entries counted, not by the selection itself: selected paths that match no
    // listed entry leave the count at 0 and the plain item text is shown.
    if (counts.selected > 0) {
        return fill(tr(app_texts::selected_counts),
                    {std::to_string(counts.selected), std::to_string(counts.items), format_size(counts.selected_size)});
    }
    return fill(tr(app_texts::item_counts), {std::to_string(counts.items), format_size(counts.files_size)});
}

const DriveInfo* drive_of_path(const std::vector<DriveInfo>& drives, std::string_view path) {
    // The result points into `drives`, so it is valid only while that vector is left unchanged.
    const DriveInfo* best = nullptr;
    for (const DriveInfo& drive : drives) {
        if (!path_starts_with(path, drive.root)) continue;
        if (best == nullptr || drive.root.size() >= best->root.size()) best = &drive;
    }
    return best;
}

std::string free_space_text(const DriveInfo& drive) {
    return fill(tr(pane_texts::drive_space), {format_size(drive.free_bytes), format_size(drive.total_bytes)});
}

}  // namespace quennel
