#include "remote/connect_remote.h"

#include "remote/ftp_backend.h"
#include "remote/leftover_temporaries.h"
#include "remote/sftp_backend.h"
#include "remote/webdav_backend.h"

namespace quennel {

namespace {

Result<std::unique_ptr<RemoteFileSystem>> open_connection(const ConnectionParams& params) {
    switch (effective_protocol(params.protocol)) {
        case Protocol::Ftp: {
            Result<std::unique_ptr<FtpBackend>> ftp = ftp_connect(params);
            if (!ftp) return make_error(ftp.error());
            return std::unique_ptr<RemoteFileSystem>(std::move(*ftp));
        }
        case Protocol::Sftp: {
            // No prompt: a new or changed host key fails the connection.
            Result<std::unique_ptr<SftpBackend>> sftp = sftp_connect(params, {});
            if (!sftp) return make_error(sftp.error());
            return std::unique_ptr<RemoteFileSystem>(std::move(*sftp));
        }
        default: {
            Result<std::unique_ptr<WebDavBackend>> webdav = webdav_connect(params);
            if (!webdav) return make_error(webdav.error());
            return std::unique_ptr<RemoteFileSystem>(std::move(*webdav));
        }
    }
}

}  // namespace

Result<std::unique_ptr<RemoteFileSystem>> connect_remote(const ConnectionParams& params) {
    Result<std::unique_ptr<RemoteFileSystem>> connection = open_connection(params);
    if (connection) remove_leftover_temporaries(**connection, params);
    return connection;
}

}  // namespace quennel
