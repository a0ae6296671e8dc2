#include "remote/connect_remote.h"

#include "remote/remote_texts.h"
#include "remote/sftp_backend.h"

namespace quennel {

namespace {

Result<std::unique_ptr<RemoteFileSystem>> connect_ftp(const ConnectionParams&) {
    // The FTP branch: ftp_connect.
    return make_error(remote_texts::protocol_not_in_build.str());
}

Result<std::unique_ptr<RemoteFileSystem>> connect_sftp(const ConnectionParams& params) {
    // No prompt: a new or changed host key fails the connection.
    Result<std::unique_ptr<SftpBackend>> backend = sftp_connect(params, {});
    if (!backend.ok()) return make_error(backend.error());
    return std::unique_ptr<RemoteFileSystem>(std::move(backend.value()));
}

Result<std::unique_ptr<RemoteFileSystem>> connect_webdav(const ConnectionParams&) {
    // The WebDAV branch: webdav_connect.
    return make_error(remote_texts::protocol_not_in_build.str());
}

}  // namespace

Result<std::unique_ptr<RemoteFileSystem>> connect_remote(const ConnectionParams& params) {
    switch (params.protocol) {
    case Protocol::Ftp: return connect_ftp(params);
    case Protocol::Sftp: return connect_sftp(params);
    default: return connect_webdav(params);  // any other value: WebDAV
    }
}

}  // namespace quennel
