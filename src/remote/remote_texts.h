// The texts of the remote file systems: the program's own in both languages, and the protocol
// clients' texts, which reach the user unchanged and in English only.
#pragma once

#include <string_view>

#include "core/text.h"

namespace quennel::remote_texts {

// Listings and paths
inline constexpr TextPair unsafe_name_in_listing{"Nom refuse dans le dossier {} : « {} »", "Name refused in the folder {}: \"{}\""};
// The placeholders differ from the single-name text: count, folder, first name, instead of folder,
// name. Three refusals in "/pub" read "3 names refused in the folder /pub, the first: ...". The
// names dropped by keep_safe_entries stay in listing order, so its first one fits here.
inline constexpr TextPair unsafe_names_in_listing{"{} noms refuses dans le dossier {}, le premier : « {} »",
                                                  "{} names refused in the folder {}, the first: \"{}\""};
inline constexpr TextPair unsafe_path{"Chemin refuse : « {} »", "Path refused: \"{}\""};
// Also what remove_remote_temporary returns when the server reports a removal as done but still
// lists the file.
inline constexpr TextPair already_exists{"Existe deja : {}", "Already exists: {}"};
// Returned by the default stat. It must not read as a connection failure to is_connection_failure,
// or remove_remote_temporary would report an error for a file that is gone.
inline constexpr TextPair item_not_found{"Cet element n'existe pas sur le serveur.", "No such item on the server."};
// remove_dir takes an empty folder, so one item that could not be deleted keeps its folder, and
// the folders above it, in place.
inline constexpr TextPair folder_not_emptied{"Dossier non supprime : des elements y restent.", "Folder not removed: items remain in it."};
// The number is in MiB, so a byte limit is divided by 1,048,576 before it is filled in: 8,388,608
// bytes read as 8.
inline constexpr TextPair listing_too_large{"Reponse de listage refusee : plus de {} Mio.", "Listing answer refused: more than {} MiB."};

// Opening a connection
inline constexpr TextPair could_not_connect{"Connexion impossible : {}", "Could not connect: {}"};
// Has no place for a cause, unlike could_not_connect, so the error text has to be shown separately
// if the user is to see it.
inline constexpr TextPair cannot_connect{"Connexion impossible", "Cannot connect"};
inline constexpr TextPair cannot_download{"Telechargement impossible", "Cannot download"};
// Transfer jobs: running labels, planning and the check against the server's ".sha256"
inline constexpr TextPair upload_running{"Envoi en cours", "Upload in progress"};
inline constexpr TextPair download_running{"Telechargement en cours", "Download in progress"};
inline constexpr TextPair remote_delete_running{"Suppression distante", "Remote deletion"};
// Says that the two checksums were compared and differ. When the comparison could not be made,
// could_not_verify is the text that fits, since it says nothing against the file.
inline constexpr TextPair sidecar_mismatch{
    "Verification echouee : l'empreinte SHA-256 du fichier telecharge ne correspond pas au .sha256 publie par le serveur.",
    "Verification failed: the SHA-256 checksum of the downloaded file does not match the .sha256 published by the server."};
inline constexpr TextPair could_not_verify{"Verification .sha256 impossible : {}", "Could not verify the .sha256: {}"};
// Concerns the local .sha256 only; it does not say that the downloaded file is bad.
inline constexpr TextPair could_not_write_sidecar{"Ecriture du .sha256 local impossible : {}", "Could not write the local .sha256: {}"};
inline constexpr TextPair could_not_list{"Listage impossible : {}", "Could not list: {}"};
// A link can lead to a folder above itself, and a walk that followed it might not end. RemoteEntry
// marks links with is_link and leaves is_dir false for them.
inline constexpr TextPair link_not_followed{"Lien symbolique non suivi", "Symbolic link not followed"};
inline constexpr TextPair password_in_clear{"Le mot de passe circule en clair ({}).", "The password travels in clear ({})."};

// The connection dialog
inline constexpr TextPair connection_title{"Connexion reseau", "Network connection"};
inline constexpr TextPair favorites_heading{"FAVORIS", "FAVORITES"};
inline constexpr TextPair remove_this_favorite{"Retirer ce favori", "Remove this favorite"};
inline constexpr TextPair host_label{"Hote", "Host"};
inline constexpr TextPair port_label{"Port", "Port"};
inline constexpr TextPair username_label{"Utilisateur", "Username"};
inline constexpr TextPair password_label{"Mot de passe", "Password"};
// In join_remote_path an empty root folder comes out as "/", and trailing slashes make no
// difference.
inline constexpr TextPair remote_folder_label{"Dossier distant", "Remote folder"};
// In remote_display_url the flag of this name chooses http over https for WebDAV alone; FTP and
// SFTP addresses ignore it.
inline constexpr TextPair insecure_http{"http:// non securise (au lieu de https://)", "insecure http:// (instead of https://)"};
inline constexpr TextPair save_as_favorite{"Enregistrer comme favori", "Save as favorite"};
// The promise about the key holds only while the key file is closed to other accounts, which is
// what the three key file texts below are about.
inline constexpr TextPair save_the_password{"Enregistrer le mot de passe (chiffre par une cle lisible par ce compte uniquement)",
                                            "Save the password (encrypted with a key readable by this account only)"};
inline constexpr TextPair connecting{"Connexion en cours...", "Connecting..."};
inline constexpr TextPair connect_button{"Connecter", "Connect"};
inline constexpr TextPair cancel_button{"Annuler", "Cancel"};
inline constexpr TextPair host_required{"L'hote est requis.", "Host is required."};
// remote_root_path does not rely on this rule: it replaces a "/" in the host by itself.
inline constexpr TextPair invalid_host{"Hote invalide : ni espace, ni « / », ni « \\ », ni caractere de controle.",
                                       "Invalid host: no space, \"/\", \"\\\" or control character."};
// The port is stored in 16 bits, so a typed number has to be checked before it is narrowed: 65558
// would wrap to 22.
inline constexpr TextPair invalid_port{"Port invalide.", "Invalid port."};
inline constexpr TextPair internal_connection_error{"Erreur interne de connexion.", "Internal connection error."};
// The saved passwords' key file refused, said in the dialog filled from a saved connection.
inline constexpr TextPair key_readable_by_others{
    "Le fichier de cl\u00E9 des mots de passe {} est lisible par d'autres utilisateurs : il est refus\u00E9 et les mots de passe "
    "enregistr\u00E9s n'ont pas \u00E9t\u00E9 utilis\u00E9s. Pour le corriger : chmod 600 {}",
    "The password key file {} is readable by other users: it is refused and the saved passwords were not used. To fix it: "
    "chmod 600 {}"};
inline constexpr TextPair key_open_to_others{
    "Le fichier de cl\u00E9 des mots de passe {} est ouvert \u00E0 d'autres utilisateurs : il est refus\u00E9 et les mots de passe "
    "enregistr\u00E9s n'ont pas \u00E9t\u00E9 utilis\u00E9s. Pour le corriger : chmod 600 {}",
    "The password key file {} is open to other users: it is refused and the saved passwords were not used. To fix it: chmod 600 {}"};
// Takes the path once only, as it proposes no command: changing the mode would not cure a wrong
// size or a wrong owner.
inline constexpr TextPair key_not_private_file{
    "Le fichier de cl\u00E9 des mots de passe {} est refus\u00E9 (ce n'est pas un fichier de 32 octets de ce compte) : les mots de "
    "passe enregistr\u00E9s n'ont pas \u00E9t\u00E9 utilis\u00E9s.",
    "The password key file {} is refused (it is not a 32-byte file of this account): the saved passwords were not used."};

//-----------------------------------------------------------------------------
// The FTP client's texts (English only)
//-----------------------------------------------------------------------------

inline constexpr std::string_view ftp_connection_error = "Connection error: {}";
// These client texts are single strings, not pairs, so they stay the same whatever the program's
// language. Since remote_failure.h tells failures apart by their text, check its functions before
// rewording one.
inline constexpr std::string_view ftp_invalid_response = "Invalid response: [{}] {}";
inline constexpr std::string_view ftp_invalid_syntax = "Response contains an invalid syntax";
inline constexpr std::string_view ftp_invalid_address = "Invalid address: {}";
// CR LF ends a command on the FTP control connection, so a path holding one would reach the server
// as two commands. is_safe_remote_name refuses the same characters in listed names.
inline constexpr std::string_view ftp_cr_lf_in_command = "FTP command must not contain CR or LF";
inline constexpr std::string_view ftp_no_address = "could not resolve to any addresses";
inline constexpr std::string_view ftp_write_whole_buffer = "failed to write whole buffer";
// By the contract in remote_failure.h, a time-out is a connection failure but not a dropped
// connection, so it must stay distinct from ftp_closed.
inline constexpr std::string_view ftp_timed_out = "timed out after {} s";
// The case where a new connection may succeed at once, as when a server lets an idle one go.
inline constexpr std::string_view ftp_closed = "connection closed by the server";

//-----------------------------------------------------------------------------
// The HTTP client's texts (English only)
//-----------------------------------------------------------------------------

inline constexpr std::string_view http_status = "HTTP {} {}";
// The address comes first and the cause second, here and in the three texts that follow; swapped
// arguments would still give a plausible sentence.
inline constexpr std::string_view http_builder_error = "builder error for url ({}): {}";
inline constexpr std::string_view http_send_error = "error sending request for url ({}): {}";
inline constexpr std::string_view http_redirect_error = "error following redirect for url ({}): {}";
inline constexpr std::string_view http_body_error = "request or response body error for url ({}): {}";
// Following such a redirect would carry on without encryption an exchange that began with it.
inline constexpr std::string_view http_redirect_to_http = "redirect from https to http refused";
// A time-out in whole words of its own, with the limit in seconds: 30 gives "operation timed out
// after 30 s".
inline constexpr std::string_view http_timed_out = "operation timed out after {} s";
inline constexpr std::string_view http_bad_host = "invalid host name";

// SSH connections
// A request whose answer the connection's loss cut off.
inline constexpr TextPair connection_lost{"Connexion perdue", "Connection lost"};
inline constexpr TextPair authentication_refused{"Authentification refusee", "Authentication refused"};
// Without that file there is no remembered key to compare with, so a new server and a changed key
// could not be told apart.
inline constexpr TextPair no_known_hosts_folder{
    "Aucun dossier de configuration pour le fichier known_hosts : la cle du serveur ne peut pas etre verifiee",
    "No configuration folder for the known_hosts file: the server key cannot be checked"};

// Host-key dialogs
inline constexpr TextPair new_host_key_title{"Nouvelle cle hote", "New host key"};
// On a first connection no key is remembered, so the user's comparison of the fingerprint is what
// ties the key to the server.
inline constexpr TextPair new_host_key_text{"Premiere connexion a {}. Verifie cette empreinte aupres du serveur avant d'accepter.",
                                            "First connection to {}. Verify this fingerprint with the server before accepting."};
inline constexpr TextPair host_key_type_label{"type", "type"};
inline constexpr TextPair host_key_fingerprint_label{"empreinte", "fingerprint"};
inline constexpr TextPair host_key_remembered_note{"Sera memorisee dans le known_hosts de l'application.",
                                                   "Will be remembered in the application's known_hosts."};
inline constexpr TextPair host_key_accept{"Accepter", "Accept"};
inline constexpr TextPair host_key_reject{"Refuser", "Reject"};
inline constexpr TextPair changed_host_key_title{"La cle hote a change", "The host key has changed"};
// Gives both explanations because the key alone cannot tell a reinstalled server from an
// interception; the choice is left to the user.
inline constexpr TextPair changed_host_key_text{
    "Le serveur presente une cle differente de celle memorisee. Cela arrive apres une reinstallation du serveur, mais c'est aussi la "
    "signature d'une interception.",
    "The server presented a different key than the one remembered. This happens after a server reinstall, but it is also the "
    "signature of an interception."};
// Paired with host_key_received_label, so that the remembered key and the presented one can be
// told apart in the dialog.
inline constexpr TextPair host_key_known_label{"connue", "known"};
inline constexpr TextPair host_key_received_label{"recue", "received"};
inline constexpr TextPair host_key_abort{"Interrompre", "Abort"};
// Accepts the presented key in place of the remembered one, so it belongs with the changed-key
// dialog and not with a first connection.
inline constexpr TextPair host_key_replace{"Remplacer la cle", "Replace the key"};

}  // namespace quennel::remote_texts
