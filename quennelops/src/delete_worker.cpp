/*
 * Deletes a job's paths one after another, through the recycle bin or permanently, and reports
 * each step as an event. A path the bin refuses stops the loop until a command answers for it, and
 * that answer can also settle how later paths are treated. Successful recycles are collected along
 * the way and matched against the bin's listing before the closing Finished or Canceled event, so
 * that event comes last.
 */
#include "quennelops/delete_worker.h"

#include <exception>
#include <string>

#include "quennelops/operation_control.h"
#include "quennelops/permanent_removal.h"
#include "quennelops/ui_language.h"

namespace quennelops {

namespace {

class DeleteRun {
public:
    // Members are initialized in declaration order, so job_ must stay declared before bin_: bin_
    // is chosen from job_, as the parameter has already been moved from.
    explicit DeleteRun(DeleteJob job) : job_(std::move(job)), bin_(job_.bin ? *job_.bin : system_recycle_bin()) {}

    void run() {
        const std::uint64_t total = job_.paths.size();
        send(OpEvent::Totals{total, 0});
        for (const quennel::LocalPath& item : job_.paths) {
            const PathString& path = item.str();
            // Checked before each path, so a cancel met here leaves this path and those after it
            // untouched.
            if (check_operation_control(job_.commands)) return cancel();
            if (job_.permanent || delete_rest_permanently_) {
                remove(path);
                continue;
            }
            quennel::Result<RecycleBinItem> sent = bin_.send(path);
            if (sent) {
                recycled_.push_back(RecycledItem{path, std::move(*sent)});
                progress(path);
                continue;
            }
            // After a skip-all answer a refused path sends no event and counts neither as done nor
            // as an error.
            if (skip_all_failures_) continue;
            send(OpEvent::RecycleFailed{path, sent.error()});
            if (!answer_failure(path)) return cancel();
        }
        report_recycled();
        send(OpEvent::Finished{done_, errors_});
    }

    // The last word of a worker that met an unexpected failure.
    void abort_with(const std::string& what) {
        ++errors_;
        send(OpEvent::Error{PathString(), std::string(tr("Erreur interne : ", "Internal error: ")) + what});
        report_recycled();
        send(OpEvent::Finished{done_, errors_});
    }

private:
    void send(OpEvent event) { job_.events.send(std::move(event)); }

    void progress(const PathString& path) {
        // Only removed or recycled paths count: of 3 paths with one skipped, the last progress is
        // 2 of 3 and the run finishes with 2 done, 0 errors.
        ++done_;
        send(OpEvent::Progress{path, done_, job_.paths.size(), 0, 0});
    }

    void remove(const PathString& path) {
        if (std::optional<std::string> error = remove_permanently(path)) {
            ++errors_;
            send(OpEvent::Error{path, std::move(*error)});
            return;
        }
        progress(path);
    }

    // Waits for the answer to a refused path; false when the operation is to end as canceled.
    bool answer_failure(const PathString& path) {
        for (;;) {
            std::optional<OpCommand> command = job_.commands.recv();
            // A receive that yields no command ends the operation like a cancel, since no answer
            // can be had.
            if (!command || command->is<OpCommand::Cancel>()) return false;
            const auto* answer = command->get_if<OpCommand::RecycleChoice>();
            if (answer == nullptr) continue;  // Pause, Resume and conflict answers wait with the question
            switch (answer->choice) {
                case static_cast<std::uint8_t>(RecycleChoice::DeletePermanentlyAll):
                    // Set before falling through, so this path is removed now and run() no longer
                    // tries the bin for the rest.
                    delete_rest_permanently_ = true;
                    [[fallthrough]];
                case static_cast<std::uint8_t>(RecycleChoice::DeletePermanently):
                    remove(path);
                    return true;
                case static_cast<std::uint8_t>(RecycleChoice::SkipAll):
                    skip_all_failures_ = true;
                    return true;
                case static_cast<std::uint8_t>(RecycleChoice::Skip):
                    return true;
                // An unknown choice value cancels rather than deleting anything.
                default:
                    return false;
            }
        }
    }

    // Where the recycled paths lie, so that the deletion can be undone; also before Canceled, since
    // the paths recycled until then stay in the Recycle Bin.
    void report_recycled() {
        if (recycled_.empty()) return;
        quennel::Result<std::vector<RecycleBinItem>> listed = bin_.list();
        if (listed) send(OpEvent::Recycled{find_recycled_items(recycled_, *listed)});
        // Cleared even when the listing failed, so a later call, as from abort_with, does not
        // report the same paths twice.
        recycled_.clear();
    }

    void cancel() {
        report_recycled();
        send(OpEvent::Canceled{});
    }

    DeleteJob job_;
    const RecycleBinCalls& bin_;
    std::uint64_t done_ = 0;
    std::uint64_t errors_ = 0;
    bool skip_all_failures_ = false;
    bool delete_rest_permanently_ = false;
    std::vector<RecycledItem> recycled_;
};

}  // namespace

void delete_worker(DeleteJob job) {
    DeleteRun run(std::move(job));
    run_to_an_end(run);
}

}  // namespace quennelops
