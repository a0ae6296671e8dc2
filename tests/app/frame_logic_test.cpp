#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "app/app_fixture.h"
#include "app/frame_logic.h"
#include "app/scoped_language.h"
#include "core/text.h"
#include "journal/journal.h"
#include "ops/operation_queue.h"
#include "support/listing_wait.h"

namespace quennel::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A move's record is given one placed item per source.
FinishedJournalRecord finished(JournalRecord record, std::uint64_t done, bool success, std::size_t recycled = 0) {
    std::vector<RecycledItem> items(recycled);
    std::vector<std::pair<PathString, PathString>> placed;
    if (const auto* move = std::get_if<JournalRecord::Move>(&record.value)) {
        for (const PathString& source : move->sources) placed.emplace_back(source, move->destination + "/placed");
    }
    return FinishedJournalRecord{std::move(record), done, success, std::move(items), std::move(placed)};
}

TEST(JournalEntries, LabelKindAndStatusByRecord) {
    struct Case {
        FinishedJournalRecord record;
        const char* english;
        const char* french;
        JournalStatus status;
        std::size_t kind;  // index in JournalKind::Value
    };
    const std::size_t move = 4, copy = 5, recycle = 6, permanent = 7;
    Case cases[] = {
        // A copy is never undone, errors or not.
        {finished(JournalRecord::Copy{{"/a/x"}, "/b"}, 3, false), "Copy \u00B7 3 element(s)", "Copier \u00B7 3 element(s)",
         JournalStatus::NothingToUndo, copy},
        {finished(JournalRecord::Copy{{"/a/x"}, "/b"}, 0, true), "Copy \u00B7 0 element(s)", "Copier \u00B7 0 element(s)",
         JournalStatus::NothingToUndo, copy},
        {finished(JournalRecord::Move{{"/a/x", "/a/y"}, "/b"}, 2, true), "Move \u00B7 2 element(s)", "Deplacer \u00B7 2 element(s)",
         JournalStatus::Ok, move},
        {finished(JournalRecord::Move{{"/a/x"}, "/b"}, 1, false), "Move \u00B7 1 element(s)", "Deplacer \u00B7 1 element(s)",
         JournalStatus::ErrorsOccurred, move},
        // Every item skipped: nothing was moved, nothing is to move back.
        {FinishedJournalRecord{JournalRecord::Move{{"/a/x"}, "/b"}, 0, true, {}, {}}, "Move \u00B7 0 element(s)", "Deplacer \u00B7 0 element(s)",
         JournalStatus::NothingToUndo, move},
        {finished(JournalRecord::Delete{true, {"/a/x"}}, 1, true, 1), "Permanent deletion \u00B7 1 element(s)",
         "Suppression definitive \u00B7 1 element(s)", JournalStatus::Irreversible, permanent},
        {finished(JournalRecord::Delete{false, {"/a/x"}}, 1, true, 1), "Recycle Bin \u00B7 1 element(s)", "Corbeille \u00B7 1 element(s)",
         JournalStatus::Ok, recycle},
        // Nothing reported as recycled: nothing to restore, even without errors.
        {finished(JournalRecord::Delete{false, {"/a/x"}}, 1, true, 0), "Recycle Bin \u00B7 1 element(s)", "Corbeille \u00B7 1 element(s)",
         JournalStatus::ErrorsOccurred, recycle},
        {finished(JournalRecord::Delete{false, {"/a/x"}}, 1, false, 1), "Recycle Bin \u00B7 1 element(s)", "Corbeille \u00B7 1 element(s)",
         JournalStatus::ErrorsOccurred, recycle},
    };
    const auto moment = std::chrono::steady_clock::now();
    for (bool english : {true, false}) {
        ScopedLanguage language(english);
        for (const Case& c : cases) {
            const JournalEntry entry = journal_entry_for(c.record, 7, moment);
            EXPECT_EQ(entry.label, english ? c.english : c.french);
            EXPECT_EQ(entry.status, c.status) << c.english;
            EXPECT_EQ(entry.kind.value.index(), c.kind) << c.english;
            EXPECT_EQ(entry.id, 7u);
            EXPECT_FALSE(entry.undone);
            EXPECT_EQ(entry.moment, moment);
        }
    }
    // The kinds carry what their undo needs.
    const JournalEntry move_entry = journal_entry_for(finished(JournalRecord::Move{{"/a/x", "/a/y"}, "/b"}, 2, true), 1, moment);
    const auto& move_kind = std::get<JournalKind::Move>(move_entry.kind.value);
    EXPECT_EQ(move_kind.sources, (std::vector<PathString>{"/a/x", "/a/y"}));
    EXPECT_EQ(move_kind.destination, "/b");
    const JournalEntry recycle_entry = journal_entry_for(finished(JournalRecord::Delete{false, {"/a/x"}}, 1, true, 2), 1, moment);
    EXPECT_EQ(std::get<JournalKind::Recycle>(recycle_entry.kind.value).items.size(), 2u);
}

