// The batch-rename plan file left by a batch that did not end, read at the next start: any bytes
// give no plan or one whose every item is a plain name in an absolute folder, with a temporary
// name of the batch's own; such a plan written again reads back the same.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "fs/location_path.h"
#include "tools/batch_rename_apply.h"

namespace {

using namespace quennel;

// A private folder for the plans written again, made once in the working folder and removed at
// exit (a plain array: no destructor runs before the clean-up).
char scratch[] = "fuzz_batch_rename_plan.XXXXXX";
char scratch_plan[sizeof scratch + 5];

const char* plan_copy() {
    static const bool made = [] {
        if (::mkdtemp(scratch) == nullptr) std::abort();
        std::memcpy(scratch_plan, scratch, sizeof scratch - 1);
        std::memcpy(scratch_plan + sizeof scratch - 1, "/plan", 6);
        std::atexit([] {
            ::unlink(scratch_plan);
            ::rmdir(scratch);
        });
        return true;
    }();
    (void)made;
    return scratch_plan;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The input as the file, read through its descriptor's path: no file written per input.
    const int fd = ::memfd_create("batch_rename_plan", MFD_CLOEXEC);
    if (fd < 0) std::abort();
    if (::write(fd, data, size) != static_cast<ssize_t>(size)) std::abort();
    const std::optional<BatchRenamePlan> plan = read_batch_rename_plan("/proc/self/fd/" + std::to_string(fd));
    ::close(fd);
    if (!plan) return 0;
    for (const BatchRenamePlanItem& item : plan->items) {
        if (!is_absolute_path(item.folder) || !is_plain_name(item.old_name) || !is_plain_name(item.new_name) || !is_plain_name(item.temporary) ||
            !item.temporary.starts_with(".quennel_tmp_")) {
            std::abort();
        }
    }
    const std::string file = plan_copy();
    if (!write_batch_rename_plan(file, *plan)) std::abort();
    const std::optional<BatchRenamePlan> again = read_batch_rename_plan(file);
    if (!again || *again != *plan) std::abort();
    return 0;
}
