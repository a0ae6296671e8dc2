/*
 * Restores a list of recycled items one after the other and reports totals, progress, errors and
 * the end as events. Cancellation is looked at between items, so an item is never left halfway by
 * it. A failed item is counted and the rest go on. An item that comes back under another path than
 * the deleted one is then moved there if nothing is in the way.
 */
#include "quennelops/restore_worker.h"
#include "core/path_text.h"

#include <sys/stat.h>

#include <exception>
#include <string>

#include "platform/local_files.h"
#include "quennelops/operation_control.h"
#include "quennelops/recycle_bin.h"
#include "quennelops/ui_language.h"

namespace quennelops {

namespace {


// The path without repeated or trailing separators, for comparing two spellings.
PathString normalized(const PathString& path) {
    // "/a//b/" becomes "/a/b", and a lone "/" stays. Links and ".." are not resolved.
    PathString out;
    for (const char c : path) {
        if (c == '/' && !out.empty() && out.back() == '/') continue;
        out.push_back(c);
    }
    while (out.size() > 1 && out.back() == '/') out.pop_back();
    return out;
}

bool exists(const PathString& path) {
    struct stat st;
    // A link counts as existing even when its target does not.
    return ::lstat(path.c_str(), &st) == 0;
}

class RestoreRun {
public:
    explicit RestoreRun(RestoreJob job) : job_(std::move(job)) {}

    void run() {
        const std::uint64_t total = job_.items.size();
        send(OpEvent::Totals{total, 0});
        for (const RecycledItem& item : job_.items) {
            if (check_operation_control(job_.commands)) {
                // Canceled takes the place of Finished; what was restored so far stays restored.
                send(OpEvent::Canceled{});
                return;
            }
            const PathString target = quennel::join_path(item.bin_item.displaced_from, item.bin_item.display_name);
            if (std::optional<std::string> error = restore_from_recycle_bin(item.bin_item)) {
                ++errors_;
                send(OpEvent::Error{item.deleted_path, std::move(*error)});
                continue;
            }
            // Back under another spelling than the deleted path: move it to the deleted path when
            // that is free (never over anything there); a failure leaves it where it came back.
            if (normalized(target) != normalized(item.deleted_path) && exists(target) && !exists(item.deleted_path)) {
                // The result is not looked at: the item is out of the bin either way and counts as
                // done. The call itself refuses a name taken since the check above.
                quennel::rename_no_replace(target.c_str(), item.deleted_path.c_str());
            }
            ++done_;
            send(OpEvent::Progress{item.deleted_path, done_, total, 0, 0});
        }
        send(OpEvent::Finished{done_, errors_});
    }

    void abort_with(const std::string& what) {
        // Counts the failure that broke the run as one more error on top of those of the items;
        // the error has no path, as it belongs to no single item.
        ++errors_;
        send(OpEvent::Error{PathString(), std::string(tr("Erreur interne : ", "Internal error: ")) + what});
        send(OpEvent::Finished{done_, errors_});
    }

private:
    void send(OpEvent event) { job_.events.send(std::move(event)); }

    RestoreJob job_;
    // Members and not locals of run, so that abort_with can still report what was done before the
    // failure.
    std::uint64_t done_ = 0;
    std::uint64_t errors_ = 0;
};

}  // namespace

void restore_worker(RestoreJob job) {
    RestoreRun run(std::move(job));
    run_to_an_end(run);
}

}  // namespace quennelops
