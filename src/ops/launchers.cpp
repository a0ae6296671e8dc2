#include "ops/launchers.h"

#include "quennelops/copy_move_worker.h"

namespace quennel {

Launcher launch_copy_move_job(std::vector<PathString> sources, PathString destination, bool is_move, bool verify) {
    return Launcher([sources = std::move(sources), destination = std::move(destination), is_move, verify]() mutable {
        return quennelops::spawn_copy_move(is_move, std::move(sources), std::move(destination), verify);
    });
}

Launcher launch_move_back_job(std::vector<PathString> sources, PathString destination) {
    return launch_copy_move_job(std::move(sources), std::move(destination), true, false);
}

}  // namespace quennel
