#include "ops/name_actions.h"

#include <algorithm>
#include <cstdint>

#include "core/path_text.h"
#include "core/text.h"
#include "core/unicode_text.h"
#include "fs/local_file_system.h"
#include "ops/ops_texts.h"
#include "fs/location_path.h"

namespace quennel {

namespace {

// The folder of a local path ("/" for an entry of the root).
LocalPath folder_of(const LocalPath& path) {
    std::optional<LocalPath> parent = path.parent();
    return parent ? std::move(*parent) : path;
}

}  // namespace

std::optional<std::string> entry_name_refusal(std::string_view name) {
    if (is_plain_name(name)) return std::nullopt;
    return fill(tr(ops_texts::invalid_name), {utf8_lossy(name)});
}

Result<LocalPath> create_folder_in(const LocalPath& folder, std::string_view name) {
    if (std::optional<std::string> refusal = entry_name_refusal(name)) return make_error(std::move(*refusal));
    LocalPath target = folder.join(name);
    if (Status made = local_file_system().make_dir(target); !made) return make_error(made.error());
    return target;
}

Result<LocalPath> create_file_in(const LocalPath& folder, std::string_view name) {
    if (std::optional<std::string> refusal = entry_name_refusal(name)) return make_error(std::move(*refusal));
    LocalPath target = folder.join(name);
    if (Status made = local_file_system().create_file(target); !made) return make_error(made.error());
    return target;
}

Result<LocalPath> rename_entry(const LocalPath& path, std::string_view new_name) {
    if (std::optional<std::string> refusal = entry_name_refusal(new_name)) return make_error(std::move(*refusal));
    LocalPath target = folder_of(path).join(new_name);
    if (path_file_name(path.str()) == new_name) {
        // Unchanged: nothing to do, as long as the entry is still there.
        if (Result<ItemInfo> there = local_file_system().stat(path); !there) return make_error(there.error());
        return target;
    }
    if (Status renamed = local_file_system().rename(path, target); !renamed) return make_error(renamed.error());
    return target;
}

std::string name_from_field(std::string_view current_name, std::string_view field_text) {
    if (is_valid_utf8(current_name)) return std::string(field_text);
    const std::string shown = utf8_lossy(current_name);
    if (field_text == shown) return std::string(current_name);
    // The character boundaries of the shown text, with the offset in the name where each starts.
    std::vector<std::pair<std::size_t, std::size_t>> bounds{{0, 0}};
    for (std::size_t pos = 0, shown_pos = 0; pos < current_name.size();) {
        const std::size_t start = pos;
        const char32_t c = decode_utf8_at(current_name, pos);
        const bool invalid = pos - start == 1 && c >= 0x80;  // shown as U+FFFD
        shown_pos += invalid ? 3 : pos - start;
        bounds.emplace_back(shown_pos, pos);
    }
    auto name_offset = [&](std::size_t shown_offset) -> std::optional<std::size_t> {
        for (const auto& [s_off, n_off] : bounds) {
            if (s_off == shown_offset) return n_off;
        }
        return std::nullopt;
    };
    // The longest unchanged start and end, cut back to character boundaries.
    std::size_t prefix = 0;
    while (prefix < shown.size() && prefix < field_text.size() && shown[prefix] == field_text[prefix]) ++prefix;
    while (!name_offset(prefix)) --prefix;
    std::size_t suffix = 0;
    while (suffix < shown.size() - prefix && suffix < field_text.size() - prefix &&
           shown[shown.size() - 1 - suffix] == field_text[field_text.size() - 1 - suffix]) {
        ++suffix;
    }
    while (!name_offset(shown.size() - suffix)) --suffix;
    std::string name(current_name.substr(0, *name_offset(prefix)));
    name.append(field_text.substr(prefix, field_text.size() - suffix - prefix));
    name.append(current_name.substr(*name_offset(shown.size() - suffix)));
    return name;
}

BatchRenameOutcome apply_batch_renames(const std::vector<std::pair<LocalPath, std::string>>& renames, const BatchRenameCall& call) {
    const BatchRenameCall rename = call ? call : [](const LocalPath& from, const LocalPath& to) { return local_file_system().rename(from, to); };
    BatchRenameOutcome outcome;
    enum class Place : std::uint8_t { Temporary, NewName, OldName };
    struct Staged {
        LocalPath path;
        LocalPath temporary;
        LocalPath target;
        Place place = Place::Temporary;
    };
    std::vector<Staged> staged;
    for (std::size_t i = 0; i < renames.size(); ++i) {
        const auto& [path, new_name] = renames[i];
        if (std::optional<std::string> refusal = entry_name_refusal(new_name)) {
            outcome.errors.emplace_back(path.str(), std::move(*refusal));
            continue;
        }
        LocalPath temporary = folder_of(path).join(".quennel_tmp_" + std::to_string(i));
        if (Status moved = rename(path, temporary); !moved) {
            outcome.errors.emplace_back(path.str(), moved.error());
            continue;
        }
        staged.push_back(Staged{path, std::move(temporary), folder_of(path).join(new_name)});
    }

    // An item at its temporary name goes back to its old name. When an item of the batch took that
    // name in the second step, that item gives way first (and goes back itself).
    const auto restore = [&](auto& self, std::size_t k) -> void {
        for (;;) {
            Status back = rename(staged[k].temporary, staged[k].path);
            if (back) {
                staged[k].place = Place::OldName;
                return;
            }
            const auto holder = std::find_if(staged.begin(), staged.end(), [&](const Staged& other) {
                return other.place == Place::NewName && paths_equal(other.target.str(), staged[k].path.str());
            });
            if (holder == staged.end()) {
                outcome.errors.emplace_back(staged[k].temporary.str(), back.error());
                return;
            }
            if (Status gave_way = rename(holder->target, holder->temporary); !gave_way) {
                outcome.errors.emplace_back(staged[k].temporary.str(), back.error());
                return;
            }
            holder->place = Place::Temporary;
            self(self, static_cast<std::size_t>(holder - staged.begin()));
        }
    };
    for (std::size_t k = 0; k < staged.size(); ++k) {
        const Status moved = rename(staged[k].temporary, staged[k].target);
        if (moved) {
            staged[k].place = Place::NewName;
            continue;
        }
        // The failure names the item's path before the batch; the item goes back to it.
        outcome.errors.emplace_back(staged[k].path.str(), moved.error());
        restore(restore, k);
    }
    for (const Staged& item : staged) {
        if (item.place == Place::NewName) outcome.done.emplace_back(item.path.str(), item.target.str());
    }
    return outcome;
}

}  // namespace quennel
