/*
 * Percent-encodes paths into file URIs, sparing the slashes, and ends every list line with CR LF,
 * the last included.
 */
#include "core/file_uri.h"

#include "core/percent_encoding.h"

namespace quennel {

std::string file_uri(std::string_view absolute_path) { return "file://" + percent_encode(absolute_path, "/"); }

std::string uri_list(const std::vector<std::string>& absolute_paths) {
    std::string out;
    for (const std::string& path : absolute_paths) {
        out += file_uri(path);
        out += "\r\n";
    }
    return out;
}

}  // namespace quennel
