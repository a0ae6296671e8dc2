#include "core/file_uri.h"

namespace quennel {

namespace {

bool kept_as_is(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~' || c == '/';
}

}  // namespace

std::string file_uri(std::string_view absolute_path) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out = "file://";
    out.reserve(out.size() + absolute_path.size() * 3);
    for (const char ch : absolute_path) {
        const auto c = static_cast<unsigned char>(ch);
        if (kept_as_is(c)) {
            out.push_back(ch);
        } else {
            out.push_back('%');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 0x0F]);
        }
    }
    return out;
}

std::string uri_list(const std::vector<std::string>& absolute_paths) {
    std::string out;
    for (const std::string& path : absolute_paths) {
        out += file_uri(path);
        out += "\r\n";
    }
    return out;
}

}  // namespace quennel
