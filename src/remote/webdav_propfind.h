// The WebDAV folder listing without the network: the PROPFIND request body, the multistatus answer
// read into remote entries, and the HTTP dates of "getlastmodified". The answer is hostile until
// checked: an entry's name comes from its decoded href and only when that href names a child of the
// listed folder on the listing's server; the folder itself (also as an absolute URL) and every href
// elsewhere (another folder, or another scheme, host or port) give no entry;
// names that are not plain names are refused; XML entities beyond the predefined ones and character
// references are never expanded.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/format.h"
#include "core/result.h"
#include "remote/remote_file_system.h"

namespace quennel {

// The fixed body of every listing: displayname, getcontentlength, getlastmodified, resourcetype.
extern const std::string_view propfind_request_body;

// The state of the response element being read.
struct PropfindResponse {
    std::string href_text;
    std::string display_name;
    std::uint64_t content_length = 0;
    std::string last_modified_text;
    bool is_collection = false;
};

// Files one piece of text of the element `element` (lower-case local name) into the record: href,
// displayname and getlastmodified append, getcontentlength replaces the length when the piece
// (trimmed) is an unsigned decimal number; other names do nothing.
void store_propfind_property(std::string_view element, std::string_view piece, PropfindResponse& response);

// The entries of the listed folder `folder_path` (a remote path) in document order; the unsafe names
// and the hrefs outside the folder in `dropped` (as the decoded href). An absolute href is inside
// only when its scheme, host and port are those of `server_origin` ("{scheme}://{host}:{port}"; the
// letter case of scheme and host and a port left to its default do not matter). The XML reader's
// error text ("syntax error: ..." or "ill-formed document: ...") when the markup is not well formed;
// an answer without any response element is an empty listing.
Result<SafeListing> parse_propfind_multistatus(std::string_view answer, std::string_view folder_path, std::string_view server_origin);

// The item `path` itself in the answer to a PROPFIND of depth 0: the response whose href names the
// path (on the server of `server_origin`), named by the path's last segment ("/" for the root); none when no response
// names it. The XML reader's error as for a listing.
Result<std::optional<RemoteEntry>> parse_propfind_item(std::string_view answer, std::string_view path, std::string_view server_origin);

// An HTTP date in the fixed form "Sun, 06 Nov 1994 08:49:37 GMT" (the weekday and the zone are not
// read; the time is UTC; fields add up without range checks). None for any other form and for dates
// before 1970 or too far ahead.
std::optional<FileTime> parse_http_date(std::string_view text);

}  // namespace quennel
