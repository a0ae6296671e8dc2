// PROPFIND multistatus answers: any bytes give an error or entries whose names are plain names of
// children of the listed folder; the same bytes as the answer about one item (depth 0) give the same
// error, or none, or the item named by the path's last segment; the HTTP date reader never gives a
// time before 1970.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/format.h"
#include "remote/webdav_propfind.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (std::string_view folder : {std::string_view("/d"), std::string_view("/"), std::string_view("rel/x/")}) {
        const quennel::Result<quennel::SafeListing> listed = quennel::parse_propfind_multistatus(text, folder, "http://h:80");
        const quennel::Result<std::optional<quennel::RemoteEntry>> item = quennel::parse_propfind_item(text, folder, "http://h:80");
        if (listed.ok() != item.ok()) std::abort();
        if (item.ok() && item.value()) {
            // The last segment ("/" for the root); the paths here need no decoding.
            std::string_view name = folder;
            while (!name.empty() && name.back() == '/') name.remove_suffix(1);
            name = name.empty() ? std::string_view("/") : name.substr(name.rfind('/') + 1);
            if (item.value()->name != name) std::abort();
            if (item.value()->modified && quennel::unix_seconds_of(*item.value()->modified) < 0) std::abort();
        }
        if (!listed) {
            const std::string& e = listed.error();
            if (e.rfind("syntax error: ", 0) != 0 && e.rfind("ill-formed document: ", 0) != 0) std::abort();
            if (item.error() != e) std::abort();
            continue;
        }
        for (const quennel::RemoteEntry& entry : listed->entries) {
            if (!quennel::is_safe_remote_name(entry.name)) std::abort();
            if (entry.modified && quennel::unix_seconds_of(*entry.modified) < 0) std::abort();
        }
    }
    if (const auto t = quennel::parse_http_date(text); t && quennel::unix_seconds_of(*t) < 0) std::abort();
    return 0;
}
