/*
 * Runs the connection dialog's life on the App, from an opened form through a background attempt
 * to a remote tab. submit_connection_form starts the attempt and stores its two channel ends and
 * task in the form; take_connection_result then polls for events. The form, its attempt and
 * app.host_key_question belong together, so the paths that drop or replace a form also clear the
 * question.
 */
#include "app/connection_requests.h"

#include <utility>
#include <variant>

#include "app/app.h"
#include "app/remote_tab_requests.h"
#include "core/text.h"
#include "remote/remote_texts.h"
#include "settings/config_file.h"

namespace quennel {

namespace {

// The attempt's task is canceled (its connecting ends at once), its ends and the question it put
// go: a waiting question is refused.
void end_attempt(App& app, ConnectionForm& form) {
    // Task 0 stands for no attempt, so calling this on an idle form is harmless to the task list.
    if (form.attempt_task != 0) app.tasks.cancel(form.attempt_task);
    form.attempt_task = 0;
    form.connecting = false;
    form.event_receiver.reset();
    form.answer_sender.reset();
    app.host_key_question.reset();
}

void replace_form(App& app, ConnectionForm form) {
    if (app.connection_form) end_attempt(app, *app.connection_form);
    // Repeated here for the case where no form was open and end_attempt did not run.
    app.host_key_question.reset();
    app.connection_form = std::move(form);
}

void take_connected(App& app, ConnectEvent::Connected connected) {
    // The form is moved out and the dialog closed before the tab opens. References into
    // app.connection_form are dead from here on.
    ConnectionForm form = std::move(*app.connection_form);
    app.connection_form.reset();
    app.host_key_question.reset();
    if (form.save_as_favorite) {
        // A host edited into one that does not check while connecting: the one connected to.
        if (!checked_host(form.host)) form.host = connected.params.host;
        upsert_remote_favorite(app.config.remote_favorites, favorite_of_form(form, password_key_path()));
        save_config(app.config);
    }
    // The params are moved last, because the favorite above may still need their host.
    open_remote_tab(app, form.target_side, std::move(connected.params), std::move(connected.backend));
}

}  // namespace

void open_connection_dialog(App& app) { replace_form(app, default_connection_form(app.active_side)); }

void open_connection_dialog_for(App& app, Side side) {
    app.active_side = side;
    replace_form(app, default_connection_form(side));
}

void close_connection_dialog(App& app) {
    if (app.connection_form) end_attempt(app, *app.connection_form);
    app.connection_form.reset();
    app.host_key_question.reset();
}

void submit_connection_form(App& app) {
    if (!app.connection_form) return;
    ConnectionForm& form = *app.connection_form;
    Result<ConnectionParams> params = connection_params_of_form(form);
    if (!params) {
        form.error_text = params.error();
        return;
    }
    form.error_text.reset();
    end_attempt(app, form);  // an earlier attempt goes, with its question
    // These fields are filled after end_attempt, which would otherwise wipe the new attempt's
    // values.
    form.connecting = true;
    ConnectionAttempt attempt = start_connection_attempt(app.tasks, std::move(*params), app.repaint, app.connection_connect);
    form.event_receiver = std::move(attempt.events);
    form.answer_sender = std::move(attempt.answers);
    form.attempt_task = attempt.task;
}

void connect_remote_favorite(App& app, std::size_t index) {
    if (index >= app.config.remote_favorites.size()) return;
    replace_form(app, connection_form_from_favorite(app.active_side, app.config.remote_favorites[index], password_key_path()));
    submit_connection_form(app);
}

void carry_out_connection_dialog_requests(App& app, const ConnectionDialogRequests& requests) {
    if (!app.connection_form) return;
    // Closing wins over whatever else was asked for in the same frame.
    if (requests.close || requests.cancel) {
        close_connection_dialog(app);
        return;
    }
    // Removing and using a favorite exclude each other within a frame: erasing index 1 of 3 makes
    // the old index 2 the new 1, so a second index taken from the same frame could name the wrong
    // favorite.
    if (requests.remove_favorite && *requests.remove_favorite < app.config.remote_favorites.size()) {
        app.config.remote_favorites.erase(app.config.remote_favorites.begin() + static_cast<std::ptrdiff_t>(*requests.remove_favorite));
        save_config(app.config);
    } else if (requests.use_favorite && *requests.use_favorite < app.config.remote_favorites.size()) {
        // Copied out first, as replace_form overwrites the form it is read from.
        const Side side = app.connection_form->target_side;
        replace_form(app, connection_form_from_favorite(side, app.config.remote_favorites[*requests.use_favorite], password_key_path()));
    }
    // Comes after the favorite has filled the form, so using and connecting in one frame submits
    // the new values.
    if (requests.connect) submit_connection_form(app);
}

bool take_connection_result(App& app) {
    if (!app.connection_form || !app.connection_form->event_receiver) return false;
    ConnectionForm& form = *app.connection_form;
    std::optional<ConnectEvent> event = form.event_receiver->try_recv();
    if (!event) {
        // An empty channel whose sender is still there means the attempt is running. An empty one
        // whose sender is gone can bring no result any more, so it becomes an error.
        if (!form.event_receiver->disconnected()) return true;
        end_attempt(app, form);
        form.error_text = std::string(tr(remote_texts::internal_connection_error));
        return false;
    }
    if (auto* question = std::get_if<ConnectEvent::HostKey>(&event->value)) {
        // The sender is copied, so the form keeps its own end after the question has taken one.
        app.host_key_question =
            HostKeyQuestionState{form.host, std::move(question->question), form.answer_sender ? *form.answer_sender : Sender<HostKeyAnswer>()};
        return true;
    }
    if (auto* failed = std::get_if<ConnectEvent::Failed>(&event->value)) {
        // The form stays open with its fields, so the user can correct them and connect again.
        end_attempt(app, form);
        form.error_text = std::move(failed->text);
        return false;
    }
    // Connected is what remains after the two checks above. form must not be used after this call,
    // which resets app.connection_form.
    take_connected(app, std::move(std::get<ConnectEvent::Connected>(event->value)));
    return false;
}

}  // namespace quennel
