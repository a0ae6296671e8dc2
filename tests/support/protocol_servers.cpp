/*
 * Starts the server that fits a protocol and fills in the parameters to reach it. The caller owns
 * the server through `server` or `sshd` and must keep it alive while connecting; `params` is set
 * only once the server runs.
 */
#include "support/protocol_servers.h"

#include "remote/sftp_backend.h"

namespace quennel::test {

std::string start_protocol_server(Protocol protocol, std::filesystem::path& served, const std::filesystem::path& config_dir,
                                  std::unique_ptr<TestServer>& server, std::unique_ptr<SshdServer>& sshd, ConnectionParams& params) {
    std::filesystem::create_directories(config_dir);
    std::filesystem::create_directories(served);
    switch (protocol) {
        case Protocol::Ftp:
            server = std::make_unique<TestServer>(start_ftp_server(served));
            if (!server->ok()) return server->error();
            params = ftp_params(server->port());
            return {};
        case Protocol::Sftp: {
            sshd = std::make_unique<SshdServer>();
            if (!sshd->ok()) return sshd->error();
            // The folder passed in is replaced: sshd serves its own home.
            served = sshd->home();
            params = sshd->params();
            auto accept = std::make_shared<const HostKeyPrompt>([](HostKeyQuestion) { return HostKeyAnswer::Accept; });
            // This connection is made only to have the host key accepted, and is dropped at once.
            if (auto connected = sftp_connect(params, accept, SftpConnectSettings{.stop = no_cancel}); !connected.ok()) return connected.error();
            return {};
        }
        // Any protocol but FTP and SFTP gets the WebDAV server, over plain HTTP.
        default:
            server = std::make_unique<TestServer>(start_webdav_server(served, config_dir, "dav-user", "dav-pass"));
            if (!server->ok()) return server->error();
            params = webdav_params(server->port(), "dav-user", "dav-pass", false);
            return {};
    }
}

}  // namespace quennel::test