TEST(JournalEntries, DetailTexts) {
    ScopedLanguage english(true);
    EXPECT_EQ(journal_label_items(std::vector<PathString>{"/a/x"}, "/b"), "/a/x \u2192 /b");
    EXPECT_EQ(journal_label_items(std::vector<PathString>{"/a/x", "/a/y", "/a/z"}, "/b"), "/a/x \u2192 /b (+2 more)");
    EXPECT_EQ(journal_label_parent_folder(std::vector<PathString>{"/a/x", "/a//y/"}), "/a");
    EXPECT_EQ(journal_label_parent_folder(std::vector<PathString>{"/a/x", "/c/y"}), "multiple folders");
    EXPECT_EQ(journal_label_parent_folder(std::vector<PathString>{"/"}), "");
    {
        ScopedLanguage french(false);
        EXPECT_EQ(journal_label_items(std::vector<PathString>{"/a/x", "/a/y"}, "/b"), "/a/x \u2192 /b (+1 autres)");
        EXPECT_EQ(journal_label_parent_folder(std::vector<PathString>{"/a/x", "/c/y"}), "plusieurs dossiers");
    }
    // Invalid UTF-8 is shown, not passed through.
    EXPECT_EQ(journal_label_items(std::vector<PathString>{"/a/caf\xE9"}, "/b"), "/a/caf\xEF\xBF\xBD \u2192 /b");
}

// Workers played by the test: it keeps each worker's event sender.
struct Workers {
    std::map<std::string, Sender<OpEvent>> events;
    Launcher launcher(const std::string& name) {
        return Launcher([this, name] {
            auto e = make_channel<OpEvent>();
            auto c = make_channel<OpAnswer>();
            events.emplace(name, std::move(e.sender));
            keep.push_back(std::move(c.receiver));
            return OperationHandle{std::move(e.receiver), std::move(c.sender), name};
        });
    }
    std::vector<Receiver<OpAnswer>> keep;
};

class FrameLogic : public AppFixture {
protected:
    std::uint64_t add(App& a, const std::string& name, std::string disk, std::optional<JournalRecord> record) {
        return enqueue_operation(a.operations, OperationKind::Copy, name, {std::move(disk)}, std::move(record), workers.launcher(name));
    }
    void logic(App& a) { run_frame_logic(a, ui_); }
    Workers workers;
};

