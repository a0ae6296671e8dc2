/*
 * Turns an errno value into a message in the interface language. A fixed table gives the French
 * and English wording of common errors; a code outside it falls back to the C library's English
 * description, which the French interface introduces with a French phrase. os_error_text builds on
 * os_error_message and appends the number, so the code stays readable whatever the language.
 */
#include "platform/os_error.h"

#include <cerrno>
#include <cstring>

#include "core/text.h"

namespace quennel {

namespace {

// One errno value with its French and English wording, in that order.
struct ErrorText {
    int code;
    TextPair text;
};

// Searched from the top, so the first entry for a code wins. Codes are the errno macros, and on
// Linux EAGAIN also covers EWOULDBLOCK, which has the same value.
const ErrorText error_texts[] = {
    {ENOENT, {"Fichier ou dossier introuvable", "No such file or folder"}},
    {EACCES, {"Permission refusee", "Permission denied"}},
    {EPERM, {"Operation non permise", "Operation not permitted"}},
    {ENOTDIR, {"N'est pas un dossier", "Not a folder"}},
    {EISDIR, {"Est un dossier", "Is a folder"}},
    {ELOOP, {"Trop de niveaux de liens symboliques", "Too many levels of symbolic links"}},
    {ENAMETOOLONG, {"Nom de fichier trop long", "File name too long"}},
    {EEXIST, {"Le fichier existe deja", "File exists"}},
    {ENOTEMPTY, {"Dossier non vide", "Folder not empty"}},
    {EIO, {"Erreur d'entree/sortie", "Input/output error"}},
    {ENOMEM, {"Memoire insuffisante", "Out of memory"}},
    {EMFILE, {"Trop de fichiers ouverts", "Too many open files"}},
    {ENFILE, {"Trop de fichiers ouverts dans le systeme", "Too many open files in the system"}},
    {ENODEV, {"Peripherique introuvable", "No such device"}},
    {ENXIO, {"Peripherique ou adresse introuvable", "No such device or address"}},
    {ENOSPC, {"Plus d'espace disponible sur le peripherique", "No space left on device"}},
    {EROFS, {"Systeme de fichiers en lecture seule", "Read-only file system"}},
    {EBUSY, {"Peripherique ou ressource occupe", "Device or resource busy"}},
    {EXDEV, {"Lien entre peripheriques impossible", "Invalid cross-device link"}},
    {EINVAL, {"Argument invalide", "Invalid argument"}},
    {ETIMEDOUT, {"Delai d'attente depasse", "Timed out"}},
    {EHOSTDOWN, {"L'hote est hors service", "Host is down"}},
    {EHOSTUNREACH, {"Hote injoignable", "No route to host"}},
    {ENOTCONN, {"Le point de terminaison n'est pas connecte", "Transport endpoint is not connected"}},
    {ESTALE, {"Descripteur de fichier perime", "Stale file handle"}},
    {ECONNREFUSED, {"Connexion refusee", "Connection refused"}},
    {EAGAIN, {"Ressource temporairement indisponible", "Resource temporarily unavailable"}},
    {EINTR, {"Appel systeme interrompu", "Interrupted system call"}},
    {EOVERFLOW, {"Valeur trop grande pour le type de donnees", "Value too large for defined data type"}},
    {EDQUOT, {"Quota d'espace disque depasse", "Disk quota exceeded"}},
    {ETXTBSY, {"Fichier texte occupe", "Text file busy"}},
};

}  // namespace

std::string os_error_message(int code) {
    for (const ErrorText& e : error_texts) {
        if (e.code == code) return e.text.str();
    }
    // strerrordesc_np ignores the locale and returns null for a number it does not know, which
    // becomes "Unknown error".
    const char* name = strerrordesc_np(code);
    const std::string english = name != nullptr ? name : "Unknown error";
    return ui_is_english() ? english : fill("Erreur du systeme : {}", {english});
}

// ENOENT, which is 2 on Linux, reads "No such file or folder (os error 2)" in English.
std::string os_error_text(int code) {
    return fill("{} (os error {})", {os_error_message(code), std::to_string(code)});
}

}  // namespace quennel
