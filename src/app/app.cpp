#include "app/app.h"

namespace quennel {

App::~App() { (void)end_tasks(*this, std::nullopt); }

bool end_tasks(App& app, std::optional<std::chrono::milliseconds> limit) {
    // No answer can come any more: a worker waiting for one (a conflict, a pause, a host key) sees
    // its channel close and ends; then every task is canceled and joined, before any field goes.
    for (Operation& operation : app.operations.operations) operation.handle.reset();
    app.connection_form.reset();
    app.host_key_question.reset();
    return app.tasks.shutdown_within(limit);
}

Pane& pane_of(App& app, Side side) { return side == Side::Left ? app.left_pane : app.right_pane; }
const Pane& pane_of(const App& app, Side side) { return side == Side::Left ? app.left_pane : app.right_pane; }

void set_status_message(App& app, std::string_view text) { set_status_message_owned(app, std::string(text)); }

void set_status_message_owned(App& app, std::string text) { app.status_message = StatusMessage{std::move(text), StatusClock::now()}; }

void end_status_message(App& app, std::string_view text) {
    if (app.status_message && app.status_message->text == text) app.status_message.reset();
}

std::optional<std::string_view> shown_status_message(const App& app, StatusClock::time_point now) {
    if (!app.status_message) return std::nullopt;
    const auto elapsed = now < app.status_message->set_at ? StatusClock::duration::zero() : now - app.status_message->set_at;
    if (elapsed >= status_message_lifetime) return std::nullopt;
    return std::string_view(app.status_message->text);
}

void open_message_box(App& app, std::string_view title, std::string_view text) { open_message_box_with_text(app, title, std::string(text)); }

void open_message_box_with_text(App& app, std::string_view title, std::string text) {
    app.modal = ModalDialog(ModalDialog::Message{std::string(title), std::move(text)});
}

}  // namespace quennel
