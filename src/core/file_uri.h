// file:// URIs of local paths and the text/uri-list that carries them (RFC 8089, RFC 3986, RFC 2483).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quennel {

// "file://" followed by the absolute path, every byte other than an unreserved character
// (A-Z a-z 0-9 - . _ ~) or "/" written as "%XX" with upper-case hex digits. The path's bytes are
// taken as they are: spaces, "#", "%", newlines and bytes that are not UTF-8 are all encoded.
std::string file_uri(std::string_view absolute_path);

// One URI per path, each line ended by CR LF.
std::string uri_list(const std::vector<std::string>& absolute_paths);

}  // namespace quennel
