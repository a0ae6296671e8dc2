/*
 * Checks the channel that passes values between threads, then the UTF-8 helpers and the choice of
 * interface language. The channel tests rest on one rule: a channel is disconnected once its last
 * sender is gone and its queue is empty, which is also what ends the receiving loops. The language
 * flag is shared state, so the test that changes it puts it back to 0.
 */
#include <gtest/gtest.h>

#include <deque>
#include <thread>
#include <vector>

#include "core/channel.h"
#include "core/text.h"
#include "core/unicode_text.h"

namespace quennel {
namespace {

TEST(Channel, DeliversInOrderAndClosesWhenSendersAreGone) {
    auto [tx, rx] = make_channel<int>();
    // The sender moves into the thread and goes away when the thread ends. Were one kept here, the
    // recv loop below would wait forever after the last value.
    std::thread worker([tx = std::move(tx)] {
        for (int i = 0; i < 1000; ++i) ASSERT_TRUE(tx.send(i));
    });
    int expected = 0;
    while (auto v = rx.recv()) {
        EXPECT_EQ(*v, expected);
        ++expected;
    }
    worker.join();
    EXPECT_EQ(expected, 1000);
    EXPECT_TRUE(rx.disconnected());
    EXPECT_FALSE(rx.try_recv().has_value());
}

TEST(Channel, SendFailsOnceTheReceiverIsDropped) {
    auto channel = make_channel<std::string>();
    Sender<std::string> tx = channel.sender;
    EXPECT_TRUE(tx.send("a"));
    channel.receiver.reset();
    EXPECT_FALSE(tx.send("b"));
    EXPECT_FALSE(tx.receiver_alive());
}

TEST(Channel, CopiedSendersKeepItOpen) {
    auto [tx, rx] = make_channel<int>();
    // A copy counts as a sender of its own, so resetting tx leaves the channel open until second
    // is reset too.
    Sender<int> second = tx;
    tx.reset();
    EXPECT_FALSE(rx.disconnected());
    EXPECT_TRUE(second.send(7));
    second.reset();
    EXPECT_FALSE(rx.disconnected());  // a value is still queued
    EXPECT_EQ(rx.try_recv(), 7);
    EXPECT_TRUE(rx.disconnected());
}

// Values sent one by one and many at once arrive in their order, whether taken one by one or all
// that wait at once; a batch sent to a receiver that is gone is dropped whole.
TEST(Channel, BatchesKeepTheOrder) {
    auto [tx, rx] = make_channel<int>();
    std::thread worker([tx = std::move(tx)] {
        int next = 0;
        for (int round = 0; round < 200; ++round) {
            ASSERT_TRUE(tx.send(next++));
            std::vector<int> batch;
            // round % 7 is 0 in every seventh round, so empty batches are sent as well, and they
            // must also report success.
            for (int i = 0; i < round % 7; ++i) batch.push_back(next++);
            ASSERT_TRUE(tx.send_all(std::move(batch)));
        }
    });
    int expected = 0;
    while (!rx.disconnected()) {
        std::deque<int> taken = rx.take_all();
        if (taken.empty()) {
            // recv waits for the next value instead of spinning on an empty queue. If the sender
            // goes away meanwhile it returns nothing, taken stays empty and the loop condition
            // ends the loop.
            if (std::optional<int> one = rx.recv()) taken.push_back(*one);
        }
        for (const int v : taken) EXPECT_EQ(v, expected++);
    }
    worker.join();
    // 200 single values, 28 * 21 = 588 from full cycles and 6 from the last four rounds make 794.
    EXPECT_EQ(expected, 200 + (200 / 7) * 21 + (0 + 1 + 2 + 3));  // 28 full cycles of 0..6, then 0..3
    EXPECT_TRUE(rx.take_all().empty());

    auto channel = make_channel<int>();
    Sender<int> sender = channel.sender;
    channel.receiver.reset();
    EXPECT_FALSE(sender.send_all({1, 2, 3}));
}

TEST(Channel, RecvTimeoutReturnsNothingWhenIdle) {
    auto [tx, rx] = make_channel<int>();
    // The sender is still alive, so an empty result here means only that the time ran out, not
    // that the channel closed.
    EXPECT_FALSE(rx.recv_timeout(std::chrono::milliseconds(20)).has_value());
    EXPECT_FALSE(rx.disconnected());
}

TEST(Utf8, ValidityTable) {
    const std::pair<const char*, bool> cases[] = {
        {"", true},
        {"abc", true},
        {"\xc3\xa9", true},
        {"\xf0\x9f\x98\x80", true},
        {"\xff", false},
        {"\xc3", false},
        {"\xc0\xaf", false},          // truncated, overlong
        {"\xed\xa0\x80", false},      // surrogate
        {"\xf4\x90\x80\x80", false},  // above U+10FFFF
    };
    for (const auto& [text, valid] : cases) EXPECT_EQ(is_valid_utf8(text), valid) << text;
    // The literal is split because b is a hex digit and would be read as part of the \xff escape.
    // The invalid byte becomes U+FFFD, which is EF BF BD.
    EXPECT_EQ(utf8_lossy("a\xff"
                         "b"),
              "a\xef\xbf\xbd"
              "b");
    // Two accented letters, the t and the invalid byte, which counts as one character.
    EXPECT_EQ(utf8_length("\xc3\xa9t\xc3\xa9\xff"), 4u);
}

TEST(Text, LanguageFlagChoosesTheText) {
    const TextPair pair{"Fichier", "File"};
    set_ui_language_flag(0);
    EXPECT_EQ(pair.get(), "Fichier");
    set_ui_language_flag(2);  // anything but 1 is French
    EXPECT_EQ(tr("oui", "yes"), "oui");
    set_ui_language_flag(1);
    EXPECT_EQ(pair.get(), "File");
    EXPECT_EQ(fill("{} item(s) in {}", {"3", "/tmp"}), "3 item(s) in /tmp");
    // Placeholders are filled from left to right, and one without a value stays as it is.
    EXPECT_EQ(fill("{} and {}", {"x"}), "x and {}");
    set_ui_language_flag(0);
}

}  // namespace
}  // namespace quennel
