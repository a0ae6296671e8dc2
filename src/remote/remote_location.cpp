/*
 * Translates between a connection and the texts that stand for it: the virtual root of its tab
 * paths, the real path on the server, a short label and the full address. remote_root_path makes
 * the root, and join_remote_path later strips that same root from a tab path, so both must agree
 * on its form.
 */
#include "remote/remote_location.h"

#include <algorithm>

#include "core/path_text.h"

namespace quennel {

std::string_view protocol_scheme_name(Protocol protocol) {
    switch (effective_protocol(protocol)) {
        case Protocol::Ftp: return "ftp";
        case Protocol::Sftp: return "sftp";
        default: return "webdav";
    }
}

std::string_view protocol_label(Protocol protocol) {
    switch (effective_protocol(protocol)) {
        case Protocol::Ftp: return "FTP";
        case Protocol::Sftp: return "SFTP";
        default: return "WebDAV";
    }
}

// Host "a/b" on SFTP port 22 gives "REMOTE/sftp/a_b_22". Changing this form breaks the match in
// join_remote_path for roots already made.
PathString remote_root_path(const ConnectionParams& params) {
    PathString root = "REMOTE/";
    root += protocol_scheme_name(params.protocol);
    root += '/';
    // The host becomes one path component whatever it holds.
    for (char c : params.host) root.push_back(c == '/' ? '_' : c);
    root += '_';
    root += std::to_string(params.port);
    return root;
}

std::string join_remote_path(const RemoteLocation& remote, std::string_view tab_path) {
    std::string base = remote.params.root_path;
    while (!base.empty() && base.back() == '/') base.pop_back();
    std::vector<std::string_view> root_parts, parts;
    for_each_path_component(remote.root, [&](std::string_view part) { root_parts.push_back(part); });
    for_each_path_component(tab_path, [&](std::string_view part) { parts.push_back(part); });
    // Below the root, compared component by component; elsewhere the root folder itself.
    const bool below = parts.size() >= root_parts.size() && std::equal(root_parts.begin(), root_parts.end(), parts.begin());
    // With the root folder "/srv/" and the tab path "<root>/a/../b", the result is "/srv/a/b". A
    // path outside the root gives "/srv".
    if (below) {
        for (std::size_t i = root_parts.size(); i < parts.size(); ++i) {
            // Skipping ".." keeps the result from climbing above the root folder.
            if (parts[i] == "..") continue;  // skipped, not applied
            base.push_back('/');
            base.append(parts[i]);
        }
    }
    return base.empty() ? std::string("/") : base;
}

std::string remote_location_label(const ConnectionParams& params) {
    const Protocol protocol = effective_protocol(params.protocol);
    // 443 is the WebDAV default even over plain HTTP, so a connection on port 80 shows ":80".
    const std::uint16_t default_port = protocol == Protocol::Ftp ? 21 : protocol == Protocol::Sftp ? 22 : 443;
    std::string label = std::string(protocol_scheme_name(protocol)) + "://" + params.host;
    if (params.port != default_port) {
        label += ':';
        label += std::to_string(params.port);
    }
    return label;
}

// Unlike the label, this always shows the port and names WebDAV by its transport, http or https.
std::string remote_display_url(const RemoteLocation& remote, std::string_view tab_path) {
    const ConnectionParams& p = remote.params;
    std::string scheme;
    switch (effective_protocol(p.protocol)) {
        case Protocol::Ftp: scheme = "ftp"; break;
        case Protocol::Sftp: scheme = "sftp"; break;
        default: scheme = p.insecure_http ? "http" : "https"; break;
    }
    return scheme + "://" + p.username + "@" + p.host + ":" + std::to_string(p.port) + join_remote_path(remote, tab_path);
}

}  // namespace quennel
