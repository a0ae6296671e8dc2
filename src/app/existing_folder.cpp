/*
 * Turns the text into a LocalPath first, so stat runs only on a path which that type accepts.
 */
#include "app/existing_folder.h"

#include <sys/stat.h>

#include "platform/local_files.h"

namespace quennel {

bool is_existing_local_folder(std::string_view path) {
    const std::optional<LocalPath> local = LocalPath::from_text(path);
    if (!local) return false;
    struct stat st {};
    return ::stat(local->c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace quennel
