// The real server of a protocol, for suites run once per protocol.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "remote/remote_file_system.h"
#include "support/remote_servers.h"
#include "support/sshd_server.h"

namespace quennel::test {

// pyftpdlib or rclone's WebDAV server serving `served` (rclone keeping its settings in
// `config_dir`), or sshd serving its own home, which `served` then names, with its host key
// accepted once as the connection dialog would. Sets `server` or `sshd`, and `params`; the error is
// empty when the server runs.
std::string start_protocol_server(Protocol protocol, std::filesystem::path& served, const std::filesystem::path& config_dir,
                                  std::unique_ptr<TestServer>& server, std::unique_ptr<SshdServer>& sshd, ConnectionParams& params);

}  // namespace quennel::test
