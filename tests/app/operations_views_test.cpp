// The operations panel and the compact list in the App's frames: rows keep their place while the
// pointer rests over the view, finished operations leave once it goes, and every error line of a job
// can be brought into view.
#include <gtest/gtest.h>

#include "app/app_fixture.h"
#include "ops/operation_workers.h"
#include "ops/ops_texts.h"

namespace quennel::test {
namespace {

using namespace std::chrono_literals;
using OperationsRows = AppFixture;

Operation running_operation(std::uint64_t id) {
    Operation op;
    op.id = id;
    op.label = "Copy to /data/" + std::to_string(id);
    op.total_files = 10;
    op.total_bytes = 1000;
    op.done_files = 3;
    op.done_bytes = 300;
    return op;
}

Operation finished_operation(std::uint64_t id, OperationClock::time_point at) {
    Operation op = running_operation(id);
    op.finished = true;
    op.finished_at = at;
    return op;
}

TEST_F(OperationsRows, NoRowMovesUnderARestingPointerAndFinishedOnesLeaveWhenItGoes) {
    struct View {
        bool panel;
        const char* window;
        std::string cancel;  // the Cancel of the operation #3
    };
    struct Size {
        float width, height;
    };
    const View views[] = {{true, "ops_queue", "$$3/##cancel"}, {false, "ops_bar", "$$3/" + ops_texts::cancel_button.str() + "##cancel"}};
    const Size sizes[] = {{1440.0f, 880.0f}, {760.0f, 480.0f}};
    App& a = start(base_config(), std::nullopt, 2);
    for (const Size& size : sizes) {
        ui_.resize(size.width, size.height);
        for (const View& view : views) {
            SCOPED_TRACE(std::string(view.window) + " at " + std::to_string(static_cast<int>(size.width)));
            const OperationClock::time_point now = OperationClock::now();
            a.operations.operations.clear();
            a.operations.operations.push_back(finished_operation(1, now - 25s));
            a.operations.operations.push_back(running_operation(2));
            a.operations.operations.push_back(running_operation(3));
            a.operations_visible = view.panel;
            ui_.mouse_move(size.width * 0.5f, 4.0f);  // on the toolbar
            frames(3);
            const std::optional<RecordedItem> before = find_item(in_window(view.window, view.cancel));
            ASSERT_TRUE(before);
            ui_.mouse_move(before->centre().x, before->centre().y);
            frames(2);

            // While it rests there, the first operation's time is up and the second one ends.
            a.operations.operations[0].finished_at = now - finished_operation_lifetime - 1s;
            a.operations.operations[1].finished = true;
            a.operations.operations[1].finished_at = now;
            frames(3);
            EXPECT_EQ(a.operations.operations.size(), 3u);
            const std::optional<RecordedItem> held = find_item(in_window(view.window, view.cancel));
            ASSERT_TRUE(held);
            EXPECT_FLOAT_EQ(held->min.x, before->min.x);
            EXPECT_FLOAT_EQ(held->min.y, before->min.y);

            // The pointer leaves: the finished operation whose time is up goes, the rest stay.
            ui_.mouse_move(size.width * 0.5f, 4.0f);
            frames(3);
            ASSERT_EQ(a.operations.operations.size(), 2u);
            EXPECT_EQ(a.operations.operations[0].id, 2u);
            EXPECT_TRUE(find_item(in_window(view.window, view.cancel)));
        }
    }
}

TEST_F(OperationsRows, EveryErrorLineOfAJobCanBeScrolledIntoView) {
    struct View {
        bool panel;
        const char* window;
    };
    const View views[] = {{false, "ops_bar"}, {true, "ops_queue"}};
    App& a = start(base_config(), std::nullopt, 2);
    for (const View& view : views) {
        SCOPED_TRACE(view.window);
        Operation op = finished_operation(1, OperationClock::now());
        op.done_files = 0;
        for (int i = 0; i < 12; ++i) op.errors.emplace_back("/data/file " + std::to_string(i), "could not be removed yet");
        a.operations.operations.clear();
        a.operations.operations.push_back(std::move(op));
        a.operations_visible = view.panel;
        frames(2);
        const auto line = [&](int i) { return find_item(in_window(view.window, "##errors/$$" + std::to_string(i) + "/##error")); };
        const auto in_view = [](const RecordedItem& item) {
            return item.min.y >= item.clip_min.y - 0.5f && item.max.y <= item.clip_max.y + 0.5f && item.min.x < item.clip_max.x;
        };
        std::optional<RecordedItem> first = line(0);
        ASSERT_TRUE(first);
        EXPECT_EQ(first->label, "/data/file 0 : could not be removed yet");
        EXPECT_TRUE(in_view(*first));
        // The wheel over the lines brings each of them into view, down to the last.
        ui_.mouse_move(first->centre().x, first->centre().y);
        frames(1);
        std::vector<bool> seen(12, false);
        for (int step = 0; step < 120 && !seen[11]; ++step) {
            for (int i = 0; i < 12; ++i) {
                if (std::optional<RecordedItem> shown = line(i); shown && in_view(*shown)) seen[i] = true;
            }
            ui_.mouse_wheel(-0.25f);
            frames(1);
        }
        for (int i = 0; i < 12; ++i) EXPECT_TRUE(seen[i]) << "line " << i;
        ui_.mouse_move(4.0f, 4.0f);
        frames(1);
    }
}

}  // namespace
}  // namespace quennel::test
