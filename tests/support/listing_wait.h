// Tabs list their folders in the background (pane/listing.h). These wait for the listings asked
// for and take them in, as the logic pass does when they come, so that a test can look at the
// entries right after a load.
#pragma once

#include "core/task_service.h"
#include "pane/tab.h"

namespace quennel {
struct App;
}

namespace quennel::test {

// Until the tab has no listing in progress: the one asked for is started and its result, waited for,
// taken in. A test failure when none comes within 10 s. The tasks run on `tasks`, or on a service of
// the test program's own.
void finish_listing(Tab& tab);
void finish_listing(Tab& tab, TaskService& tasks);
void finish_listings(Pane& pane);
// Every tab of both panes, on the App's service.
void finish_listings(App& app);
// Until the local new folders, new files and renames on their way are done and taken in.
void finish_name_changes(App& app);

}  // namespace quennel::test
