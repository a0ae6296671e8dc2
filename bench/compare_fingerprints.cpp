// Fingerprinting both sides of a comparison: --generate DIR makes DIR/left and DIR/right, each of
// 1,000 files of 1 MiB (2 GiB in 2,000 files, the right side a copy of the left); DIR compares them
// as the Compare / Sync window does, fingerprints every file of both sides and prints the counts.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tools/compare_state.h"

namespace {

constexpr int files_per_side = 1000;
constexpr std::size_t file_size = 1 << 20;

bool write_whole(const std::string& path, const std::vector<char>& data) {
    const int fd = open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    const bool ok = write(fd, data.data(), data.size()) == static_cast<ssize_t>(data.size());
    close(fd);
    return ok;
}

int generate(const std::string& dir) {
    if (mkdir(dir.c_str(), 0755) != 0 || mkdir((dir + "/left").c_str(), 0755) != 0 || mkdir((dir + "/right").c_str(), 0755) != 0) return 1;
    std::mt19937_64 random(42);
    std::vector<char> data(file_size);
    for (int i = 0; i < files_per_side; ++i) {
        for (std::size_t k = 0; k < data.size(); k += 8) {
            const std::uint64_t v = random();
            std::memcpy(data.data() + k, &v, 8);
        }
        const std::string name = "/file" + std::to_string(i) + ".bin";
        if (!write_whole(dir + "/left" + name, data) || !write_whole(dir + "/right" + name, data)) return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace quennel;
    if (argc == 3 && std::strcmp(argv[1], "--generate") == 0) return generate(argv[2]);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIR | --generate DIR\n", argv[0]);
        return 2;
    }
    auto left = LocalPath::from_text(std::string(argv[1]) + "/left");
    auto right = LocalPath::from_text(std::string(argv[1]) + "/right");
    if (!left || !right) return 2;
    TaskService tasks;
    CompareState state(*left, *right);
    state.criterion = CompareCriterion::Sha256;
    restart_compare(state, tasks, {});
    // The logic pass's intake, polled.
    while (state.scanning || state.hashing) {
        if (take_compare_scan_messages(state)) start_compare_fingerprints(state, tasks, {});
        take_compare_hash_messages(state);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    std::printf("%zu rows, %llu fingerprints\n", state.rows.size(), static_cast<unsigned long long>(compare_fingerprinted_count(state.rows)));
    return compare_fingerprinted_count(state.rows) == state.rows.size() ? 0 : 1;
}
