#include "remote/remote_location.h"

#include "core/path_text.h"

namespace quennel {

std::string_view protocol_scheme_name(Protocol protocol) {
    switch (protocol) {
        case Protocol::Ftp: return "ftp";
        case Protocol::Sftp: return "sftp";
        case Protocol::WebDav: return "webdav";
    }
    return "sftp";
}

std::string_view protocol_label(Protocol protocol) {
    switch (protocol) {
        case Protocol::Ftp: return "FTP";
        case Protocol::Sftp: return "SFTP";
        case Protocol::WebDav: return "WebDAV";
    }
    return "SFTP";
}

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
    std::string base = remote.params.root_folder;
    std::vector<std::string_view> below;
    std::size_t root_parts = 0;
    for_each_path_component(remote.root, [&](std::string_view) { ++root_parts; });
    std::size_t index = 0;
    for_each_path_component(tab_path, [&](std::string_view part) {
        if (index++ >= root_parts) below.push_back(part);
    });
    if (below.empty()) return base.empty() ? std::string("/") : base;
    while (!base.empty() && base.back() == '/') base.pop_back();
    for (std::string_view part : below) {
        base.push_back('/');
        base.append(part);
    }
    return base;
}

std::string remote_display_url(const RemoteLocation& remote, std::string_view tab_path) {
    const ConnectionParams& p = remote.params;
    std::string scheme;
    switch (p.protocol) {
        case Protocol::Ftp: scheme = "ftp"; break;
        case Protocol::Sftp: scheme = "sftp"; break;
        case Protocol::WebDav: scheme = p.insecure_http ? "http" : "https"; break;
    }
    return scheme + "://" + p.username + "@" + p.host + ":" + std::to_string(p.port) + join_remote_path(remote, tab_path);
}

}  // namespace quennel
