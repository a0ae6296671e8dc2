// A saved password's text as the settings file may hold it: the reader takes any bytes without
// fault; whatever opens under the key is UTF-8; a valid UTF-8 input sealed opens back to itself.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/unicode_text.h"
#include "remote/saved_password.h"

namespace {

const std::string& key_path() {
    static const std::string path = [] {
        char folder[] = "/tmp/fuzz-saved-password-XXXXXX";
        if (mkdtemp(folder) == nullptr) std::abort();
        return std::string(folder) + "/data/key";
    }();
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    (void)quennel::read_saved_password_base64(text);
    if (const std::optional<std::string> opened = quennel::unprotect_password(text, key_path())) {
        if (!quennel::is_valid_utf8(*opened)) std::abort();
    }
    if (quennel::is_valid_utf8(text)) {
        const std::optional<std::string> sealed = quennel::protect_password(text, key_path());
        if (!sealed || quennel::unprotect_password(*sealed, key_path()) != text) std::abort();
    }
    return 0;
}
