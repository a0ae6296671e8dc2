#include "quennelops/ui_language.h"

namespace quennelops {

std::atomic<std::uint8_t> UiLanguageFlag{0};

}  // namespace quennelops
