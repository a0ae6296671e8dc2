// Index of this file:
// [SECTION] State
// [SECTION] The pieces of a name
// [SECTION] The preview
#include "tools/batch_rename.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <deque>
#include <limits>
#include <unordered_map>
#include <unordered_set>

#include "core/text.h"
#include "core/unicode_text.h"
#include "fs/location_path.h"
#include "platform/dir_reader.h"
#include "tools/search_regex.h"
#include "tools/tools_texts.h"
#include "tools/tools_unicode.h"

namespace quennel {

//-----------------------------------------------------------------------------
// [SECTION] State
//-----------------------------------------------------------------------------

std::string_view rename_conflict_text(RenameConflict reason) {
    switch (reason) {
        case RenameConflict::None: break;
        case RenameConflict::Duplicate: return tr(tools_texts::rename_conflict_duplicate);
        case RenameConflict::Exists: return tr(tools_texts::rename_conflict_exists);
        case RenameConflict::Empty: return tr(tools_texts::rename_conflict_empty);
        case RenameConflict::Dots: return tr(tools_texts::rename_conflict_dots);
        case RenameConflict::Slash: return tr(tools_texts::rename_conflict_slash);
        case RenameConflict::Nul: return tr(tools_texts::rename_conflict_nul);
        case RenameConflict::TooLong: return tr(tools_texts::rename_conflict_too_long);
    }
    return {};
}

BatchRenameState new_batch_rename_state(std::vector<PathString> items, Side side) {
    BatchRenameState state;
    state.items = std::move(items);
    state.side = side;
    compute_batch_rename(state);
    return state;
}

//-----------------------------------------------------------------------------
// [SECTION] The pieces of a name
//-----------------------------------------------------------------------------

NameParts split_name(std::string_view name, bool is_folder) {
    if (is_folder || name == "..") return NameParts{std::string(name), std::nullopt};
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return NameParts{std::string(name), std::nullopt};
    return NameParts{std::string(name.substr(0, dot)), std::string(name.substr(dot + 1))};
}

namespace {

bool is_name_character(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'; }

// The text of a group reference, appended when the group took part.
void append_group(std::string& out, const Regex& regex, const RegexScratch& scratch, std::string_view text, std::string_view name) {
    std::optional<std::size_t> number;
    if (!name.empty() && std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        std::size_t value = 0;
        for (char c : name) {
            if (value > (std::numeric_limits<std::size_t>::max() - 9) / 10) return;  // no such group
            value = value * 10 + static_cast<std::size_t>(c - '0');
        }
        number = value;
    } else {
        number = regex.group_number(name);
    }
    if (!number) return;
    if (const std::optional<Regex::Span> span = regex.group(scratch, *number)) out.append(text.substr(span->begin, span->end - span->begin));
}

void expand_replacement(std::string& out, const Regex& regex, const RegexScratch& scratch, std::string_view text, std::string_view replacement) {
    std::size_t i = 0;
    while (i < replacement.size()) {
        const char c = replacement[i];
        if (c != '$' || i + 1 >= replacement.size()) {
            out.push_back(c);
            ++i;
            continue;
        }
        const char next = replacement[i + 1];
        if (next == '$') {
            out.push_back('$');
            i += 2;
            continue;
        }
        if (next == '{') {
            const std::size_t close = replacement.find('}', i + 2);
            if (close == std::string_view::npos) {
                out.push_back('$');
                ++i;
                continue;
            }
            append_group(out, regex, scratch, text, replacement.substr(i + 2, close - (i + 2)));
            i = close + 1;
            continue;
        }
        std::size_t end = i + 1;
        while (end < replacement.size() && is_name_character(replacement[end])) ++end;
        if (end == i + 1) {
            out.push_back('$');
            ++i;
            continue;
        }
        append_group(out, regex, scratch, text, replacement.substr(i + 1, end - (i + 1)));
        i = end;
    }
}

// The byte length of the character at pos (1 for an invalid byte).
std::size_t character_length(std::string_view text, std::size_t pos) {
    std::size_t next = pos;
    decode_utf8_at(text, next);
    return next - pos;
}

}  // namespace

std::string regex_replace_all(const Regex& regex, RegexScratch& scratch, std::string_view text, std::string_view replacement) {
    std::string out;
    std::size_t copied = 0;  // text before this is in out
    std::size_t search = 0;
    std::optional<std::size_t> last_end;
    while (search <= text.size()) {
        Regex::Span match;
        if (regex.find(scratch, text, search, match) != Regex::Found::Match) break;
        if (match.begin == match.end && last_end && match.end == *last_end) {
            // An empty match where the last one ended: searched again one character later.
            if (search >= text.size()) break;
            search += character_length(text, search);
            continue;
        }
        out.append(text.substr(copied, match.begin - copied));
        expand_replacement(out, regex, scratch, text, replacement);
        copied = match.end;
        last_end = match.end;
        search = match.end;
    }
    out.append(text.substr(std::min(copied, text.size())));
    return out;
}

std::string plain_replace_all(std::string_view text, std::string_view find, std::string_view replacement, bool case_sensitive) {
    std::string out;
    if (find.empty()) return std::string(text);
    if (case_sensitive) {
        std::size_t pos = 0;
        while (true) {
            const std::size_t at = text.find(find, pos);
            if (at == std::string_view::npos) break;
            out.append(text.substr(pos, at - pos));
            out.append(replacement);
            pos = at + find.size();
        }
        out.append(text.substr(pos));
        return out;
    }
    const std::string target = unicode_full_lower(find);
    std::string lowered;
    std::size_t pos = 0;
    while (pos < text.size()) {
        // The characters from pos, lower-cased one by one, until they spell the target or stop
        // being its beginning.
        lowered.clear();
        std::size_t end = pos;
        bool matched = false;
        while (end < text.size()) {
            std::size_t next = end;
            const char32_t c = decode_utf8_at(text, next);
            if (c >= 0xDC80 && c <= 0xDCFF && next == end + 1) {
                lowered.push_back(text[end]);
            } else {
                append_char_full_lower(lowered, c);
            }
            end = next;
            if (lowered.size() >= target.size()) {
                matched = lowered == target;
                break;
            }
            if (target.compare(0, lowered.size(), lowered) != 0) break;
        }
        if (matched) {
            out.append(replacement);
            pos = end;
        } else {
            const std::size_t length = character_length(text, pos);
            out.append(text.substr(pos, length));
            pos += length;
        }
    }
    return out;
}

std::string change_case(std::string_view stem, CaseMode mode) {
    switch (mode) {
        case CaseMode::Unchanged: return std::string(stem);
        case CaseMode::Upper: return unicode_full_upper(stem);
        case CaseMode::Lower: return unicode_full_lower(stem);
        case CaseMode::Title: break;
    }
    std::string out;
    out.reserve(stem.size());
    bool word_start = true;
    std::size_t pos = 0;
    while (pos < stem.size()) {
        const std::size_t begin = pos;
        const char32_t c = decode_utf8_at(stem, pos);
        if (is_unicode_alphanumeric(c)) {
            if (word_start) {
                append_char_full_upper(out, c);
            } else {
                append_char_full_lower(out, c);
            }
            word_start = false;
        } else {
            out.append(stem.substr(begin, pos - begin));
            word_start = true;
        }
    }
    return out;
}

std::string batch_number(std::int64_t start, std::int64_t step, std::uint64_t index, std::uint64_t digits) {
    const std::uint64_t wrapped = static_cast<std::uint64_t>(start) + static_cast<std::uint64_t>(step) * index;
    const auto value = static_cast<std::int64_t>(wrapped);
    const bool negative = value < 0;
    const std::uint64_t magnitude = negative ? ~wrapped + 1 : wrapped;
    std::string number = std::to_string(magnitude);
    // The dialog keeps digits within 1 to 8; any other value pads no further than 64.
    const std::size_t width = static_cast<std::size_t>(std::min<std::uint64_t>(digits, 64));
    const std::size_t used = number.size() + (negative ? 1 : 0);
    if (used < width) number.insert(0, width - used, '0');
    if (negative) number.insert(0, 1, '-');
    return number;
}

//-----------------------------------------------------------------------------
// [SECTION] The preview
//-----------------------------------------------------------------------------

namespace {}  // namespace

// A folder's names read whole, and what the folder was when they were read.
struct BatchRenameFolderNames {
    PathString folder;
    dev_t device = 0;
    ino_t inode = 0;
    timespec modified{};
    timespec changed{};
    FolderNames listing;
    std::unordered_set<std::string_view> names;
};

namespace {

bool same_time(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

// How long after its last change a folder's names are kept from one compute to the next.
constexpr std::chrono::milliseconds settled_folder_age{100};

// Whether something exists under a name in a folder; an unreadable place counts as free. Each
// folder is opened once. A folder that looks names up byte for byte and holds no more names than a
// few times the lookups asked of it is read once into a set (one large read instead of a lookup per
// name), kept for the next compute while the folder does not change; any other is asked name by
// name. A link takes its name, even a broken one.
class NameLookup {
public:
    NameLookup(std::size_t lookups, std::shared_ptr<BatchRenameFolderNames>& kept) : lookups_(lookups), kept_(kept) {}

    bool exists(std::string_view folder, const std::string& name) {
        if (!opened_ || folder != folder_) open(folder);
        if (listed_) return kept_names_->contains(name);
        struct stat st {};
        return fd_.get() >= 0 && ::fstatat(fd_.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    }

private:
    void open(std::string_view folder) {
        folder_ = folder;
        opened_ = true;
        listed_ = false;
        fd_.reset();
        const std::optional<LocalPath> path = LocalPath::from_text(folder_);
        if (!path || open_folder(*path, fd_) != 0) return;
        if (lookups_ < 64 || !folder_names_are_exact(fd_.get())) return;
        struct stat st {};
        if (::fstat(fd_.get(), &st) != 0) return;
        // The names of the last compute, while the folder is the one they were read from, unchanged
        // since: an entry made, removed or renamed in it changes its times.
        if (kept_ && kept_->folder == folder_ && kept_->device == st.st_dev && kept_->inode == st.st_ino &&
            same_time(kept_->modified, st.st_mtim) && same_time(kept_->changed, st.st_ctim)) {
            listed_ = true;
            kept_names_ = &kept_->names;
            return;
        }
        auto read = std::make_shared<BatchRenameFolderNames>();
        const std::size_t most = std::max<std::size_t>(4096, lookups_ * 8);
        bool end = false;
        while (!end) {
            if (read_some_folder_names(fd_.get(), read->listing, end) != 0 || read->listing.names.size() > most) return;
        }
        read->names.reserve(read->listing.names.size());
        for (const FolderName& n : read->listing.names) read->names.insert(read->listing.name(n));
        listed_ = true;
        // The file system stamps changes with a coarse clock: names read soon after the folder's
        // last change may miss one made in the same tick, and are not kept for the next compute.
        timespec now{};
        ::clock_gettime(CLOCK_REALTIME, &now);
        const auto since = std::chrono::seconds(now.tv_sec - st.st_mtim.tv_sec) + std::chrono::nanoseconds(now.tv_nsec - st.st_mtim.tv_nsec);
        if (since < settled_folder_age) {
            kept_.reset();
            once_ = std::move(read);
            kept_names_ = &once_->names;
            return;
        }
        read->folder = folder_;
        read->device = st.st_dev;
        read->inode = st.st_ino;
        read->modified = st.st_mtim;
        read->changed = st.st_ctim;
        kept_ = std::move(read);
        kept_names_ = &kept_->names;
    }

    std::size_t lookups_;
    std::shared_ptr<BatchRenameFolderNames>& kept_;
    std::shared_ptr<BatchRenameFolderNames> once_;  // names read for this compute alone
    const std::unordered_set<std::string_view>* kept_names_ = nullptr;
    PathString folder_;
    UniqueFd fd_;
    bool opened_ = false;
    bool listed_ = false;
};

// Why a name cannot name an entry of a folder, if it cannot.
RenameConflict name_refusal(std::string_view name) {
    if (name.empty()) return RenameConflict::Empty;
    if (name == "." || name == "..") return RenameConflict::Dots;
    if (name.find('/') != std::string_view::npos) return RenameConflict::Slash;
    if (name.find('\0') != std::string_view::npos) return RenameConflict::Nul;
    if (name.size() > longest_name_bytes) return RenameConflict::TooLong;
    return RenameConflict::None;
}

bool is_folder(const PathString& path) {
    struct stat st {};
    return is_absolute_path(path) && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

void compute_batch_rename(BatchRenameState& state) {
    std::optional<Regex> pattern;
    std::optional<RegexScratch> scratch;
    if (state.use_regex && !state.find.empty()) {
        pattern = Regex::compile(state.find, RegexOptions{!state.case_sensitive, false});
        if (pattern) scratch.emplace();
    }

    if (state.item_folders.size() != state.items.size()) {
        state.item_folders.clear();
        for (const PathString& path : state.items) state.item_folders.push_back(is_folder(path));
    }
    // The rows of the last compute are made again in place (their paths are the items', which do
    // not change while the dialog is open): no row is allocated anew for each change of a rule.
    std::vector<RenamePreview> preview = std::move(state.preview);
    preview.resize(state.items.size());
    // The current names, as text: a view of the path's last component, or its readable copy.
    std::vector<std::string_view> current_names(state.items.size());
    std::deque<std::string> readable;  // its elements never move
    std::string stem;
    for (std::size_t i = 0; i < state.items.size(); ++i) {
        const PathString& path = state.items[i];
        std::string_view name = path_file_name(path);
        if (!is_valid_utf8(name)) name = readable.emplace_back(utf8_lossy(name));
        current_names[i] = name;
        NameParts parts = split_name(name, state.item_folders[i]);
        stem = std::move(parts.stem);
        if (!state.find.empty()) {
            stem = pattern ? regex_replace_all(*pattern, *scratch, stem, state.replace)
                           : plain_replace_all(stem, state.find, state.replace, state.case_sensitive);
        }
        if (state.case_mode != CaseMode::Unchanged) stem = change_case(stem, state.case_mode);
        std::string number;
        if (state.numbering) number = batch_number(state.start, state.step, i, state.digits);
        RenamePreview& row = preview[i];
        if (row.path != path) row.path = path;
        std::string& new_name = row.new_name;
        new_name.assign(state.prefix);
        if (state.numbering && state.position == NumberPosition::Before) new_name += number;
        new_name += stem;
        if (state.numbering && state.position == NumberPosition::After) new_name += number;
        new_name += state.suffix;
        if (parts.extension && !parts.extension->empty()) {
            new_name += '.';
            new_name += *parts.extension;
        }
        row.conflict = false;
        row.reason = RenameConflict::None;
    }

    std::unordered_map<std::string_view, std::size_t> receivers;
    receivers.reserve(preview.size());
    std::vector<const std::size_t*> receiver_counts;  // nodes of the map never move
    receiver_counts.reserve(preview.size());
    for (const RenamePreview& row : preview) {
        std::size_t& count = receivers[row.new_name];
        ++count;
        receiver_counts.push_back(&count);
    }
    NameLookup lookup(preview.size(), state.folder_names);
    for (std::size_t i = 0; i < preview.size(); ++i) {
        RenamePreview& row = preview[i];
        row.reason = name_refusal(row.new_name);
        if (row.reason == RenameConflict::None && *receiver_counts[i] >= 2) row.reason = RenameConflict::Duplicate;
        if (row.reason == RenameConflict::None && row.new_name != current_names[i]) {
            // The items are whole paths of a pane: their folder is what stands before the last slash.
            const std::string_view path = row.path;
            const std::size_t slash = path.rfind('/');
            const std::string_view folder = slash == 0 ? path.substr(0, 1) : path.substr(0, slash);
            if (slash != std::string_view::npos && lookup.exists(folder, row.new_name)) row.reason = RenameConflict::Exists;
        }
        row.conflict = row.reason != RenameConflict::None;
    }
    state.preview = std::move(preview);
}

std::vector<std::pair<PathString, std::string>> filter_names_to_change(const std::vector<RenamePreview>& preview) {
    std::vector<std::pair<PathString, std::string>> renames;
    for (const RenamePreview& row : preview) {
        const std::string_view name = path_file_name(row.path);
        if (!name.empty() && is_valid_utf8(name) && name == row.new_name) continue;
        renames.emplace_back(row.path, row.new_name);
    }
    return renames;
}

bool has_conflict(const std::vector<RenamePreview>& preview) {
    return std::any_of(preview.begin(), preview.end(), [](const RenamePreview& row) { return row.conflict; });
}

}  // namespace quennel
