/*
 * Runs real delete and restore jobs on a sandboxed trash and checks that a launcher picks its
 * running label when it is called, not when it is made. The items reported by the recycling job
 * are then the input of the restore, so one file makes the round trip to the trash and back. The
 * language flag is global state, flipped between steps.
 */
#include <gtest/gtest.h>

#include "core/text.h"
#include "ops/local_operations.h"
#include "quennelops/ui_language.h"
#include "support/local_paths.h"
#include "support/trash_sandbox.h"

namespace quennel {
namespace {

using test::entry_exists;
using test::read_file;
using test::write_file;

// Every event of a started operation until its worker ends.
std::vector<OpEvent> drain(OperationHandle& handle) {
    std::vector<OpEvent> events;
    while (std::optional<OpEvent> event = handle.events.recv_timeout(std::chrono::seconds(20))) events.push_back(std::move(*event));
    // recv_timeout also gives up after 20 seconds of silence, so this tells a worker that ended
    // from one that hangs.
    EXPECT_TRUE(handle.events.disconnected());
    return events;
}

TEST(TrashLaunchers, LabelsFollowTheLibraryLanguageAtStartAndWorkersRun) {
    set_ui_language_flag(1);
    test::TrashSandbox box;
    write_file(box / "a.txt", "a");
    write_file(box / "b.txt", "b");
    TaskService tasks;

    // Queued in French, started in English.
    quennelops::set_ui_language_flag(0);
    Launcher recycle = launch_delete_job(tasks, {test::local((box / "a.txt").string())}, false);
    Launcher remove = launch_delete_job(tasks, {test::local((box / "b.txt").string())}, true);
    quennelops::set_ui_language_flag(1);
    OperationHandle recycling = recycle();
    EXPECT_EQ(recycling.running_label, "Moving to Recycle Bin");
    quennelops::set_ui_language_flag(0);
    OperationHandle removing = remove();
    EXPECT_EQ(removing.running_label, "Suppression definitive");

    std::vector<RecycledItem> items;
    for (OpEvent& event : drain(recycling)) {
        if (auto* recycled = std::get_if<OpEvent::Recycled>(&event.value)) items = recycled->items;
    }
    // items[0] is read below, so an empty list must stop the test here.
    ASSERT_EQ(items.size(), 1u);
    EXPECT_TRUE(drain(removing).back().get_if<OpEvent::Finished>());
    EXPECT_FALSE(entry_exists(box / "b.txt"));
    EXPECT_TRUE(entry_exists(items[0].bin_item.parsing_name));

    OperationHandle restoring = launch_restore_job(tasks, items)();
    EXPECT_EQ(restoring.running_label, "Restauration depuis la Corbeille");
    quennelops::set_ui_language_flag(1);
    // An empty list still gives a handle with its label.
    EXPECT_EQ(launch_delete_job(tasks, {}, true)().running_label, "Permanent deletion");
    EXPECT_EQ(launch_restore_job(tasks, {})().running_label, "Restoring from Recycle Bin");
    const std::vector<OpEvent> events = drain(restoring);
    ASSERT_FALSE(events.empty());
    const auto* finished = events.back().get_if<OpEvent::Finished>();
    ASSERT_TRUE(finished);
    // Only a.txt was in the trash; b.txt was deleted for good.
    EXPECT_EQ(finished->done, 1u);
    EXPECT_EQ(read_file(box / "a.txt"), "a");
}

}  // namespace
}  // namespace quennel