TEST_F(FrameLogic, OperationsThatEndGiveJournalEntriesStartTheNextAndReloadEveryTab) {
    ScopedLanguage english(true);
    App& a = start(base_config());
    a.left_pane.tabs.push_back(new_tab(home_, false));
    test::finish_listings(a.left_pane);
    add(a, "A", "/c", JournalRecord::Copy{{"/c/a"}, "/d"});
    add(a, "B", "/d", JournalRecord::Move{{"/d/b"}, "/c"});
    add(a, "C", "/c", JournalRecord::Copy{{"/c/x"}, "/e"});  // waits for A's disk
    add(a, "D", "/e", JournalRecord::Copy{{"/e/y"}, "/f"});
    ASSERT_TRUE(workers.events.count("A") && workers.events.count("B") && workers.events.count("D"));
    EXPECT_FALSE(workers.events.count("C"));

    // A file that appears before the operations end is listed by the reload they start.
    write_file(dir_ / "home/new.txt", "n");
    // Sizes measured before: those of the folders the operations changed are forgotten.
    for (const char* folder : {"/", "/d", "/d/sub", "/c", "/c/a", "/f", "/x"}) a.folder_sizes.sizes[folder] = 5;
    workers.events.at("A").send(OpEvent::Finished{1, 0});
    workers.events.at("B").send(OpEvent::Error{"/d/b", "denied"});
    workers.events.at("B").send(OpEvent::Finished{0, 1});
    workers.events.at("D").send(OpEvent::Canceled{});
    logic(a);

    // Two entries in queue order with consecutive ids; the canceled one leaves none.
    ASSERT_EQ(a.journal.size(), 2u);
    EXPECT_EQ(a.journal[0].label, "Copy \u00B7 1 element(s)");
    EXPECT_EQ(a.journal[0].id, 1u);
    EXPECT_EQ(a.journal[1].label, "Move \u00B7 0 element(s)");
    EXPECT_EQ(a.journal[1].id, 2u);
    EXPECT_EQ(a.journal[1].status, JournalStatus::ErrorsOccurred);
    EXPECT_EQ(a.next_journal_id, 3u);
    // A's disk is free: C starts in the same frame.
    EXPECT_TRUE(workers.events.count("C"));
    const auto listed = [](const Tab& tab) {
        return std::any_of(tab.entries.begin(), tab.entries.end(), [](const FileEntry& e) { return e.name == "new.txt"; });
    };
    finish_listings();
    for (const Tab& tab : a.left_pane.tabs) EXPECT_TRUE(listed(tab));
    for (const Tab& tab : a.right_pane.tabs) EXPECT_TRUE(listed(tab));
    // A copied /c/a into /d, B moved /d/b into /c, D (canceled) may have copied /e/y into /f: the
    // folders holding the items made or removed and the folders below them are forgotten; the
    // source of the copy, /d/sub and /x keep their sizes.
    std::vector<PathString> kept;
    for (const auto& [folder, size] : a.folder_sizes.sizes) kept.push_back(folder);
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(kept, (std::vector<PathString>{"/c/a", "/d/sub", "/x"}));

    // A frame in which nothing ends reloads nothing.
    write_file(dir_ / "home/later.txt", "l");
    logic(a);
    finish_listings();
    EXPECT_FALSE(std::any_of(a.left_pane.tabs[1].entries.begin(), a.left_pane.tabs[1].entries.end(),
                             [](const FileEntry& e) { return e.name == "later.txt"; }));
}

