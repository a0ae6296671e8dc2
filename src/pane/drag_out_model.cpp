/*
 * Decides which paths a drag carries, turns the point where it ended into a folder, and formats
 * and appends a debug line. drag_out_paths runs before the drag and may replace the tab's
 * selection and move its cursor. finish_drag_out runs afterwards: it converts the end position to
 * window points, looks for a target there, then logs both. Nothing is kept between calls, so the
 * caller must hand the same targets and dragged paths to the closing step.
 */
#include "pane/drag_out_model.h"

#include <fcntl.h>
#include <unistd.h>

#include <charconv>
#include <cmath>

#include "core/path_text.h"
#include "core/unicode_text.h"
#include "pane/selection.h"
#include "platform/folders.h"
#include "platform/local_files.h"

namespace quennel {

namespace {

// 100-nanosecond intervals from 1601-01-01 to 1970-01-01.
constexpr std::int64_t intervals_before_unix_epoch = 116444736000000000;

// Both edges count, so rows that touch share a line: with rows at y 0 to 20 and 20 to 40, y = 20
// is in both and list order decides. A NaN coordinate fails every comparison and is in no
// rectangle.
bool contains(const DropRect& r, DropPoint p) { return p.x >= r.min_x && p.x <= r.max_x && p.y >= r.min_y && p.y <= r.max_y; }

void append_float(std::string& out, float value) {
    // Handled first because to_chars spells NaN in lower case and may add a sign.
    if (std::isnan(value)) {
        out += "NaN";
        return;
    }
    // Large enough for any float in fixed notation: the greatest has 39 digits before the point,
    // and the tiniest fractions stay below 60 characters.
    char buf[64];
    // Fixed notation, the fewest digits that read back as the same float.
    const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
    out.append(buf, r.ptr);
}

void append_one_decimal(std::string& out, float value) {
    if (std::isnan(value)) {
        out += "NaN";
        return;
    }
    char buf[64];
    // Rounds to one digit after the point and keeps a zero there: 10.26 becomes "10.3" and 7
    // becomes "7.0".
    const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 1);
    out.append(buf, r.ptr);
}

void append_lower_hex(std::string& out, unsigned value) {
    const char* digits = "0123456789abcdef";
    bool started = false;
    for (int shift = 28; shift >= 0; shift -= 4) {
        const unsigned d = (value >> shift) & 0xF;
        // Skips leading zeros but always writes the last digit: 0x1B gives "1b", and 0 gives "0"
        // rather than nothing.
        if (d != 0 || started || shift == 0) {
            out.push_back(digits[d]);
            started = true;
        }
    }
}

// The path in double quotes, escaped so that it stays on one line and reads back unambiguously.
void append_quoted(std::string& out, std::string_view path) {
    out.push_back('"');
    std::size_t pos = 0;
    while (pos < path.size()) {
        const std::size_t start = pos;
        const char32_t c = decode_utf8_at(path, pos);
        // The length test matters: one consumed byte cannot be a real encoding of a code point
        // this high, so the value marks a raw byte. The byte itself is read back from the path and
        // written as two upper-case digits, such as \xFF.
        if (pos - start == 1 && c >= 0xDC80 && c <= 0xDCFF) {  // a byte that is not UTF-8
            out += "\\x";
            const auto byte = static_cast<unsigned char>(path[start]);
            out.push_back("0123456789ABCDEF"[byte >> 4]);
            out.push_back("0123456789ABCDEF"[byte & 0xF]);
        } else if (c == '\\') {
            // Without this, a name holding a backslash and an n would look the same as one holding
            // a line feed.
            out += "\\\\";
        } else if (c == '"') {
            out += "\\\"";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) {
            out += "\\u{";
            append_lower_hex(out, static_cast<unsigned>(c));
            out.push_back('}');
        } else {
            // Copies the original bytes of the character instead of encoding it again.
            out.append(path.substr(start, pos - start));
        }
    }
    out.push_back('"');
}

void append_corner(std::string& out, float x, float y) {
    out.push_back('[');
    append_one_decimal(out, x);
    out.push_back(' ');
    append_one_decimal(out, y);
    out.push_back(']');
}

}  // namespace

std::optional<PathString> drop_target_at(const std::vector<DropTarget>& targets, const std::vector<PathString>& dragged, DropPoint local) {
    for (const DropTarget& target : targets) {
        if (!contains(target.rect, local)) continue;
        bool is_dragged = false;
        for (const PathString& path : dragged) {
            if (paths_equal(target.folder, path)) {
                is_dragged = true;
                break;
            }
        }
        // A dragged folder does not end the search; a later target that also holds the point can
        // still be chosen.
        if (!is_dragged) return target.folder;
    }
    return std::nullopt;
}

