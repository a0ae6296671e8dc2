// The one name every transfer's temporary takes beside its target, on a local disk, in an
// extraction's folder or on a server.
#pragma once

#include <string>
#include <string_view>

namespace quennel {

// ".{name}.quennel-part-{16 hex digits}", the digits drawn at random; of a long name only its first
// 200 bytes (cut before a UTF-8 continuation byte), so the temporary stays within a file system's
// 255 bytes a name.
std::string transfer_temporary_name(std::string_view name);

}  // namespace quennel
