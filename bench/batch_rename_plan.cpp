// What the durable plan costs a batch rename of 20,000 files: the same batch (every name given a
// suffix, then taken back) applied with its plan file written and flushed, and without one,
// alternately, each after a sync of what the previous one left. Prints the medians and, last, "batch_rename_plan: ratio R (target ≤ 1.05)", R
// being the median with the plan over the median without.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/batch_rename_apply.h"

namespace {

using namespace quennel;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr std::size_t file_count = 20'000;
constexpr int runs = 8;

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    // The folder of the files: the first argument (a folder on the disk to measure), else /tmp.
    const fs::path base = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path();
    std::string pattern = (base / "quennel-bench-plan-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) return 1;
    const fs::path dir = pattern;
    const PathString plans = (dir / "plans").string();
    const fs::path files = dir / "files";
    fs::create_directory(files);
    std::vector<std::string> names;
    for (std::size_t i = 0; i < file_count; ++i) {
        char name[40];
        std::snprintf(name, sizeof name, "IMG_%05zu_holiday.jpg", i);
        names.emplace_back(name);
        const int fd = ::open((files / name).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        if (fd < 0) return 1;
        ::close(fd);
    }
    auto batch = [&](bool forth) {
        std::vector<std::pair<LocalPath, std::string>> renames;
        renames.reserve(names.size());
        for (const std::string& name : names) {
            const std::string from = forth ? name : name + ".old";
            renames.emplace_back(*LocalPath::from_text((files / from).string()), forth ? name + ".old" : name);
        }
        return renames;
    };
    const auto forth = batch(true), back = batch(false);
    bool at_old = false;
    auto timed = [&](bool with_plan) {
        // The previous batch's renames reach the disk first, so that the plan's flush pays for the
        // plan alone.
        ::sync();
        const auto start = Clock::now();
        const BatchRenameOutcome outcome = apply_batch_renames(at_old ? back : forth, with_plan ? std::optional(plans) : std::nullopt);
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        at_old = !at_old;
        if (!outcome.errors.empty() || outcome.done.size() != file_count) std::fprintf(stderr, "batch failed\n");
        return ms;
    };
    timed(true);
    timed(false);
    std::vector<double> with_plan, without;
    // Each batch turns the names one way, the next turns them back: the two take turns at going
    // first, so that each is timed as often in either direction.
    for (int i = 0; i < runs; ++i) {
        if (i % 2 == 0) {
            with_plan.push_back(timed(true));
            without.push_back(timed(false));
        } else {
            without.push_back(timed(false));
            with_plan.push_back(timed(true));
        }
    }
    fs::remove_all(dir);
    const double w = median(with_plan), wo = median(without);
    std::printf("with the plan median %.1f ms, without %.1f ms (%zu files)\n", w, wo, file_count);
    std::printf("batch_rename_plan: ratio %.3f (target ≤ 1.05)\n", w / wo);
    return 0;
}
