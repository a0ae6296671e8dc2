// Local paths from the texts of a test.
#pragma once

#include <cstdlib>
#include <string_view>
#include <vector>

#include "core/path_text.h"
#include "platform/local_files.h"

namespace quennel::test {

// The local path of an absolute path text; a test that gives any other text stops here.
inline LocalPath local(std::string_view text) {
    std::optional<LocalPath> path = LocalPath::from_text(text);
    if (!path) std::abort();
    return std::move(*path);
}

// The local paths of the texts that are absolute paths, in order (no LocalPath holds another text).
inline std::vector<LocalPath> local_paths(const std::vector<PathString>& texts) {
    std::vector<LocalPath> paths;
    for (const PathString& text : texts) {
        if (std::optional<LocalPath> path = LocalPath::from_text(text)) paths.push_back(std::move(*path));
    }
    return paths;
}

inline std::vector<PathString> texts_of(const std::vector<LocalPath>& paths) {
    std::vector<PathString> texts;
    for (const LocalPath& path : paths) texts.push_back(path.str());
    return texts;
}

}  // namespace quennel::test
