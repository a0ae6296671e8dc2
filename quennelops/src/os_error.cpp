/*
 * Turns an errno code into its text through the platform layer.
 */
#include "quennelops/os_error.h"

#include "platform/local_files.h"

namespace quennelops {

std::string os_error_text(int code) { return quennel::os_error_text(code); }

}  // namespace quennelops
