/*
 * Tests how long a status message is shown and that a message box takes the place of an open
 * dialog. Time is passed to shown_status_message() as an argument, so the tests shift time points
 * instead of sleeping.
 */
#include <gtest/gtest.h>

#include "app/app.h"

namespace quennel::test {
namespace {

using namespace std::chrono_literals;

TEST(StatusMessage, ShownForThreeSecondsThenKept) {
    App app;
    const auto now = StatusClock::now();
    EXPECT_FALSE(shown_status_message(app, now));

    set_status_message(app, "Layout saved.");
    ASSERT_TRUE(app.status_message);
    // Ages count from the stored time, which makes the limit exact: 2999 ms is shown, 3000 ms is
    // not. A time before it, as with -5 s, still shows the message.
    const auto set_at = app.status_message->set_at;
    struct Case {
        StatusClock::duration elapsed;
        bool shown;
    };
    for (const Case c : {Case{0ms, true}, Case{2900ms, true}, Case{2999ms, true}, Case{3000ms, false}, Case{60s, false}, Case{-5s, true}}) {
        const auto shown = shown_status_message(app, set_at + c.elapsed);
        EXPECT_EQ(shown.has_value(), c.shown) << std::chrono::duration_cast<std::chrono::milliseconds>(c.elapsed).count();
        if (shown) {
            EXPECT_EQ(*shown, "Layout saved.");
        }
    }
    EXPECT_EQ(app.status_message->text, "Layout saved.");
}

TEST(StatusMessage, ANewMessageReplacesTheOldAndRestartsTheTime) {
    App app;
    set_status_message(app, "First");
    // Had the old time been kept, the message would be about 4.5 s old at now + 2s and already
    // hidden.
    app.status_message->set_at -= 2500ms;
    set_status_message_owned(app, std::string("Second"));
    const auto now = StatusClock::now();
    EXPECT_EQ(shown_status_message(app, now + 2s), "Second");
    EXPECT_FALSE(shown_status_message(app, now + 3s + 10ms));
}

TEST(MessageBox, ReplacesAnyDialogAndKeepsItsTexts) {
    App app;
    app.modal = ModalDialog(ModalDialog::About{});
    open_message_box(app, "Cannot rename", "");
    ASSERT_TRUE(app.modal);
    const auto& message = std::get<ModalDialog::Message>(app.modal->value);
    EXPECT_EQ(message.title, "Cannot rename");
    EXPECT_EQ(message.text, "");
    EXPECT_FALSE(app.status_message);
}

}  // namespace
}  // namespace quennel::test
