// Driver of the copy and checksum benchmarks.
//   bench_copy copy [--verify] DESTINATION SOURCE...   copies through the copy-move worker
//   bench_copy sha256 FILE                             prints the file's digest
//   bench_copy make-tree FOLDER FOLDERS FILES SIZE     FOLDERS folders of FILES files of SIZE bytes
//   bench_copy floor DESTINATION SOURCE                the system calls of the copy of a file made
//       by the copy-move worker, alone, on one thread per processor: a tree of folders of files
//       copied with nothing else (no plan, no events), the lowest time the copy could take
#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "ops/local_operations.h"
#include "platform/local_files.h"
#include "quennelops/checksum.h"
#include "quennelops/copy_move_worker.h"
#include "quennelops/file_copy.h"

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
    auto handle = quennel::launch_copy_move_job(tasks, std::move(sources), std::move(*destination), false, verify)();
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
        if (event->get_if<quennelops::OpEvent::Conflict>()) handle.answers.send(quennelops::OpAnswer::Replace{});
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
            std::ofstream(folder / ("file" + std::to_string(n) + ".bin"), std::ios::binary)
                .write(data.data(), static_cast<std::streamsize>(data.size()));
        }
    }
    return 0;
}

// The copy of one file as the worker makes it, through the worker's own calls: an unnamed file in
// the target folder, the data in the kernel, the times kept, then the name.
bool floor_copy_file(const quennelops::FileSystemCalls& fs, int from, int to, const char* name) {
    const int in = ::openat(from, name, O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (in < 0) return false;
    struct stat st;
    const int out = ::fstat(in, &st) == 0 ? fs.open_unnamed(to, ".", st.st_mode & 0777) : -1;
    bool ok = out >= 0;
    for (off_t left = st.st_size; ok && left > 0;) {
        const ssize_t n = fs.copy_file_range(in, nullptr, out, nullptr, static_cast<std::size_t>(left));
        ok = n > 0;
        left -= n;
    }
    if (ok) {
        const struct timespec times[2] = {st.st_atim, st.st_mtim};
        ::futimens(out, times);
        ok = fs.link_unnamed(out, to, name) == 0;
    }
    if (out >= 0) ::close(out);
    ::close(in);
    return ok;
}

int copy_floor(const std::string& destination, const std::string& source) {
    const std::string root = destination + "/" + std::filesystem::path(source).filename().string();
    if (::mkdir(root.c_str(), 0755) != 0) return 1;
    std::vector<std::string> folders;
    for (const auto& entry : std::filesystem::directory_iterator(source)) {
        if (entry.is_directory()) folders.push_back(entry.path().filename().string());
    }
    cpu_set_t set;
    const int threads = ::sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 4;
    const quennelops::FileSystemCalls& fs = quennelops::real_file_system_calls();
    std::atomic<std::size_t> next{0};
    std::atomic<int> failed{0};
    auto work = [&] {
        for (std::size_t i; (i = next++) < folders.size();) {
            const std::string to_path = root + "/" + folders[i];
            const int from = ::open((source + "/" + folders[i]).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            const int to = ::mkdir(to_path.c_str(), 0700) == 0 ? ::open(to_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
            DIR* dir = from >= 0 && to >= 0 ? ::fdopendir(::dup(from)) : nullptr;
            if (dir == nullptr) {
                ++failed;
            } else {
                while (const dirent* e = ::readdir(dir)) {
                    if (e->d_type == DT_REG && !floor_copy_file(fs, from, to, e->d_name)) ++failed;
                }
                ::closedir(dir);
                struct stat st;
                if (::fstat(from, &st) == 0) {
                    const struct timespec times[2] = {st.st_atim, st.st_mtim};
                    ::fchmod(to, st.st_mode & 07777);
                    ::futimens(to, times);
                }
            }
            if (from >= 0) ::close(from);
            if (to >= 0) ::close(to);
        }
    };
    std::vector<std::thread> team;
    for (int t = 0; t < threads; ++t) team.emplace_back(work);
    for (std::thread& t : team) t.join();
    return failed == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    quennel::reserve_descriptor_table(1024);  // before any thread, as the program does
    if (argc >= 4 && std::strcmp(argv[1], "copy") == 0) return copy(argc, argv);
    if (argc == 3 && std::strcmp(argv[1], "sha256") == 0) return sha256(argv[2]);
    if (argc == 4 && std::strcmp(argv[1], "floor") == 0) return copy_floor(argv[2], argv[3]);
    if (argc == 6 && std::strcmp(argv[1], "make-tree") == 0) {
        return make_tree(argv[2], std::atoi(argv[3]), std::atoi(argv[4]), static_cast<std::size_t>(std::atoll(argv[5])));
    }
    std::fprintf(stderr, "usage: bench_copy copy [--verify] DEST SRC... | floor DEST SRC | sha256 FILE | make-tree DIR FOLDERS FILES SIZE\n");
    return 2;
}
