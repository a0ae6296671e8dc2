// Telling a failure of the connection itself (the server not reached, gone silent or gone) from a
// server's answer that refuses a request, by the failure texts of the three protocol clients.
#pragma once

#include <string_view>

namespace quennel {

// True for a text the FTP, HTTP or SSH client gives when the connection failed or timed out, and
// for the failure of a new connection; false for a server's refusal ("550 ...", "HTTP 403 ...",
// "Permission denied: ...") and for any other text.
bool is_connection_failure(std::string_view error);

// A connection failure other than a time-out: the server closed or reset the connection (it
// restarted, or let an idle connection go). A new connection may well succeed at once.
bool is_dropped_connection(std::string_view error);

}  // namespace quennel
