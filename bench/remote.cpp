// Remote transfers and listings through the backends, as the program runs them.
//   ftp|webdav HOST PORT USER PASSWORD download REMOTE LOCAL
//   ftp|webdav HOST PORT USER PASSWORD upload LOCAL REMOTE
//   ftp|webdav HOST PORT USER PASSWORD list REMOTE     the folder's entries, read and sorted as a tab does
//   make-files DIR N                                    DIR with N small files of varied names
#include <cstdio>
#include <cstring>
#include <random>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "fs/location.h"
#include "pane/entry_order.h"
#include "pane/listing.h"
#include "remote/connect_remote.h"

namespace {

// The index i is part of each name, so no two files of one run share a name, whatever stems and
// extensions are drawn. The first open or write that fails ends the run with 1, and the files made
// up to then stay.
int make_files(const char* dir, std::size_t n) {
    static const char* const stems[] = {"IMG_", "Report ", "photo-", "Track ", "invoice_", "notes v", "backup-", "DSC"};
    static const char* const exts[] = {".jpg", ".pdf", ".txt", ".mp3", ".docx", ".png", "", ".tar.gz"};
    // The result is not looked at, so a folder that already exists is filled as well; if it could
    // not be made, the first open below fails.
    mkdir(dir, 0755);
    std::mt19937_64 rng(42);
    for (std::size_t i = 0; i < n; ++i) {
        const std::string name =
            std::string(dir) + "/" + stems[rng() % 8] + std::to_string(i) + "_" + std::to_string(rng() % 1000) + exts[rng() % 8];
        const int fd = open(name.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        if (fd < 0) return 1;
        if (write(fd, "data", 4) != 4) return 1;
        close(fd);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace quennel;
    // Tested before the count below, which would refuse these four arguments.
    if (argc == 4 && std::strcmp(argv[1], "make-files") == 0) return make_files(argv[2], std::stoull(argv[3]));
    // The shortest form is list: the program name, five connection arguments, the operation and
    // one path make 8. Transfers take two paths, so 9.
    if (argc < 8) {
        std::fprintf(stderr, "usage: %s ftp|webdav HOST PORT USER PASSWORD download|upload|list ARGS...\n", argv[0]);
        return 2;
    }
    ConnectionParams params;
    // Every word other than ftp selects WebDAV.
    params.protocol = std::strcmp(argv[1], "ftp") == 0 ? Protocol::Ftp : Protocol::WebDav;
    params.host = argv[2];
    params.port = static_cast<std::uint16_t>(std::stoul(argv[3]));
    params.username = argv[4];
    params.password = argv[5];
    params.root_path = "/";
    params.insecure_http = true;
    const std::string op = argv[6];
    Result<std::unique_ptr<RemoteFileSystem>> connection = connect_remote(params, no_cancel);
    if (!connection) {
        std::fprintf(stderr, "%s\n", connection.error().c_str());
        return 1;
    }
    const TaskContext task = TaskContext::outside_services();
    ProgressCounter moved;
    if (op == "download" && argc == 9) {
        const TransferResult r = (*connection)->download(argv[7], *LocalPath::from_text(argv[8]), moved, task);
        if (r.outcome != TransferOutcome::Completed) std::fprintf(stderr, "%s\n", r.error.c_str());
        return r.outcome == TransferOutcome::Completed ? 0 : 1;
    }
    if (op == "upload" && argc == 9) {
        const TransferResult r = (*connection)->upload(*LocalPath::from_text(argv[7]), argv[8], moved, task);
        if (r.outcome != TransferOutcome::Completed) std::fprintf(stderr, "%s\n", r.error.c_str());
        return r.outcome == TransferOutcome::Completed ? 0 : 1;
    }
    if (op == "list" && argc == 8) {
        RemoteLocation location;
        location.params = params;
        location.root = remote_root_path(params);
        // The connection moves into the location, so *connection must not be used after this; each
        // path through this branch returns.
        location.connection = std::move(*connection);
        Location where = std::move(location);
        // A reference into where, which has to stay alive and keep holding a RemoteLocation while
        // remote is used; location itself has been moved from.
        const RemoteLocation& remote = std::get<RemoteLocation>(where);
        // The first character is dropped and the rest joined to the root: /docs/a is joined as
        // docs/a. REMOTE therefore needs its leading slash.
        const PathString tab_path = join_path(remote.root, std::string_view(argv[7]).substr(1));
        std::optional<LocationPath> folder = location_path_in(where, tab_path);
        if (!folder) return 1;
        ListingResult listed =
            list_folder_entries(*file_system_of(where), *folder, std::make_shared<const PathString>(tab_path), ListOptions{.task = task});
        if (!listed) {
            std::fprintf(stderr, "%s\n", listed.error().c_str());
            return 1;
        }
        sort_entries(*listed, SortOptions{});
        std::printf("%zu\n", listed->size());
        // An empty listing ends with 1 too, although reading it succeeded.
        return listed->size() > 0 ? 0 : 1;
    }
    // Reached by an unknown operation or a wrong number of paths: download with REMOTE alone has
    // argc 8, passes the first check and ends here, after connecting.
    std::fprintf(stderr, "bad arguments\n");
    return 2;
}
