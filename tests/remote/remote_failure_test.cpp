// Failures of the connection told from a server's refusals, over the texts the clients make.
#include <gtest/gtest.h>

#include <string>

#include "core/text.h"
#include "remote/remote_failure.h"
#include "remote/remote_texts.h"
#include "remote/sftp_packets.h"

namespace quennel::test {
namespace {

// Each row pairs a finished text with the verdict is_connection_failure must give from that text
// alone. The texts are filled from the shared templates, not typed here, so a template reworded
// without its classification shows up as a failed row.
TEST(RemoteFailure, ConnectionFailuresAndRefusalsOfEveryClient) {
    const std::string url = "http://127.0.0.1:8080/dir/";
    // Filled once and then nested as the reason inside the send and body errors, so a timeout has
    // to be recognised with a URL in front of it.
    const std::string http_timeout = fill(remote_texts::http_timed_out, {"30"});
    struct Case {
        std::string error;
        bool connection;
    };
    // The verdict must not depend on the language in use: could_not_connect is taken by its .en
    // and .fr texts directly, with no language set.
    const Case cases[] = {
        {fill(remote_texts::ftp_connection_error, {fill(remote_texts::ftp_timed_out, {"30"})}), true},
        {fill(remote_texts::ftp_connection_error, {remote_texts::ftp_closed}), true},
        {fill(remote_texts::ftp_connection_error, {"Connection refused (os error 111)"}), true},
        {fill(remote_texts::ftp_invalid_response, {"550", "No such file or directory."}), false},
        {fill(remote_texts::http_send_error, {url, "Couldn't connect to server"}), true},
        {fill(remote_texts::http_send_error, {url, http_timeout}), true},
        {fill(remote_texts::http_body_error, {url, http_timeout}), true},
        {fill(remote_texts::http_status, {"403", "Forbidden"}), false},
        {fill(remote_texts::http_status, {"404", "Not Found"}), false},
        {std::string(sftp::text_timeout), true},
        {std::string(sftp::text_session_closed), true},
        {sftp::status_text(7) + ": lost", true},
        {sftp::status_text(3) + ": denied", false},
        {sftp::status_text(2) + ": no such file", false},
        {fill(remote_texts::could_not_connect.en, {"Timeout"}), true},
        {fill(remote_texts::could_not_connect.fr, {"Timeout"}), true},
        {fill(remote_texts::listing_too_large.en, {"64"}), false},
        {"", false},
    };
    // The text is printed with a failure, since the rows carry no name.
    for (const Case& c : cases) EXPECT_EQ(is_connection_failure(c.error), c.connection) << c.error;
}

}  // namespace
}  // namespace quennel::test