TEST_F(FrameLogic, EndedOperationsLeaveThirtySecondsAfterTheirEndWithARepaintTimedForIt) {
    App& a = start(base_config());
    add(a, "A", "/c", std::nullopt);
    add(a, "B", "/d", std::nullopt);
    a.folder_sizes.sizes["/y"] = 5;
    workers.events.at("A").send(OpEvent::Finished{1, 0});
    workers.events.at("B").send(OpEvent::Finished{1, 0});
    logic(a);
    ASSERT_EQ(a.operations.operations.size(), 2u);
    EXPECT_TRUE(a.journal.empty());             // no journal record, no entry
    EXPECT_TRUE(a.folder_sizes.sizes.empty());  // nothing tells what they changed: every size is in doubt

    const auto now = OperationClock::now();
    a.operations.operations[0].finished_at = now - 29900ms;
    a.operations.operations[1].finished_at = now - 10s;
    ui_.repaint_requests = 0;
    ui_.repaint_after_requests.clear();
    logic(a);
    ASSERT_EQ(a.operations.operations.size(), 2u);
    // Nothing runs: no continuous repaints, one timed for the first removal (about 0.1 s).
    EXPECT_EQ(ui_.repaint_requests, 0);
    ASSERT_EQ(ui_.repaint_after_requests.size(), 1u);
    EXPECT_GT(ui_.repaint_after_requests[0], 50ms);
    EXPECT_LE(ui_.repaint_after_requests[0], 100ms);

    a.operations.operations[0].finished_at = now - 30s;
    logic(a);
    ASSERT_EQ(a.operations.operations.size(), 1u);
    EXPECT_EQ(a.operations.operations[0].label, "B");
    a.operations.operations[0].finished_at = now - 31s;
    ui_.repaint_after_requests.clear();
    logic(a);
    EXPECT_TRUE(a.operations.operations.empty());
    EXPECT_TRUE(ui_.repaint_after_requests.empty());
}

TEST_F(FrameLogic, RepaintsOnlyWhileOperationsArePendingSlowerWhenTheWindowIsHidden) {
    App& a = start(base_config());
    const auto counts = [&] {
        const std::pair<int, std::size_t> c{ui_.repaint_requests, ui_.repaint_after_requests.size()};
        ui_.repaint_requests = 0;
        ui_.repaint_after_requests.clear();
        return c;
    };
    counts();
    // An empty queue asks for nothing.
    logic(a);
    logic(a);
    EXPECT_EQ(counts(), (std::pair<int, std::size_t>{0, 0}));

    // A queue of running and waiting operations asks for a frame of progress in every frame.
    add(a, "A", "/c", std::nullopt);
    add(a, "B", "/c", std::nullopt);  // waits
    for (int i = 0; i < 3; ++i) logic(a);
    EXPECT_EQ(ui_.repaint_after_requests, (std::vector<std::chrono::milliseconds>(3, progress_repaint_interval)));
    EXPECT_EQ(counts(), (std::pair<int, std::size_t>{0, 3}));
    ui_.minimized = true;
    logic(a);
    EXPECT_EQ(ui_.repaint_requests, 0);
    ASSERT_EQ(ui_.repaint_after_requests.size(), 1u);
    EXPECT_EQ(ui_.repaint_after_requests[0], 250ms);
    counts();
    ui_.minimized = false;
    ui_.occluded = true;
    logic(a);
    EXPECT_EQ(counts(), (std::pair<int, std::size_t>{0, 1}));
    ui_.occluded = false;

    // The frame in which the last one ends still asks once for progress, besides the removal's
    // timer; then only the removal's timer.
    workers.events.at("A").send(OpEvent::Finished{1, 0});
    logic(a);  // A ends, B starts
    counts();
    workers.events.at("B").send(OpEvent::Canceled{});
    logic(a);
    const auto ending = counts();
    EXPECT_EQ(ending, (std::pair<int, std::size_t>{0, 2}));
    logic(a);
    EXPECT_EQ(counts(), (std::pair<int, std::size_t>{0, 1}));
}

TEST_F(FrameLogic, EventsBehindAConflictWaitForTheNextFrame) {
    App& a = start(base_config());
    add(a, "A", "/c", std::nullopt);
    workers.events.at("A").send(OpEvent::Conflict{"/d/name.txt"});
    workers.events.at("A").send(OpEvent::Totals{5, 50});
    logic(a);
    Operation& op = a.operations.operations[0];
    EXPECT_EQ(op.pending_conflict, std::optional<PathString>("/d/name.txt"));
    EXPECT_EQ(op.rename_text, "name.txt");
    EXPECT_EQ(op.total_files, 0u);
    logic(a);
    EXPECT_EQ(op.total_files, 5u);
}

}  // namespace
}  // namespace quennel::test
