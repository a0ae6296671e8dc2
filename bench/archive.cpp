// The archive code as small tools for the benchmarks:
//   bench_archive extract ARCHIVE FOLDER   extracts the whole archive into the folder (made first)
//   bench_archive list ARCHIVE             reads the index and prints how many entries it has
//   bench_archive zip ZIP SOURCE...        writes the sources into a new ZIP file
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "archive/archive_reader.h"
#include "archive/extract_items.h"
#include "archive/zip_writer.h"
#include "core/task_service.h"
#include "fs/archive_transfer_jobs.h"
#include "fs/zip_creation.h"
#include "ops/archive_operations.h"

namespace {

using namespace quennel;

LocalPath path_of(const char* text) {
    std::optional<LocalPath> path = LocalPath::from_text(text);
    if (!path) {
        std::fprintf(stderr, "not an absolute path: %s\n", text);
        std::exit(2);
    }
    return *path;
}

// Drains the run's events; 1 when it reported an error.
int wait_for(quennelops::OperationHandle handle) {
    int status = 0;
    while (std::optional<quennelops::OpEvent> event = handle.events.recv()) {
        if (const auto* error = event->get_if<quennelops::OpEvent::Error>()) {
            std::fprintf(stderr, "%s: %s\n", error->path.c_str(), error->message.c_str());
            status = 1;
        }
    }
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    const std::string mode = argv[1];
    ::setenv("TZ", ":/etc/localtime", 0);  // as the program does at its start
    TaskService tasks;
    if (mode == "extract" && argc == 4) {
        ::mkdir(argv[3], 0777);
        return wait_for(launch_extract_archive(tasks, path_of(argv[2]), path_of(argv[3]))());
    }
    if (mode == "list" && argc == 3) {
        Result<std::vector<ArchiveEntry>> index = read_archive_index(path_of(argv[2]), TaskContext::outside_services());
        if (!index) {
            std::fprintf(stderr, "%s\n", index.error().c_str());
            return 1;
        }
        std::printf("%zu\n", index->size());
        return 0;
    }
    if (mode == "zip" && argc >= 4) {
        std::vector<LocalPath> sources;
        for (int i = 3; i < argc; ++i) sources.push_back(path_of(argv[i]));
        return wait_for(launch_create_zip(tasks, std::move(sources), path_of(argv[2]))());
    }
    return 2;
}
