#include "journal/journal.h"

#include "journal/journal_labels.h"

#include "core/path_text.h"
#include "core/text.h"
#include "core/unicode_text.h"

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

namespace {

std::string count_label(std::string_view french, std::string_view english, std::uint64_t done) {
    return fill(tr(french, english), {std::to_string(done)});
}

}  // namespace

JournalEntry journal_entry_for(FinishedJournalRecord finished, std::uint64_t id, std::chrono::steady_clock::time_point moment) {
    const std::uint64_t n = finished.done;
    return std::visit(
        [&](auto&& record) -> JournalEntry {
            using Record = std::decay_t<decltype(record)>;
            if constexpr (std::is_same_v<Record, JournalRecord::Copy>) {
                return JournalEntry{count_label("Copier \u00B7 {} element(s)", "Copy \u00B7 {} element(s)", n),
                                    journal_label_items(record.sources, record.destination), JournalKind::Copy{}, moment, id, false,
                                    JournalStatus::NothingToUndo};
            } else if constexpr (std::is_same_v<Record, JournalRecord::Move>) {
                std::string detail = journal_label_items(record.sources, record.destination);
                // A move that put nothing anywhere (every item skipped) leaves nothing to move back.
                const JournalStatus status = !finished.success              ? JournalStatus::ErrorsOccurred
                                             : finished.placed_items.empty() ? JournalStatus::NothingToUndo
                                                                             : JournalStatus::Ok;
                return JournalEntry{count_label("Deplacer \u00B7 {} element(s)", "Move \u00B7 {} element(s)", n), std::move(detail),
                                    JournalKind::Move{record.sources, record.destination, std::move(finished.placed_items)}, moment, id,
                                    false, status};
            } else if (record.permanent) {
                return JournalEntry{count_label("Suppression definitive \u00B7 {} element(s)", "Permanent deletion \u00B7 {} element(s)", n),
                                    journal_label_parent_folder(record.paths), JournalKind::PermanentDelete{}, moment, id, false,
                                    JournalStatus::Irreversible};
            } else {
                // Nothing can be restored unless the Recycle Bin reported the items it holds.
                const bool undoable = finished.success && !finished.recycled_items.empty();
                return JournalEntry{count_label("Corbeille \u00B7 {} element(s)", "Recycle Bin \u00B7 {} element(s)", n),
                                    journal_label_parent_folder(record.paths), JournalKind::Recycle{std::move(finished.recycled_items)},
                                    moment, id, false, undoable ? JournalStatus::Ok : JournalStatus::ErrorsOccurred};
            }
        },
        std::move(finished.record.value));
}

void journal_finished_operations(std::vector<JournalEntry>& journal, std::uint64_t& next_id, std::vector<FinishedJournalRecord> finished,
                                 std::chrono::steady_clock::time_point now) {
    for (FinishedJournalRecord& record : finished) {
        const std::uint64_t id = next_id++;
        journal.push_back(journal_entry_for(std::move(record), id, now));
    }
}

}  // namespace quennel
