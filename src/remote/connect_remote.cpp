/*
 * Picks the backend for a connection's protocol, waits for it to connect and returns it as the
 * common RemoteFileSystem type, or passes its error on. Plain connects run through the asking
 * variant with an empty prompt, so both share one path. The texts for a failed connect and for a
 * password sent in clear are built here too.
 */
#include "remote/connect_remote.h"

#include "core/text.h"
#include "remote/ftp_backend.h"
#include "remote/remote_texts.h"
#include "remote/sftp_backend.h"
#include "remote/webdav_backend.h"

namespace quennel {

std::optional<std::string> password_in_clear_notice(const ConnectionParams& params) {
    if (params.password.empty()) return std::nullopt;
    // Resolved the same way as in connect_remote_asking, so the notice speaks of the protocol that
    // is connected with.
    const Protocol protocol = effective_protocol(params.protocol);
    if (protocol == Protocol::Ftp) return fill(tr(remote_texts::password_in_clear), {"FTP"});
    if (protocol == Protocol::WebDav && params.insecure_http) return fill(tr(remote_texts::password_in_clear), {"HTTP"});
    return std::nullopt;
}

std::string remote_connect_failure_text(std::string_view error) { return fill(tr(remote_texts::could_not_connect), {error}); }

Result<std::unique_ptr<RemoteFileSystem>> connect_remote(const ConnectionParams& params, const CancelToken& stop) {
    return connect_remote_asking(params, stop, {});
}

Result<std::unique_ptr<RemoteFileSystem>> connect_remote_asking(const ConnectionParams& params, const CancelToken& stop,
                                                                SharedHostKeyPrompt prompt) {
    const Protocol protocol = effective_protocol(params.protocol);
    // Only the SFTP branch uses the prompt; the others let go of it before their connecting
    // starts.
    if (protocol != Protocol::Sftp) prompt.reset();
    switch (protocol) {
        case Protocol::Ftp: {
            Result<std::unique_ptr<FtpBackend>> ftp = ftp_connect(params, {}, stop);
            if (!ftp) return make_error(ftp.error());
            return std::unique_ptr<RemoteFileSystem>(std::move(*ftp));
        }
        case Protocol::Sftp: {
            SftpConnectSettings settings;
            settings.stop = stop;
            Result<std::unique_ptr<SftpBackend>> sftp = sftp_connect(params, std::move(prompt), settings);
            if (!sftp) return make_error(sftp.error());
            return std::unique_ptr<RemoteFileSystem>(std::move(*sftp));
        }
        // Takes each remaining protocol value, so that no value leaves the function without a
        // result.
        default: {
            Result<std::unique_ptr<WebDavBackend>> webdav = webdav_connect(params, {}, stop);
            if (!webdav) return make_error(webdav.error());
            return std::unique_ptr<RemoteFileSystem>(std::move(*webdav));
        }
    }
}

}  // namespace quennel
