/*
 * Creates a folder or an empty file inside a folder, renames an entry in place, and turns the text
 * of a rename field back into the bytes of a name. The generic forms follow one path: refuse a bad
 * name, build the target with location_child, make one file system call, and return the target or
 * the error. The LocalPath forms wrap their path, run the generic form on local_file_system() and
 * unwrap the result. name_from_field touches no file, and its result still has to pass the name
 * check in rename_entry.
 */
#include "ops/name_actions.h"

#include <algorithm>
#include <cstdint>

#include "core/path_text.h"
#include "core/text.h"
#include "core/unicode_text.h"
#include "fs/file_system.h"
#include "fs/local_file_system.h"
#include "fs/location_path.h"
#include "ops/ops_texts.h"

namespace quennel {

namespace {

// The same kind of path one level up (an entry of the top stays itself).
LocationPath folder_of(const LocationPath& path) {
    return std::visit(
        [&](const auto& typed) {
            auto parent = typed.parent();
            return parent ? LocationPath(std::move(*parent)) : LocationPath(typed);
        },
        path);
}

std::string_view name_of(const LocationPath& path) { return path_file_name(path_text(path)); }

// The local form's answer: the local path the generic one made.
Result<LocalPath> local_result(Result<LocationPath> made) {
    if (!made) return make_error(made.error());
    // The dereference needs a local path: the callers below start from a LocalPath, and the
    // generic forms must keep that kind.
    return *local_path_of(*made);
}

}  // namespace

std::optional<std::string> entry_name_refusal(std::string_view name) {
    if (quennelops::is_plain_new_name(name)) return std::nullopt;
    // The refused name may hold bytes that are not UTF-8, so the message shows its lossy form.
    return fill(tr(ops_texts::invalid_name), {utf8_lossy(name)});
}

Result<LocationPath> create_folder_in(FileSystem& files, const LocationPath& folder, std::string_view name) {
    if (std::optional<std::string> refusal = entry_name_refusal(name)) return make_error(std::move(*refusal));
    // Join only a name that passed the check above: with "../x" the target would lie outside the
    // folder.
    LocationPath target = location_child(folder, name);
    if (Status made = files.make_dir(target); !made) return make_error(made.error());
    return target;
}

Result<LocationPath> create_file_in(FileSystem& files, const LocationPath& folder, std::string_view name) {
    if (std::optional<std::string> refusal = entry_name_refusal(name)) return make_error(std::move(*refusal));
    LocationPath target = location_child(folder, name);
    if (Status made = files.create_file(target); !made) return make_error(made.error());
    return target;
}

Result<LocationPath> rename_entry(FileSystem& files, const LocationPath& path, std::string_view new_name, bool is_folder) {
    if (std::optional<std::string> refusal = entry_name_refusal(new_name)) return make_error(std::move(*refusal));
    LocationPath target = location_child(folder_of(path), new_name);
    if (name_of(path) == new_name) {
        // Unchanged: nothing to do, as long as the entry is still there.
        if (Result<ItemInfo> there = files.stat(path); !there) return make_error(there.error());
        return target;
    }
    // is_folder is taken on the caller's word and not looked up; the LocalPath form leaves it
    // false and so ends in rename.
    Status renamed = is_folder ? files.rename_folder(path, target) : files.rename(path, target);
    if (!renamed) return make_error(renamed.error());
    return target;
}

Result<LocalPath> create_folder_in(const LocalPath& folder, std::string_view name) {
    return local_result(create_folder_in(local_file_system(), LocationPath(folder), name));
}

Result<LocalPath> create_file_in(const LocalPath& folder, std::string_view name) {
    return local_result(create_file_in(local_file_system(), LocationPath(folder), name));
}

Result<LocalPath> rename_entry(const LocalPath& path, std::string_view new_name) {
    return local_result(rename_entry(local_file_system(), LocationPath(path), new_name));
}

std::string name_from_field(std::string_view current_name, std::string_view field_text) {
    // A valid name is shown byte for byte, so the field text is already exact.
    if (is_valid_utf8(current_name)) return std::string(field_text);
    const std::string shown = utf8_lossy(current_name);
    if (field_text == shown) return std::string(current_name);
    // The character boundaries of the shown text, with the offset in the name where each starts.
    std::vector<std::pair<std::size_t, std::size_t>> bounds{{0, 0}};
    for (std::size_t pos = 0, shown_pos = 0; pos < current_name.size();) {
        const std::size_t start = pos;
        // Decoding moves pos past the character, which is what advances the loop.
        const char32_t c = decode_utf8_at(current_name, pos);
        // A valid character from 0x80 up takes at least two bytes, so a single byte with such a
        // value is a bad one. A real U+FFFD in the name takes three bytes and is not mistaken for
        // it.
        const bool invalid = pos - start == 1 && c >= 0x80;  // shown as U+FFFD
        shown_pos += invalid ? 3 : pos - start;
        // Added after both offsets have moved, so the last pair joins the end of the shown text to
        // the end of the name. The suffix loop needs that pair to stop at 0 at the latest.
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
    // The limits keep the suffix from overlapping the prefix in either text. Bytes can also match
    // inside different characters (C3 A9 and C2 A9 end alike), hence the cut back to a boundary
    // afterwards.
    while (suffix < shown.size() - prefix && suffix < field_text.size() - prefix &&
           shown[shown.size() - 1 - suffix] == field_text[field_text.size() - 1 - suffix]) {
        ++suffix;
    }
    while (!name_offset(shown.size() - suffix)) --suffix;
    // Example: "a", byte FF, "b.txt" is shown in 9 bytes. If the field now has "c" for "b", prefix
    // is 4 (name offset 2) and suffix is 4 (shown offset 5, name offset 3), so the result is "a",
    // FF, "c", ".txt".
    std::string name(current_name.substr(0, *name_offset(prefix)));
    name.append(field_text.substr(prefix, field_text.size() - suffix - prefix));
    name.append(current_name.substr(*name_offset(shown.size() - suffix)));
    return name;
}

}  // namespace quennel
