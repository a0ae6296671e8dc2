#include "app/sessions.h"

#include <ctime>

#include "app/app.h"
#include "app/pane_snapshot.h"
#include "app/status_message.h"
#include "core/format.h"
#include "core/text.h"
#include "core/unicode_text.h"
#include "settings/config_file.h"

namespace quennel {

namespace {

bool slot_filled(const App& app, std::size_t slot) { return slot < app.config.sessions.size() && app.config.sessions[slot].has_value(); }

}  // namespace

std::string default_session_name(std::size_t slot) { return "Session " + std::to_string(slot + 1); }

void save_session(App& app, std::size_t slot, std::string name) {
    auto& sessions = app.config.sessions;
    if (slot >= sessions.size()) sessions.resize(std::max(slot + 1, session_slot_count));
    TabSession session;
    session.name = std::move(name);
    session.left = snapshot_pane(app.left_pane);
    session.right = snapshot_pane(app.right_pane);
    session.active_side = app.active_side;
    session.view_mode = app.config.view_mode;
    session.saved_at = format_local_time(static_cast<std::int64_t>(std::time(nullptr)));
    sessions[slot] = std::move(session);
    app.config.active_session = slot;
    save_config(app.config);
}

void restore_session(App& app, std::size_t slot) {
    if (!slot_filled(app, slot)) return;
    const TabSession session = clone_tab_session(*app.config.sessions[slot]);
    app.left_pane = restore_pane_from_snapshot(session.left, app.config.show_hidden);
    app.right_pane = restore_pane_from_snapshot(session.right, app.config.show_hidden);
    app.config.view_mode = session.view_mode;
    app.active_side = session.active_side;
    app.config.active_session = slot;
    save_config(app.config);
    set_status_message_owned(app, fill(tr("Session \u00AB {} \u00BB restauree.", "Session \"{}\" restored."), {session.name}));
}

void start_new_session(App& app) {
    for (std::size_t i = 0; i < session_slot_count; ++i) {
        if (i == app.config.sessions.size() || !app.config.sessions[i]) {
            app.modal = ModalDialog(ModalDialog::SessionName{default_session_name(i), i, true});
            return;
        }
    }
    set_status_message(app, tr("9 sessions au maximum : supprimez-en une avant d'en creer une nouvelle.",
                               "9 sessions maximum: delete one before creating a new one."));
}

void save_layout_to_active_session(App& app, bool from_palette) {
    if (!app.config.active_session) {
        if (from_palette) {
            set_status_message(app, tr("Aucune session active : creez-en une (barre de sessions, bouton +, ou Ctrl+Maj+<chiffre> sur un "
                                       "emplacement libre).",
                                       "No active session: create one (session bar, + button, or Ctrl+Shift+<digit> on a free slot)."));
        }
        return;
    }
    const std::size_t slot = static_cast<std::size_t>(*app.config.active_session);
    std::string name = slot_filled(app, slot) ? app.config.sessions[slot]->name : default_session_name(slot);
    save_session(app, slot, std::move(name));
    set_status_message(app, tr("Disposition enregistree.", "Layout saved."));
}

void start_rename_session(App& app, std::size_t slot) {
    std::string name = slot_filled(app, slot) ? app.config.sessions[slot]->name : std::string();
    app.modal = ModalDialog(ModalDialog::SessionName{std::move(name), slot, false});
}

void delete_session(App& app, std::size_t slot) {
    if (slot_filled(app, slot)) app.config.sessions[slot].reset();
    if (app.config.active_session == slot) app.config.active_session.reset();
    save_config(app.config);
}

void apply_session_name(App& app, std::string_view name, std::size_t slot, bool is_new) {
    std::string trimmed(trim_unicode_space(name));
    if (trimmed.empty()) trimmed = default_session_name(slot);
    if (is_new) {
        save_session(app, slot, std::move(trimmed));
        set_status_message(app, tr("Session enregistree.", "Session saved."));
        return;
    }
    if (!slot_filled(app, slot)) return;
    app.config.sessions[slot]->name = std::move(trimmed);
    save_config(app.config);
}

void apply_dialog_outcome(App& app, DialogOutcome::SessionName&& outcome) {
    apply_session_name(app, outcome.name, outcome.slot, outcome.is_new);
}

void carry_out_session_strip_request(App& app, const SessionStripRequest& request) {
    if (request.restore) restore_session(app, *request.restore);
    if (request.new_session) start_new_session(app);
    if (request.save_layout && app.config.active_session) save_layout_to_active_session(app, false);
    if (request.rename) start_rename_session(app, *request.rename);
    if (request.delete_slot) delete_session(app, *request.delete_slot);
}

}  // namespace quennel
