/*
 * Builds the one-line detail texts of journal entries from native paths, converted to displayable
 * UTF-8 only when a text is returned or joined.
 */
#include "journal/journal_labels.h"

#include <optional>

#include "core/path_text.h"
#include "core/text.h"
#include "core/unicode_text.h"

namespace quennel {

std::string journal_label_items(std::span<const PathString> sources, const PathString& destination) {
    if (sources.empty()) return utf8_lossy(destination);
    std::string text = utf8_lossy(sources.front()) + " \u2192 " + utf8_lossy(destination);
    if (sources.size() > 1) {
        const std::string more = std::to_string(sources.size() - 1);
        // Three sources show the first and "(+2 more)".
        text += fill(tr(" (+{} autres)", " (+{} more)"), {more});
    }
    return text;
}

std::string journal_label_parent_folder(std::span<const PathString> paths) {
    std::optional<std::string> common;
    for (const PathString& path : paths) {
        const std::optional<std::string> parent = path_parent(path);
        // Paths without a parent are skipped, so they neither set the common folder nor make it
        // "multiple folders".
        if (!parent) continue;
        if (!common) {
            common = *parent;
        } else if (!paths_equal(*common, *parent)) {
            return std::string(tr("plusieurs dossiers", "multiple folders"));
        }
    }
    return common ? utf8_lossy(*common) : std::string();
}

}  // namespace quennel
