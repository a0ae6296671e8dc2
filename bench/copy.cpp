// Driver of the copy and checksum benchmarks.
//   bench_copy copy [--verify] DESTINATION SOURCE...   copies through the copy-move worker
//   bench_copy sha256 FILE                             prints the file's digest
//   bench_copy make-tree FOLDER FOLDERS FILES SIZE     FOLDERS folders of FILES files of SIZE bytes
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/local_files.h"
#include "quennelops/checksum.h"
#include "quennelops/copy_move_worker.h"

namespace {

int copy(int argc, char** argv) {
    int i = 2;
    bool verify = false;
    if (i < argc && std::strcmp(argv[i], "--verify") == 0) {
        verify = true;
        ++i;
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
    quennel::TaskService tasks;
    auto handle = quennelops::spawn_copy_move(tasks, false, std::move(sources), std::move(*destination), verify);
    int errors = 0;
    // Polled like the frame loop does, so that the worker is not woken for every event.
    for (;;) {
        auto event = handle.events.try_recv();
        if (!event) {
            if (handle.events.disconnected()) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            continue;
        }
        if (const auto* e = event->get_if<quennelops::OpEvent::Error>()) {
            std::fprintf(stderr, "%s: %s\n", e->path.c_str(), e->message.c_str());
            ++errors;
        }
        if (event->get_if<quennelops::OpEvent::Conflict>()) handle.commands.send(quennelops::OpCommand::Replace{});
        if (event->get_if<quennelops::OpEvent::Finished>() || event->get_if<quennelops::OpEvent::Canceled>()) break;
    }
    return errors == 0 ? 0 : 1;
}

int sha256(const char* path) {
    auto digest = quennelops::sha256_file(path);
    if (!digest) {
        std::fprintf(stderr, "%s\n", digest.error().c_str());
        return 1;
    }
    std::printf("%s  %s\n", quennelops::sha256_hex(*digest).c_str(), path);
    return 0;
}

int make_tree(const std::string& root, int folders, int files, std::size_t size) {
    std::mt19937_64 random(42);
    std::string data(size, '\0');
    for (int f = 0; f < folders; ++f) {
        const std::filesystem::path folder = std::filesystem::path(root) / ("folder" + std::to_string(f));
        std::filesystem::create_directories(folder);
        for (int n = 0; n < files; ++n) {
            for (char& c : data) c = static_cast<char>(random());
            std::ofstream(folder / ("file" + std::to_string(n) + ".bin"), std::ios::binary).write(data.data(), static_cast<std::streamsize>(data.size()));
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    quennel::reserve_descriptor_table(1024);  // before any thread, as the program does
    if (argc >= 4 && std::strcmp(argv[1], "copy") == 0) return copy(argc, argv);
    if (argc == 3 && std::strcmp(argv[1], "sha256") == 0) return sha256(argv[2]);
    if (argc == 6 && std::strcmp(argv[1], "make-tree") == 0) {
        return make_tree(argv[2], std::atoi(argv[3]), std::atoi(argv[4]), static_cast<std::size_t>(std::atoll(argv[5])));
    }
    std::fprintf(stderr, "usage: bench_copy copy [--verify] DEST SRC... | sha256 FILE | make-tree DIR FOLDERS FILES SIZE\n");
    return 2;
}
