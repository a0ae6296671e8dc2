#include "remote/connect_remote.h"

#include "remote/ftp_backend.h"
#include "remote/remote_texts.h"
#include "remote/webdav_backend.h"

namespace quennel {

Result<std::unique_ptr<RemoteFileSystem>> connect_remote(const ConnectionParams& params) {
    switch (effective_protocol(params.protocol)) {
        case Protocol::Ftp: {
            Result<std::unique_ptr<FtpBackend>> ftp = ftp_connect(params);
            if (!ftp) return make_error(ftp.error());
            return std::unique_ptr<RemoteFileSystem>(std::move(*ftp));
        }
        case Protocol::Sftp:
            // The SFTP backend comes with its own change; until then no SFTP connection is made.
            return make_error(std::string(tr(remote_texts::sftp_not_available)));
        default: {
            Result<std::unique_ptr<WebDavBackend>> webdav = webdav_connect(params);
            if (!webdav) return make_error(webdav.error());
            return std::unique_ptr<RemoteFileSystem>(std::move(*webdav));
        }
    }
}

}  // namespace quennel
