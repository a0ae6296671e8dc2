/*
 * Decides which recorded items of a frame a query names, by redoing the toolkit's id hashing from
 * the last part of a path outwards through the item's id scopes, with labels and window names as
 * the other ways to match. item_answers judges one item, matching_items collects those that pass,
 * and find_recorded_item wants exactly one. The entries of windows have an empty id stack and are
 * looked up by find_recorded_window. parse_item_table turns a text table back into items, so that
 * the same queries work on it.
 */
#include "support/item_lookup.h"

#include <gtest/gtest.h>
#include <imgui_internal.h>
#include <nlohmann/json.hpp>

#include <charconv>
#include <cstdio>
#include <sstream>

namespace quennel::test {

namespace {

// Gives at least one part, even for empty text, which callers of back() rely on; "a//b" gives "a",
// "" and "b". The parts are views into text, which has to outlive them.
std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    for (std::size_t start = 0;;) {
        const std::size_t at = text.find(separator, start);
        parts.push_back(text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
        if (at == std::string_view::npos) return parts;
        start = at + 1;
    }
}

// Without "##" find gives npos and the whole label is kept: "Save##2" shows "Save", and "##row"
// shows nothing.
std::string_view visible_part(std::string_view label) { return label.substr(0, label.find("##")); }

// The id of `part` made under `seed`, as the toolkit makes it: "$$N" stands for the integer N.
ImGuiID hash_part(std::string_view part, ImGuiID seed) {
    // A bare "$$" is too short to hold a number and is hashed as text.
    if (part.size() > 2 && part.starts_with("$$")) {
        int n = 0;
        const auto [end, error] = std::from_chars(part.data() + 2, part.data() + part.size(), n);
        // The whole rest must be a number: "$$3" hashes the bytes of the int 3, as PushID(3) does,
        // while "$$3x" is hashed as text.
        if (error == std::errc() && end == part.data() + part.size()) return ImHashData(&n, sizeof(n), seed);
    }
    return ImHashStr(part.data(), part.size(), seed);
}

// Whether a part names a component of a window name: the component itself, what it shows before
// "##", or a child window's own name without the "_1A2B3C4D" the toolkit appends.
bool names_window_component(std::string_view part, std::string_view component) {
    // An empty part would otherwise equal the empty visible part of a component such as "##list".
    if (part.empty()) return false;
    if (part == component || part == visible_part(component)) return true;
    // The suffix is nine characters, "_" and eight hex digits, with at least one character of name
    // before it. "pane_left_1A2B3C4D" has 18 characters, so the "_" is looked for at index 9 and
    // the name is the first 9.
    if (component.size() > 9 && component[component.size() - 9] == '_') {
        const std::string_view suffix = component.substr(component.size() - 8);
        const bool hex = suffix.find_first_not_of("0123456789ABCDEF") == std::string_view::npos;
        if (hex && part == component.substr(0, component.size() - 9)) return true;
    }
    return false;
}

// The item's window path, outermost first.
std::vector<std::string_view> window_components(const RecordedItem& item) { return split(item.window, '/'); }

// The "/" required after the name keeps "Log" from matching a window called "Logger". Failing
// that, one component at any depth is enough.
bool in_named_window(const RecordedItem& item, std::string_view name) {
    // The window itself or a child of it, also for a name that holds a "/".
    if (item.window == name || (item.window.size() > name.size() && item.window.starts_with(name) && item.window[name.size()] == '/'))
        return true;
    for (std::string_view component : window_components(item)) {
        if (names_window_component(name, component)) return true;
    }
    return false;
}

// "Save##2" is named by "Save" and by "Save##2". The check for an empty label keeps an empty part
// from matching every item without one.
bool label_names(const RecordedItem& item, std::string_view part) {
    return !item.label.empty() && (item.label == part || visible_part(item.label) == part);
}

// parts[0 .. end) are names of windows around the item, outermost first, in that order.
bool all_window_names(const RecordedItem& item, const std::vector<std::string_view>& parts, std::size_t end, std::size_t& window_limit) {
    const std::vector<std::string_view> components = window_components(item);
    // Goes from the innermost name outwards, and each search resumes just outside the last match
    // because window_limit is shared with the caller. Windows may be skipped but not reordered:
    // "a", "c" fits the path a/b/c, while "c", "a" does not.
    for (std::size_t i = end; i-- > 0;) {
        bool found = false;
        while (window_limit > 0) {
            --window_limit;
            if (names_window_component(parts[i], components[window_limit])) {
                found = true;
                break;
            }
        }
        if (!found) return false;
    }
    return true;
}

// Takes the parts from last to first and tries each as an id scope, then as the item's label, then
// as the end of an id hashed from seed 0, and finally as a window name. The last two settle the
// answer at once, since the parts left over must then be window names.
bool path_names(const RecordedItem& item, const std::vector<std::string_view>& parts) {
    const std::size_t n = parts.size();
    // chain[k] is what the part k steps from the end must hash to; chain[k + 1] is its seed.
    std::vector<ImGuiID> chain{item.id};
    for (std::size_t i = 0; i < item.id_stack_size; ++i) chain.push_back(item.id_stack[i]);
    std::size_t level = 0;
    std::size_t window_limit = window_components(item).size();
    for (std::size_t i = n; i-- > 0;) {
        const std::string_view part = parts[i];
        // For "list/row", "row" hashed under chain[1] must give chain[0], the item's own id; then
        // "list" hashed under chain[2] must give chain[1]. The outermost id has no seed in the
        // chain and cannot be checked this way.
        if (level + 1 < chain.size() && hash_part(part, chain[level + 1]) == chain[level]) {
            ++level;
            continue;
        }
        // A label counts for the last part alone. It steps past the item's id, so the next part is
        // compared with the innermost scope.
        if (i == n - 1 && label_names(item, part)) {
            ++level;
            continue;
        }
        // An id made from a fixed seed rather than the scopes: parts j..i hashed from nothing.
        if (level < chain.size()) {
            // Tries longer and longer runs that end at part i: for "a/b/c" first "c", then "b/c",
            // then "a/b/c".
            for (std::size_t j = i + 1; j-- > 0;) {
                ImGuiID id = 0;
                for (std::size_t k = j; k <= i; ++k) id = hash_part(parts[k], id);
                if (id == chain[level]) return all_window_names(item, parts, j, window_limit);
            }
        }
        // The name of a window around the item; the last part names the item itself.
        if (i == n - 1) return false;
        // From here outwards no more id scopes are tried: this part and those before it must be
        // window names.
        return all_window_names(item, parts, i + 1, window_limit);
    }
    // The path may start at an inner scope; the scopes and windows outside it are not required.
    return true;
}

}  // namespace

bool item_answers(const RecordedItem& item, const ItemQuery& query) {
    // Tested before the id stack, so a query by id can also find a window's own entry.
    if (query.id != 0) return item.id == query.id;
    // A window's own entry is found by find_recorded_window (its id stack is left empty).
    if (item.id_stack_size == 0) return false;
    if (!query.window.empty() && !in_named_window(item, query.window)) return false;
    if (query.path.empty()) return false;
    const std::vector<std::string_view> parts = split(query.path, '/');
    if (path_names(item, parts)) return true;
    // A path of one part has already been compared with the label in path_names.
    return parts.size() > 1 && label_names(item, query.path);
}

namespace {

std::string item_text(const RecordedItem& item) {
    char id[16];
    std::snprintf(id, sizeof id, "0x%08X", item.id);
    std::ostringstream out;
    out << id << " \"" << item.label << "\" in \"" << item.window << "\" at (" << item.min.x << ", " << item.min.y << ")-(" << item.max.x << ", "
        << item.max.y << ")";
    return out.str();
}

}  // namespace

std::string describe(const ItemQuery& query) {
    if (query.id != 0) {
        char id[16];
        std::snprintf(id, sizeof id, "0x%08X", query.id);
        return std::string("the item ") + id;
    }
    return "\"" + query.path + "\"" + (query.window.empty() ? std::string() : " in \"" + query.window + "\"");
}

// The pointers refer to elements of items and are valid until that vector changes.
std::vector<const RecordedItem*> matching_items(const std::vector<RecordedItem>& items, const ItemQuery& query) {
    std::vector<const RecordedItem*> found;
    for (const RecordedItem& item : items) {
        if (item_answers(item, query)) found.push_back(&item);
    }
    return found;
}

std::optional<RecordedItem> find_recorded_item(const std::vector<RecordedItem>& items, const ItemQuery& query) {
    const std::vector<const RecordedItem*> found = matching_items(items, query);
    // Finding nothing is not reported here, so a caller can use this to test for absence.
    if (found.empty()) return std::nullopt;
    if (found.size() > 1) {
        std::string list;
        for (const RecordedItem* item : found) list += "\n  " + item_text(*item);
        ADD_FAILURE() << describe(query) << " names " << found.size() << " items:" << list;
        return std::nullopt;
    }
    // A copy, so the result outlives the recording it came from.
    return *found.front();
}

std::optional<RecordedItem> find_recorded_window(const std::vector<RecordedItem>& items, std::string_view name) {
    std::vector<const RecordedItem*> found;
    for (const RecordedItem& item : items) {
        // A window's own entry has its full window path as its label and no id scopes.
        if (item.label != item.window || item.id_stack_size != 0) continue;
        // Compares the full path or the innermost component, so a parent's name does not also find
        // its children.
        if (item.window == name || names_window_component(name, window_components(item).back())) found.push_back(&item);
    }
    if (found.empty()) return std::nullopt;
    if (found.size() > 1) {
        std::string list;
        for (const RecordedItem* item : found) list += "\n  " + item_text(*item);
        ADD_FAILURE() << "the window \"" << name << "\" is one of " << found.size() << ":" << list;
        return std::nullopt;
    }
    return *found.front();
}

std::vector<RecordedItem> parse_item_table(std::string_view text) {
    std::vector<RecordedItem> items;
    for (std::string_view line : split(text, '\n')) {
        // With false as the last argument bad JSON gives a discarded value instead of an
        // exception, which the next check skips along with empty lines.
        const nlohmann::json j = nlohmann::json::parse(line, nullptr, false);
        if (!j.is_object()) continue;
        try {
            RecordedItem item;
            // A missing key or a wrong type throws; as push_back comes last, an item read halfway
            // is dropped whole.
            item.id = j.at("id").get<ImGuiID>();
            item.label = j.at("label").get<std::string>();
            item.window = j.at("window").get<std::string>();
            const auto& rect = j.at("rect");
            item.min = ImVec2(rect.at(0).get<float>(), rect.at(1).get<float>());
            item.max = ImVec2(rect.at(2).get<float>(), rect.at(3).get<float>());
            const auto& clip = j.at("clip");
            item.clip_min = ImVec2(clip.at(0).get<float>(), clip.at(1).get<float>());
            item.clip_max = ImVec2(clip.at(2).get<float>(), clip.at(3).get<float>());
            item.status = j.at("status").get<int>();
            for (const auto& id : j.at("ids")) {
                // Ids beyond the room in id_stack are dropped, not written past its end.
                if (item.id_stack_size == item.id_stack.size()) break;
                item.id_stack[item.id_stack_size++] = id.get<ImGuiID>();
            }
            items.push_back(std::move(item));
        } catch (const nlohmann::json::exception&) {
        }
    }
    return items;
}

}  // namespace quennel::test
