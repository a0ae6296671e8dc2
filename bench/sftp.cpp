// The SFTP benchmarks' own side: one connection to a server whose key is already in the
// configuration folder's known_hosts, then one download, upload or listing. The password comes
// from QUENNEL_BENCH_SFTP_PASSWORD, never the command line.
//
//   bench_sftp download HOST PORT USER REMOTE_PATH LOCAL_PATH
//   bench_sftp upload   HOST PORT USER LOCAL_PATH REMOTE_PATH
//   bench_sftp list     HOST PORT USER REMOTE_FOLDER
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "remote/sftp_backend.h"

namespace {

int usage() {
    std::fprintf(stderr,
                 "usage: bench_sftp download|upload HOST PORT USER SOURCE DESTINATION\n"
                 "       bench_sftp list HOST PORT USER FOLDER\n");
    return 2;
}

int failed(std::string_view what, std::string_view error) {
    std::fprintf(stderr, "bench_sftp: %.*s: %.*s\n", static_cast<int>(what.size()), what.data(), static_cast<int>(error.size()), error.data());
    return 1;
}

std::optional<quennel::LocalPath> local_path(const char* text) { return quennel::LocalPath::from_text(text); }

}  // namespace

int main(int argc, char** argv) {
    if (argc < 6) return usage();
    const std::string_view command = argv[1];
    const bool transfer = command == "download" || command == "upload";
    if (transfer ? argc != 7 : (command != "list" || argc != 6)) return usage();
    const char* password = std::getenv("QUENNEL_BENCH_SFTP_PASSWORD");
    if (!password) return failed("connect", "QUENNEL_BENCH_SFTP_PASSWORD is not set");

    quennel::ConnectionParams params;
    params.protocol = quennel::Protocol::Sftp;
    params.host = argv[2];
    params.port = static_cast<std::uint16_t>(std::strtoul(argv[3], nullptr, 10));
    params.username = argv[4];
    params.password = password;
    auto backend = quennel::sftp_connect(params, {}, quennel::SftpConnectSettings{.stop = quennel::no_cancel});
    if (!backend.ok()) return failed("connect", backend.error());

    if (command == "list") {
        auto listed = (*backend)->list_dir(argv[5]);
        if (!listed.ok()) return failed("list", listed.error());
        std::printf("%zu entries\n", listed->size());
        return 0;
    }

    const quennel::TaskContext task = quennel::TaskContext::outside_services();
    quennel::ProgressCounter progress;
    quennel::TransferResult result = quennel::TransferResult::completed();
    if (command == "download") {
        const auto destination = local_path(argv[6]);
        if (!destination) return failed("download", "not a local path");
        result = (*backend)->download(argv[5], *destination, progress, task);
    } else {
        const auto source = local_path(argv[5]);
        if (!source) return failed("upload", "not a local path");
        result = (*backend)->upload(*source, argv[6], progress, task);
    }
    if (result.outcome != quennel::TransferOutcome::Completed) return failed(command, result.error);
    std::printf("%llu bytes\n", static_cast<unsigned long long>(progress.value()));
    return 0;
}
