/*
 * Picks the text by the kind of location: a remote one as its display URL, an archive by its file
 * name and the path inside, anything else as one line.
 */
#include "fs/location_text.h"

#include "core/path_text.h"
#include "core/unicode_text.h"

namespace quennel {

std::string location_path_text(const Location& location, std::string_view tab_path) {
    if (const auto* remote = std::get_if<RemoteLocation>(&location)) return remote_display_url(*remote, tab_path);
    if (const auto* archive = std::get_if<ArchiveIndex>(&location)) {
        std::string text = utf8_lossy(path_file_name(archive->archive_path.str()));
        text += ":/";
        text += archive_relative_path(archive->virtual_root, tab_path);
        return text;
    }
    return single_line_text(tab_path);
}

}  // namespace quennel
