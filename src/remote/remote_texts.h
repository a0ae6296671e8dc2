// The texts of the remote file systems.
#pragma once

#include "core/text.h"

namespace quennel::remote_texts {

// Listings and paths
inline constexpr TextPair unsafe_name_in_listing{"Nom refuse dans le dossier {} : « {} »", "Name refused in the folder {}: \"{}\""};

// Connections
inline constexpr TextPair protocol_not_in_build{"Ce protocole n'est pas disponible dans cette version", "This protocol is not available in this build"};

// SSH connections
inline constexpr TextPair authentication_refused{"Authentification refusee", "Authentication refused"};
inline constexpr TextPair no_known_hosts_folder{"Aucun dossier de configuration pour le fichier known_hosts : la cle du serveur ne peut pas etre verifiee",
                                                "No configuration folder for the known_hosts file: the server key cannot be checked"};

// Host-key dialogs
inline constexpr TextPair new_host_key_title{"Nouvelle cle hote", "New host key"};
inline constexpr TextPair new_host_key_text{"Premiere connexion a {}. Verifie cette empreinte aupres du serveur avant d'accepter.",
                                            "First connection to {}. Verify this fingerprint with the server before accepting."};
inline constexpr TextPair host_key_type_label{"type", "type"};
inline constexpr TextPair host_key_fingerprint_label{"empreinte", "fingerprint"};
inline constexpr TextPair host_key_remembered_note{"Sera memorisee dans le known_hosts de l'application.",
                                                   "Will be remembered in the application's known_hosts."};
inline constexpr TextPair host_key_accept{"Accepter", "Accept"};
inline constexpr TextPair host_key_reject{"Refuser", "Reject"};
inline constexpr TextPair changed_host_key_title{"La cle hote a change", "The host key has changed"};
inline constexpr TextPair changed_host_key_text{
    "Le serveur presente une cle differente de celle memorisee. Cela arrive apres une reinstallation du serveur, mais c'est aussi la "
    "signature d'une interception.",
    "The server presented a different key than the one remembered. This happens after a server reinstall, but it is also the "
    "signature of an interception."};
inline constexpr TextPair host_key_known_label{"connue", "known"};
inline constexpr TextPair host_key_received_label{"recue", "received"};
inline constexpr TextPair host_key_abort{"Interrompre", "Abort"};
inline constexpr TextPair host_key_replace{"Remplacer la cle", "Replace the key"};

}  // namespace quennel::remote_texts
