/*
 * Holds the library's language flag and passes errno texts on from the platform layer.
 */
#include "quennelops/ui_language.h"

#include "platform/local_files.h"

namespace quennelops {

std::atomic<std::uint8_t> UiLanguageFlag{0};

std::string os_error_text(int code) { return quennel::os_error_text(code); }

}  // namespace quennelops
