// A whole content written through a file system's stream (fs/file_system.h: OutputStream).
#pragma once

#include <string_view>

#include "fs/file_system.h"

namespace quennel {

// Writes `content` through the stream and commits it; on a failure the temporary is discarded.
Status write_whole(OutputStream& out, std::string_view content);

}  // namespace quennel
