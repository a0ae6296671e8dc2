// Uploads and downloads through the operations queue, as F5 queues them: the queue's scheduler
// starts the job, its worker runs on the task service with its own connection, and the queue's
// share of each frame takes in its events until it ends. The password comes from
// QUENNEL_BENCH_PASSWORD, never the command line; an SFTP server's key must already be known.
//
//   bench_remote_queue ftp|sftp|webdav HOST PORT USER upload LOCAL_ITEM REMOTE_FOLDER
//   bench_remote_queue ftp|sftp|webdav HOST PORT USER download REMOTE_FOLDER LOCAL_FOLDER
//   bench_remote_queue ftp|sftp|webdav HOST PORT USER download-file REMOTE_FILE LOCAL_FOLDER
// (WebDAV over plain http.)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "core/task_service.h"
#include "ops/operation_workers.h"
#include "ops/remote_operations.h"

int main(int argc, char** argv) {
    using namespace quennel;
    if (argc != 8) {
        std::fprintf(stderr, "usage: %s ftp|sftp|webdav HOST PORT USER upload|download|download-file SOURCE DESTINATION\n", argv[0]);
        return 2;
    }
    const char* password = std::getenv("QUENNEL_BENCH_PASSWORD");
    ConnectionParams params;
    params.protocol = std::strcmp(argv[1], "ftp") == 0 ? Protocol::Ftp : std::strcmp(argv[1], "webdav") == 0 ? Protocol::WebDav : Protocol::Sftp;
    params.insecure_http = params.protocol == Protocol::WebDav;
    params.host = argv[2];
    params.port = static_cast<std::uint16_t>(std::stoul(argv[3]));
    params.username = argv[4];
    params.password = password ? password : "";
    params.root_path = "/";
    const std::string op = argv[5];

    TaskService tasks;
    OperationQueue queue;
    std::uint64_t id = 0;
    if (op == "upload") {
        std::optional<LocalPath> source = LocalPath::from_text(argv[6]);
        if (!source) return 2;
        id = queue_upload(queue, tasks, params, {*source}, argv[7]);
    } else {
        std::optional<LocalPath> destination = LocalPath::from_text(argv[7]);
        if (!destination) return 2;
        std::string remote = argv[6];
        const std::string name = remote.substr(remote.rfind('/') + 1);
        id = queue_download(queue, tasks, params, {DownloadSource{remote, name, 0, op == "download"}}, *destination, false);
    }
    for (;;) {
        run_operations_frame(queue, OperationClock::now());
        const Operation* found = nullptr;
        for (const Operation& o : queue.operations) {
            if (o.id == id) found = &o;
        }
        if (found == nullptr) return 1;
        if (found->finished) {
            for (const auto& [path, message] : found->errors) std::fprintf(stderr, "%s: %s\n", path.c_str(), message.c_str());
            return found->errors.empty() && !found->canceled ? 0 : 1;
        }
        // A window's frame rate while work runs in the background.
        std::this_thread::sleep_for(std::chrono::milliseconds(16));
    }
}
