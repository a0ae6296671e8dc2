// The texts of the remote file systems: the program's own in both languages, and the protocol
// clients' texts, which reach the user unchanged and in English only.
#pragma once

#include <string_view>

#include "core/text.h"

namespace quennel::remote_texts {

// Listings and paths
inline constexpr TextPair unsafe_name_in_listing{"Nom refuse dans le dossier {} : « {} »", "Name refused in the folder {}: \"{}\""};
inline constexpr TextPair unsafe_path{"Chemin refuse : « {} »", "Path refused: \"{}\""};
inline constexpr TextPair already_exists{"Existe deja : {}", "Already exists: {}"};
inline constexpr TextPair listing_too_large{"Reponse de listage refusee : plus de {} Mio.", "Listing answer refused: more than {} MiB."};

// Opening a connection
inline constexpr TextPair could_not_connect{"Connexion impossible : {}", "Could not connect: {}"};
inline constexpr TextPair cannot_connect{"Connexion impossible", "Cannot connect"};
inline constexpr TextPair cannot_download{"Telechargement impossible", "Cannot download"};
inline constexpr TextPair sftp_not_available{"Les connexions SFTP ne sont pas disponibles dans cette version.",
                                             "SFTP connections are not available in this build."};
inline constexpr TextPair password_in_clear{"Le mot de passe circule en clair ({}).", "The password travels in clear ({})."};

//-----------------------------------------------------------------------------
// The FTP client's texts (English only)
//-----------------------------------------------------------------------------

inline constexpr std::string_view ftp_connection_error = "Connection error: {}";
inline constexpr std::string_view ftp_invalid_response = "Invalid response: [{}] {}";
inline constexpr std::string_view ftp_invalid_syntax = "Response contains an invalid syntax";
inline constexpr std::string_view ftp_invalid_address = "Invalid address: {}";
inline constexpr std::string_view ftp_cr_lf_in_command = "FTP command must not contain CR or LF";
inline constexpr std::string_view ftp_no_address = "could not resolve to any addresses";
inline constexpr std::string_view ftp_write_whole_buffer = "failed to write whole buffer";
inline constexpr std::string_view ftp_timed_out = "timed out after {} s";
inline constexpr std::string_view ftp_closed = "connection closed by the server";

//-----------------------------------------------------------------------------
// The HTTP client's texts (English only)
//-----------------------------------------------------------------------------

inline constexpr std::string_view http_status = "HTTP {} {}";
inline constexpr std::string_view http_builder_error = "builder error for url ({}): {}";
inline constexpr std::string_view http_send_error = "error sending request for url ({}): {}";
inline constexpr std::string_view http_redirect_error = "error following redirect for url ({}): {}";
inline constexpr std::string_view http_body_error = "request or response body error for url ({}): {}";
inline constexpr std::string_view http_redirect_to_http = "redirect from https to http refused";
inline constexpr std::string_view http_timed_out = "operation timed out after {} s";
inline constexpr std::string_view http_bad_host = "invalid host name";

}  // namespace quennel::remote_texts
