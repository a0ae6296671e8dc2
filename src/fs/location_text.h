// The one text the user sees for a path of a location, in every dialog, status, journal label, error
// and tool field: "sftp://user@host:port/path" for a remote location (never the password; the path
// bar's form), "archive.zip:/dir" inside an archive, the local path itself (on one line) otherwise.
// No internal key of a remote or archive tab path reaches the user.
#pragma once

#include <string>
#include <string_view>

#include "fs/location.h"

namespace quennel {

std::string location_path_text(const Location& location, std::string_view tab_path);

}  // namespace quennel
