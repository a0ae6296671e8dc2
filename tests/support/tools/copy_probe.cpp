// Runs the copy-move worker in a process of its own, for the tests that need another user than
// the test's (an unreadable folder) or a copy that is killed.
//   copy_probe [--move] [--verify] [--stall-at-write N] [--records FOLDER] DESTINATION SOURCE...
// Prints one line per event ("Totals 2 10", "Progress <path> 1/2", "Conflict <path>",
// "Error <path>: <message>", "Finished 2 0", "Canceled"), answers every conflict with Skip, and
// exits 0 after Finished. With --stall-at-write the N-th data write of the copy prints "stalled"
// and waits for ever, so that the test can kill the process in the middle of a copy. With --records
// the copy records its temporaries in that folder.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/text.h"
#include "quennelops/copy_move_worker.h"
#include "quennelops/copy_temporaries.h"
#include "quennelops/ui_language.h"

namespace {

using quennelops::OpEvent;

std::string line_of(const OpEvent& event) {
    if (const auto* e = event.get_if<OpEvent::Totals>()) return "Totals " + std::to_string(e->files) + " " + std::to_string(e->bytes);
    if (const auto* e = event.get_if<OpEvent::Progress>()) {
        return "Progress " + e->current + " " + std::to_string(e->done_files) + "/" + std::to_string(e->total_files);
    }
    if (const auto* e = event.get_if<OpEvent::Conflict>()) return "Conflict " + e->path;
    if (const auto* e = event.get_if<OpEvent::Error>()) return "Error " + e->path + ": " + e->message;
    if (const auto* e = event.get_if<OpEvent::Finished>()) return "Finished " + std::to_string(e->done) + " " + std::to_string(e->errors);
    if (event.get_if<OpEvent::Canceled>()) return "Canceled";
    return "Other";
}

void stall() {
    std::fputs("stalled\n", stdout);
    std::fflush(stdout);
    for (;;) ::pause();
}

}  // namespace

int main(int argc, char** argv) {
    bool is_move = false;
    bool verify = false;
    int stall_at = 0;
    int i = 1;
    for (; i < argc && std::strncmp(argv[i], "--", 2) == 0; ++i) {
        if (std::strcmp(argv[i], "--move") == 0) {
            is_move = true;
        } else if (std::strcmp(argv[i], "--verify") == 0) {
            verify = true;
        } else if (std::strcmp(argv[i], "--stall-at-write") == 0 && i + 1 < argc) {
            stall_at = std::atoi(argv[++i]);
        } else if (std::strcmp(argv[i], "--records") == 0 && i + 1 < argc) {
            quennelops::set_copy_temporary_records(std::string(argv[++i]));
        } else {
            return 2;
        }
    }
    if (argc - i < 2) return 2;
    std::optional<quennel::LocalPath> destination = quennel::LocalPath::from_text(argv[i++]);
    std::vector<quennel::LocalPath> sources;
    for (; i < argc; ++i) {
        std::optional<quennel::LocalPath> source = quennel::LocalPath::from_text(argv[i]);
        if (!source) return 2;
        sources.push_back(std::move(*source));
    }
    if (!destination) return 2;
    quennel::set_ui_language_flag(1);
    quennelops::set_ui_language_flag(1);

    quennelops::FileSystemCalls calls = quennelops::real_file_system_calls();
    int writes = 0;
    if (stall_at > 0) {
        auto real_write = calls.write;
        auto real_range = calls.copy_file_range;
        calls.write = [&writes, stall_at, real_write](int fd, const void* data, std::size_t size) {
            if (++writes == stall_at) stall();
            return real_write(fd, data, size);
        };
        calls.copy_file_range = [&writes, stall_at, real_range](int in, off_t* in_offset, int out, off_t* out_offset, std::size_t size) {
            if (++writes == stall_at) stall();
            return real_range(in, in_offset, out, out_offset, size);
        };
    }
    auto events = quennel::make_channel<OpEvent>();
    auto answers = quennel::make_channel<quennelops::OpAnswer>();
    quennelops::CopyMoveJob job{
        std::move(events.sender), std::move(answers.receiver), std::move(sources), std::move(*destination), is_move, verify, &calls};
    // A run of its own outside any service: the context is the synchronous caller's.
    std::thread worker(quennelops::copy_move_worker, std::move(job), quennel::TaskContext::outside_services());
    int status = 1;
    while (std::optional<OpEvent> event = events.receiver.recv()) {
        std::printf("%s\n", line_of(*event).c_str());
        std::fflush(stdout);
        if (event->get_if<OpEvent::Conflict>()) answers.sender.send(quennelops::OpAnswer::Skip{});
        if (event->get_if<OpEvent::Finished>()) status = 0;
    }
    worker.join();
    return status;
}
