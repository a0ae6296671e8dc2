/*
 * Builds the count and filter texts and carries out Enter in the path field. The typed path is
 * checked on disk, then either handed to navigate_to or replaced by the tab's own folder text,
 * with a message quoting it.
 */
#include "pane/path_bar.h"

#include <sys/stat.h>

#include "core/text.h"
#include "core/unicode_text.h"
#include "pane/load_location.h"
#include "pane/navigation.h"

namespace quennel {

namespace {

bool is_local_folder(std::string_view text) {
    const std::optional<LocalPath> path = LocalPath::from_text(text);
    if (!path) return false;
    struct stat st {};
    // The mode is read only after stat succeeds; a path that cannot be reached counts as no
    // folder.
    return ::stat(path->c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

std::string path_bar_count_text(std::size_t items) { return fill(tr("{} elements", "{} items"), {std::to_string(items)}); }

std::optional<PathBarMessage> submit_path_text(Tab& tab, bool show_hidden) {
    // A copy, because path_text is overwritten below while the message still has to quote what was
    // typed.
    const std::string typed(trim_ascii(tab.path_text));
    if (is_local_folder(typed)) {
        navigate_to(tab, typed, show_hidden);
        return std::nullopt;
    }
    tab.path_text = display_path_text(tab);
    return PathBarMessage{std::string(tr("Chemin introuvable", "Path not found")),
                          fill(tr("\"{}\" n'est pas un dossier accessible.", "\"{}\" is not an accessible folder."), {utf8_lossy(typed)})};
}

std::string quick_filter_pill_text(std::string_view filter, std::size_t shown, std::size_t total) {
    return fill(tr("{} \xC2\xB7 {} sur {}", "{} \xC2\xB7 {} of {}"), {filter, std::to_string(shown), std::to_string(total)});
}

}  // namespace quennel