std::optional<std::vector<PathString>> drag_out_paths(Tab& tab, std::size_t row) {
    // The range test must stand before the entry is indexed.
    if (!is_local(tab) || row >= tab.entries.size() || tab.entries[row].is_parent) return std::nullopt;
    PathString path = tab.entries[row].path();
    if (tab.selection.contains(path)) return selected_paths(tab);
    tab.selection.clear();
    tab.selection.insert(path);
    tab.cursor = row;
    // The move comes last because the selection lookup and insert above still read the path.
    return std::vector<PathString>{std::move(path)};
}

DropPoint drop_local_position(std::int32_t physical_x, std::int32_t physical_y, float ppp, DropPoint inner_min) {
    // The division comes first because inner_min is already in logical points: x = 300 at ppp 2
    // with a corner at 100 gives 150 - 100 = 50.
    return DropPoint{static_cast<float>(physical_x) / ppp - inner_min.x, static_cast<float>(physical_y) / ppp - inner_min.y};
}

std::string drag_out_log_line(std::chrono::system_clock::time_point time, std::int32_t cursor_x, std::int32_t cursor_y, float ppp,
                              DropPoint inner_min, DropPoint local, const std::vector<DropTarget>& targets,
                              const std::optional<PathString>& destination) {
    // Nanoseconds divided by 100 give whole intervals, dropping the remainder. One second after
    // the Unix epoch is 10000000 intervals, which is logged as 116444736010000000.
    const auto since_unix = std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch()).count() / 100;
    std::string out = "[SystemTime { intervals: ";
    out += std::to_string(since_unix + intervals_before_unix_epoch);
    out += " }] cursor_phys=(";
    out += std::to_string(cursor_x);
    out += ", ";
    out += std::to_string(cursor_y);
    out += ") ppp=";
    append_float(out, ppp);
    out += " inner_rect_min=(";
    append_float(out, inner_min.x);
    out += ", ";
    append_float(out, inner_min.y);
    out += ") local_pos=(";
    append_float(out, local.x);
    out += ", ";
    append_float(out, local.y);
    out += ") targets=[";
    for (std::size_t i = 0; i < targets.size(); ++i) {
        if (i > 0) out += ", ";
        out.push_back('(');
        // One target reads like ("/a", [[0.0 20.0] - [200.0 40.0]]).
        append_quoted(out, targets[i].folder);
        out += ", [";
        append_corner(out, targets[i].rect.min_x, targets[i].rect.min_y);
        out += " - ";
        append_corner(out, targets[i].rect.max_x, targets[i].rect.max_y);
        out += "])";
    }
    out += "] dest_dir=";
    if (destination) {
        out += "Some(";
        append_quoted(out, *destination);
        out.push_back(')');
    } else {
        out += "None";
    }
    return out;
}

std::optional<PathString> drag_out_log_path() {
    auto dir = private_temp_dir();
    if (!dir) return std::nullopt;
    return join_path(*dir, "quennel_dnd_debug.log");
}

void append_drag_out_log(std::string_view line) {
    const auto path = drag_out_log_path();
    if (!path) return;
    // No link followed: the folder is private, but a planted link must not redirect the write.
    const UniqueFd fd(::open(path->c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fd.valid()) return;
    // Line and line feed go into one buffer, so they are handed over in a single call.
    std::string text(line);
    text.push_back('\n');
    (void)write_all(fd.get(), text);
}

std::optional<PathString> finish_drag_out(const DragOutResult& end, const std::vector<DropTarget>& targets,
                                          const std::vector<PathString>& dragged, float ppp) {
    // Written as a negated comparison so that NaN is refused along with zero and negative values;
    // the divisions below depend on it.
    if (!(ppp > 0.0f) || !std::isfinite(ppp)) return std::nullopt;
    // The window's inner rectangle as the X server placed it when the drag ended.
    const DropPoint inner_min{static_cast<float>(end.root_x - end.window_x) / ppp, static_cast<float>(end.root_y - end.window_y) / ppp};
    // Apart from float rounding this is the window position in points: root 500, window 120 and
    // ppp 2 give a corner at 190 and 250 - 190 = 60.
    const DropPoint local = drop_local_position(end.root_x, end.root_y, ppp, inner_min);
    std::optional<PathString> destination;
    // The coordinates alone could match a target even when the drag ended elsewhere, so the place
    // is tested first.
    if (end.place == DropPlace::OwnWindow) destination = drop_target_at(targets, dragged, local);
    append_drag_out_log(
        drag_out_log_line(std::chrono::system_clock::now(), end.root_x, end.root_y, ppp, inner_min, local, targets, destination));
    return destination;
}

}  // namespace quennel
