#include "journal/journal.h"

#include "core/path_text.h"
#include "core/text.h"
#include "core/utf8.h"

namespace quennel {

namespace {

// The last component as display text; empty when the path has no file name.
std::string file_name_text(const PathString& path) { return utf8_lossy(path_file_name(path)); }

JournalEntry make_entry(std::uint64_t id, std::string label, std::string detail, JournalKind kind) {
    return JournalEntry{std::move(label), std::move(detail), std::move(kind), std::chrono::steady_clock::now(), id, false, JournalStatus::Ok};
}

}  // namespace

void push_journal_entry(std::vector<JournalEntry>& journal, JournalEntry entry) { journal.push_back(std::move(entry)); }

JournalEntry journal_label_rename(std::uint64_t id, const PathString& old_path, const PathString& new_path) {
    return make_entry(id, std::string(tr("Renommage", "Rename")), file_name_text(old_path) + " \u2192 " + file_name_text(new_path),
                      JournalKind::Rename{old_path, new_path});
}

JournalEntry journal_label_new_folder(std::uint64_t id, const PathString& path) {
    return make_entry(id, std::string(tr("Nouveau dossier", "New folder")), utf8_lossy(path), JournalKind::CreateFolder{path});
}

JournalEntry journal_label_new_file(std::uint64_t id, const PathString& path) {
    return make_entry(id, std::string(tr("Nouveau fichier", "New file")), utf8_lossy(path), JournalKind::CreateFile{path});
}

JournalEntry journal_label_batch_rename(std::uint64_t id, std::vector<std::pair<PathString, PathString>> renames) {
    const std::size_t n = renames.size();
    std::string detail;
    if (!renames.empty()) detail = file_name_text(renames.front().first) + " \u2192 " + file_name_text(renames.front().second);
    if (n > 1) detail += fill(tr(" (+{} autres)", " (+{} more)"), {std::to_string(n - 1)});
    std::string label = fill(tr("Renommage par lot \u00B7 {} fichier(s)", "Batch rename \u00B7 {} file(s)"), {std::to_string(n)});
    return make_entry(id, std::move(label), std::move(detail), JournalKind::BatchRename{std::move(renames)});
}

JournalEntry* find_journal_entry(std::vector<JournalEntry>& journal, std::uint64_t id) {
    for (JournalEntry& entry : journal) {
        if (entry.id == id) return &entry;
    }
    return nullptr;
}

std::optional<std::uint64_t> journal_undo_target(const std::vector<JournalEntry>& journal) {
    for (auto it = journal.rbegin(); it != journal.rend(); ++it) {
        if (!it->undone) return it->id;
    }
    return std::nullopt;
}

std::string journal_entry_age(std::chrono::steady_clock::duration elapsed) {
    const long long s = elapsed.count() < 0 ? 0 : std::chrono::duration_cast<std::chrono::seconds>(elapsed).count();
    if (s < 60) return fill(tr("il y a {} s", "{} s ago"), {std::to_string(s)});
    if (s < 3600) return fill(tr("il y a {} min", "{} min ago"), {std::to_string(s / 60)});
    if (s < 86400) return fill(tr("il y a {} h", "{} h ago"), {std::to_string(s / 3600)});
    return fill(tr("il y a {} j", "{} d ago"), {std::to_string(s / 86400)});
}

}  // namespace quennel
