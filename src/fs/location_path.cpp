#include "fs/location_path.h"

namespace quennel {

std::vector<PathString> path_texts(const std::vector<LocalPath>& paths) {
    std::vector<PathString> texts;
    texts.reserve(paths.size());
    for (const LocalPath& path : paths) texts.push_back(path.str());
    return texts;
}

std::optional<std::vector<LocalPath>> local_paths_of(const std::vector<PathString>& texts) {
    std::vector<LocalPath> paths;
    paths.reserve(texts.size());
    for (const PathString& text : texts) {
        std::optional<LocalPath> path = LocalPath::from_text(text);
        if (!path) return std::nullopt;
        paths.push_back(std::move(*path));
    }
    return paths;
}

}  // namespace quennel
