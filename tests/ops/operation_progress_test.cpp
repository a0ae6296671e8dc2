/*
 * Checks the numbers and texts derived from an operation's counters. operation_progress turns the
 * counters and a given time into a fraction, a speed and the seconds left; the panel and strip
 * functions format that result, so they often take both the operation and its progress.
 * queue_totals sums up a whole queue in the same way. The texts follow the active language, which
 * a ScopedLanguage sets for its block.
 */
#include <gtest/gtest.h>

#include "ops/operation_progress.h"
#include "pane/pane_fixture.h"

namespace quennel {
namespace {

using namespace std::chrono_literals;
using test::ScopedLanguage;

// One instant shared by the tests: start, end and last-byte times are offsets from it, so elapsed
// times are exact and do not depend on how fast the test runs.
const OperationClock::time_point now = OperationClock::now();

// Sets only the start time and the counters. The handle stays empty, so a test that needs the
// queue to count the operation as running has to add one itself.
Operation running(std::uint64_t done_files, std::uint64_t total_files, std::uint64_t done_bytes, std::uint64_t total_bytes,
                  OperationClock::duration elapsed = 10s) {
    Operation op;
    op.started_at = now - elapsed;
    op.done_files = done_files;
    op.total_files = total_files;
    op.done_bytes = done_bytes;
    op.total_bytes = total_bytes;
    return op;
}

TEST(OperationProgress, FractionSpeedAndTimeLeftWithTheirTexts) {
    ScopedLanguage english(true);
    // 1 MiB of 4 MiB in 10 s: 102.4 kB/s, 30 s left.
    Operation copy = running(1, 4, 1 << 20, 4 << 20);
    copy.current_item = "/a/x.bin";
    OperationProgress f = operation_progress(copy, now);
    EXPECT_FLOAT_EQ(f.fraction, 0.25f);
    ASSERT_TRUE(f.speed);
    // 1048576 bytes in 10 s are 104857.6 B/s, and the 3145728 bytes left take 30 s at that rate.
    // The text divides by 1024, hence 102.40 kB/s.
    EXPECT_NEAR(*f.speed, 104857.6, 1.0);
    EXPECT_NEAR(*f.seconds_left, 30.0, 0.01);
    EXPECT_EQ(panel_speed_text(copy, f), "102.40 kB/s \u00B7 30 s left");
    EXPECT_EQ(panel_counts_text(copy), "1 / 4 file(s) \u00B7 1 MB / 4 MB  \u00B7  /a/x.bin");
    EXPECT_EQ(strip_info_text(copy, f), "1 MB / 4 MB  -  102.40 kB/s - 30 s left  -  /a/x.bin");
    {
        // The inner scope switches the language for this block only; the checks after it expect
        // English again. The same progress value serves both, as it holds numbers and no text.
        ScopedLanguage french(false);
        EXPECT_EQ(panel_speed_text(copy, f), "102.40 kB/s \u00B7 reste 30 s");
        EXPECT_EQ(strip_counts_text(copy), "1 / 4 fichier(s)");
    }

    // No speed while paused, in the first half second, or without a volume (a deletion).
    copy.paused = true;
    EXPECT_FALSE(operation_progress(copy, now).speed);
    EXPECT_EQ(panel_speed_text(copy, operation_progress(copy, now)), "paused");
    EXPECT_FALSE(operation_progress(running(1, 4, 10, 40, 400ms), now).speed);
    // With no bytes planned the fraction comes from the files instead: 2 of 5 gives 0.4.
    const Operation deletion = running(2, 5, 0, 0);
    const OperationProgress d = operation_progress(deletion, now);
    EXPECT_FALSE(d.speed);
    EXPECT_FLOAT_EQ(d.fraction, 0.4f);
    EXPECT_EQ(panel_speed_text(deletion, d), "");
    EXPECT_EQ(panel_counts_text(deletion), "2 / 5 file(s)");
    EXPECT_EQ(strip_info_text(deletion, d), "");
    // Nor while no byte has moved for more than 2 s (a stalled server); it comes back with the bytes.
    Operation stalled = running(0, 1, 1 << 20, 4 << 20);
    // The operation started 10 s ago and has bytes done, so the age of the last movement alone
    // decides: 3 s is past the 2 s limit, 1 s is within it.
    stalled.bytes_moved_at = now - 3s;
    EXPECT_FALSE(operation_progress(stalled, now).speed);
    EXPECT_EQ(panel_speed_text(stalled, operation_progress(stalled, now)), "");
    stalled.bytes_moved_at = now - 1s;
    EXPECT_TRUE(operation_progress(stalled, now).speed);

    // More done than planned: a full bar, no time left, nothing added to the total remaining.
    const Operation over = running(3, 3, 150, 100);
    const OperationProgress o = operation_progress(over, now);
    EXPECT_GE(o.fraction, 1.0f);
    // 150 bytes in 10 s give 15 B/s. The remaining volume stops at zero; a plain unsigned 100 -
    // 150 would wrap to a huge number.
    EXPECT_EQ(panel_speed_text(over, o), "15 B/s \u00B7 0 s left");
    // A default operation has zero totals, which must give an empty bar and not a division by
    // zero.
    EXPECT_FLOAT_EQ(operation_progress(Operation{}, now).fraction, 0.0f);
}

TEST(OperationProgress, QueueCountsRemainingVolumeAndAllPaused) {
    ScopedLanguage english(true);
    OperationQueue queue;
    queue.operations.push_back(running(1, 4, 1 << 20, 4 << 20));
    queue.operations.push_back(running(0, 1, 150, 100));  // adds nothing
    queue.operations.emplace_back();
    // A launcher still in place marks an operation that has not started; the loop below gives a
    // handle to the ones without it, which makes them count as running.
    queue.operations.back().launcher = Launcher([] { return OperationHandle{}; });
    queue.operations.back().waiting_for = "/mnt/d";
    for (Operation& op : queue.operations) {
        if (!op.launcher) op.handle = OperationHandle{};
    }
    QueueTotals q = queue_totals(queue, now);
    EXPECT_EQ(q.running, 2u);
    EXPECT_EQ(q.waiting, 1u);
    // Only the first operation contributes: 4 MiB planned less 1 MiB done. The second is past its
    // total and the waiting one has no volume yet.
    EXPECT_EQ(q.total_remaining, 3u << 20);
    EXPECT_FALSE(q.all_paused);
    EXPECT_EQ(queue_counts_text(q), "2 running \u00B7 1 waiting");
    // rfind from position 0 tests the prefix only, leaving the time estimate after "about"
    // unchecked.
    EXPECT_EQ(queue_remaining_text(q).rfind("total remaining 3 MB \u00B7 about ", 0), 0u);
    EXPECT_EQ(waiting_text(queue.operations[2]), "waiting for /mnt/d");
    queue.operations[0].paused = true;
    queue.operations[1].paused = true;
    q = queue_totals(queue, now);
    // The waiting operation does not prevent all_paused. With no speed left to estimate from, the
    // text also loses its "about" part.
    EXPECT_TRUE(q.all_paused);
    EXPECT_EQ(queue_remaining_text(q), "total remaining 3 MB");
    {
        ScopedLanguage french(false);
        EXPECT_EQ(queue_counts_text(q), "2 en cours \u00B7 1 en attente");
        EXPECT_EQ(queue_remaining_text(q), "total restant 3 MB");
    }
    // No running operation: never "all paused".
    queue.operations.erase(queue.operations.begin(), queue.operations.begin() + 2);
    EXPECT_FALSE(queue_totals(queue, now).all_paused);
}

TEST(OperationProgress, OutcomesOfFinishedOperations) {
    struct Case {
        bool canceled;
        std::size_t errors;
        const char* panel_en;
        const char* strip_en;
        const char* panel_fr;
        const char* strip_fr;
        std::uint64_t done = 7;
        std::uint64_t total = 0;  // no count of items known
    };
    // With a total of 0 the item count is done plus errors. With a known total, what remains after
    // both is "not written" when there are errors: 6 - 2 - 1 = 3. The last case leaves 2 - 1 - 1 =
    // 0, so that part is dropped. Without errors or a cancel, the remainder is reported as
    // skipped.
    const Case cases[] = {
        {true, 0, "Canceled.", "Operation canceled.", "Annulee.", "Operation annulee."},
        // 3 errors after 7 processed files: 10 items.
        {false, 3, "3 error(s) out of 10 item(s).", "Done with 3 error(s) out of 10 item(s).", "3 erreur(s) sur 10 element(s).",
         "Termine avec 3 erreur(s) sur 10 element(s)."},
        {false, 0, "7 item(s) \u00B7 2 kB \u00B7 1 min 05 s", "Done: 7 item(s) processed.", "7 element(s) \u00B7 2 kB \u00B7 1 min 05 s",
         "Termine : 7 element(s) traite(s)."},
        // A cancel says how far it came; Skip all says what it passed over.
        {true, 0, "Canceled after 165931 of 200000 item(s).", "Canceled after 165931 of 200000 item(s).",
         "Annulee apres 165931 sur 200000 element(s).", "Annulee apres 165931 sur 200000 element(s).", 165931, 200000},
        {false, 0, "0 item(s), 5 skipped \u00B7 2 kB \u00B7 1 min 05 s", "Done: 0 item(s) processed, 5 skipped.",
         "0 element(s), 5 ignore(s) \u00B7 2 kB \u00B7 1 min 05 s", "Termine : 0 element(s) traite(s), 5 ignore(s).", 0, 5},
        {false, 0, "7 item(s) \u00B7 2 kB \u00B7 1 min 05 s", "Done: 7 item(s) processed.", "7 element(s) \u00B7 2 kB \u00B7 1 min 05 s",
         "Termine : 7 element(s) traite(s).", 7, 7},
        // Errors count out of the items the run was given, and those it never came to are said.
        {false, 1, "1 error(s) out of 6 item(s); 3 not written.", "Done with 1 error(s) out of 6 item(s); 3 not written.",
         "1 erreur(s) sur 6 element(s) ; 3 non ecrit(s).", "Termine avec 1 erreur(s) sur 6 element(s) ; 3 non ecrit(s).", 2, 6},
        {false, 1, "1 error(s) out of 3 item(s); 2 not written.", "Done with 1 error(s) out of 3 item(s); 2 not written.",
         "1 erreur(s) sur 3 element(s) ; 2 non ecrit(s).", "Termine avec 1 erreur(s) sur 3 element(s) ; 2 non ecrit(s).", 0, 3},
        {false, 1, "1 error(s) out of 2 item(s).", "Done with 1 error(s) out of 2 item(s).", "1 erreur(s) sur 2 element(s).",
         "Termine avec 1 erreur(s) sur 2 element(s).", 1, 2},
    };
    for (const Case& c : cases) {
        Operation op;
        op.finished = true;
        op.canceled = c.canceled;
        op.total_files = c.total;
        op.done_files = c.done;
        // 2048 bytes and the 65 s between start and end give the "2 kB" and "1 min 05 s" of the
        // panel texts.
        op.done_bytes = 2048;
        op.started_at = now - 65s;
        op.finished_at = now;
        for (std::size_t i = 0; i < c.errors; ++i) op.errors.emplace_back("/a/" + std::to_string(i), "denied");
        const OperationProgress f = operation_progress(op, now);
        {
            ScopedLanguage english(true);
            EXPECT_EQ(panel_outcome_text(op, f), c.panel_en);
            EXPECT_EQ(strip_outcome_text(op), c.strip_en);
        }
        ScopedLanguage french(false);
        EXPECT_EQ(panel_outcome_text(op, f), c.panel_fr);
        EXPECT_EQ(strip_outcome_text(op), c.strip_fr);
    }
    // The lone byte E9 is not valid UTF-8, so the line shows U+FFFD in its place, encoded as EF BF
    // BD.
    EXPECT_EQ(error_line({"/a/caf\xE9", "denied"}), "/a/caf\xEF\xBF\xBD : denied");
}

}  // namespace
}  // namespace quennel
