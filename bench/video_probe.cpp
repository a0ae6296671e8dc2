// The analysis of every file of DIR in name order, as a video job does it (ffprobe's JSON read
// into a VideoProbe); prints the number of files analysed.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "video/video_probe.h"
#include "video/video_tools.h"

int main(int argc, char** argv) {
    using namespace quennel;
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
        return 2;
    }
    const std::optional<LocalPath> ffprobe = find_tool_executable("ffprobe");
    if (!ffprobe) return 2;
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(argv[1])) files.push_back(entry.path().string());
    std::sort(files.begin(), files.end());
    int analysed = 0;
    for (const std::string& file : files) {
        const Result<VideoProbe> probe = probe_video(*ffprobe, *LocalPath::from_text(file), std::chrono::seconds(30), no_cancel);
        if (probe.ok() && probe->width > 0) ++analysed;
    }
    std::printf("%d\n", analysed);
    return analysed == static_cast<int>(files.size()) ? 0 : 1;
}
