// Opening a connection by protocol for everything that is not the connection dialog: the transfer
// and deletion jobs, opening a remote file, the editor. These connections never ask the user: an
// SSH server key that is not already remembered is refused.
#pragma once

#include <memory>

#include "core/result.h"
#include "remote/remote_file_system.h"

namespace quennel {

// A new connection owned by the caller, or the protocol's connect error, unchanged. Waits on the
// calling thread, which is never the UI thread.
Result<std::unique_ptr<RemoteFileSystem>> connect_remote(const ConnectionParams& params);

}  // namespace quennel
