#include "fs/file_system.h"

#include "core/text.h"

namespace quennel {

std::string wrong_kind_of_path_text() {
    return std::string(tr("Ce chemin appartient a un autre type d'emplacement.", "This path belongs to another kind of location."));
}

std::string archive_read_only_text() {
    return std::string(tr("Navigation dans une archive en lecture seule : creation/renommage/suppression non pris en charge.",
                          "Read-only browsing inside an archive: create/rename/delete is not supported."));
}

}  // namespace quennel
