// Folder size of a tree: --generate DIR makes 10,000 folders of 10 files each (100,000 files);
// DIR prints the total size of DIR.
#include <cstdio>
#include <cstring>
#include <future>
#include <optional>

#include "core/task_service.h"
#include "generated_tree.h"
#include "pane/folder_size.h"

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--generate") == 0) return generate_tree(argv[2], 100);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIR | --generate DIR\n", argv[0]);
        return 2;
    }
    auto folder = quennel::LocalPath::from_text(argv[1]);
    if (!folder) return 2;
    // As a tab's sort by size runs it: a task of the service, its helpers the task's.
    quennel::TaskService tasks;
    std::promise<std::optional<std::uint64_t>> total;
    tasks.start({"folder size", quennel::TaskGroup{},
                 [&](quennel::TaskContext& task) { total.set_value(quennel::compute_folder_size(*folder, task)); }});
    std::printf("%llu\n", static_cast<unsigned long long>(total.get_future().get().value_or(0)));
    return 0;
}
