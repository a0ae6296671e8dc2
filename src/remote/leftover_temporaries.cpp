/*
 * Keeps a text file of uploads' temporaries still lying on servers, and clears them through later
 * connections. A record goes out as a line of hex fields and comes back through a parser that
 * drops whatever does not fit, so a path read from the file has passed the checks before a removal
 * uses it. Adding and forgetting are read, change and rewrite of the whole file under one mutex.
 * The clean-up copies its server's records under that mutex, talks to the server without it, then
 * forgets the records one by one.
 */
#include "remote/leftover_temporaries.h"

#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <mutex>
#include <optional>

#include "core/temporary_names.h"
#include "platform/folders.h"
#include "platform/local_files.h"
#include "platform/own_files.h"

namespace quennel {

namespace {

// Two lower-case digits a byte, so a space or line feed inside a name cannot split a field or a
// line: "ftp" becomes "667470".
std::string hex_of(std::string_view bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (const char c : bytes) {
        // A plain char may be signed; without the cast a byte from 0x80 up could give a negative
        // index into the digits.
        const auto b = static_cast<unsigned char>(c);
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// Upper-case digits are refused too, since hex_of writes lower case only; -1 makes bytes_of give
// up on the field.
int digit_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// An empty field is valid and gives an empty string, as for a record without a user name; an odd
// length or a foreign character gives none.
std::optional<std::string> bytes_of(std::string_view hex) {
    if (hex.size() % 2 != 0) return std::nullopt;
    std::string out;
    out.reserve(hex.size() / 2);
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        const int high = digit_value(hex[i]);
        const int low = digit_value(hex[i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        out += static_cast<char>(high * 16 + low);
    }
    return out;
}

// A name the transfers' temporaries have (transfer_temporary_name): nothing else is removed
// through a record.
bool is_transfer_temporary_name(std::string_view name) {
    const std::optional<TemporaryNameParts> parts = parse_temporary_name(name);
    return parts && parts->kind == TemporaryKind::Transfer;
}

// Gives none at the first thing that does not fit. Fields are decoded before they are counted or
// judged, so the checks below see the real text and not its hex.
std::optional<LeftoverTemporary> parse_line(std::string_view line) {
    std::vector<std::string> fields;
    while (!line.empty()) {
        const std::size_t space = line.find(' ');
        std::optional<std::string> field = bytes_of(line.substr(0, space));
        if (!field) return std::nullopt;
        fields.push_back(std::move(*field));
        if (space == std::string_view::npos) break;
        line.remove_prefix(space + 1);
    }
    // Five fields are the earlier form without a run, which leaves the owner unset; with six, the
    // last must parse as a run or the line is dropped.
    if (fields.size() != 5 && fields.size() != 6) return std::nullopt;
    LeftoverTemporary record;
    if (fields.size() == 6) {
        record.owner = parse_run_owner(fields[5]);
        if (!record.owner) return std::nullopt;
    }
    if (fields[0] == "ftp") {
        record.protocol = Protocol::Ftp;
    } else if (fields[0] == "sftp") {
        record.protocol = Protocol::Sftp;
    } else if (fields[0] == "webdav") {
        record.protocol = Protocol::WebDav;
    } else {
        return std::nullopt;
    }
    record.host = std::move(fields[1]);
    unsigned port = 0;
    // Five digits at most keep the sum at 99999 or below, so it cannot overflow before the check
    // against 65535. "22" goes 2, then 2 * 10 + 2 = 22.
    if (fields[2].empty() || fields[2].size() > 5) return std::nullopt;
    for (const char c : fields[2]) {
        if (c < '0' || c > '9') return std::nullopt;
        port = port * 10 + static_cast<unsigned>(c - '0');
    }
    if (port > 65535) return std::nullopt;
    record.port = static_cast<std::uint16_t>(port);
    record.username = std::move(fields[3]);
    record.path = std::move(fields[4]);
    // Only a temporary's path is ever removed through a record.
    const std::size_t slash = record.path.rfind('/');
    if (record.path.empty() || record.path.front() != '/' || slash == std::string::npos) return std::nullopt;
    const std::string_view name = std::string_view(record.path).substr(slash + 1);
    if (!is_safe_remote_name(name) || !is_transfer_temporary_name(name)) return std::nullopt;
    // Each round looks at the part between the leading slash and the next one, then cuts up to
    // that next slash. "/a/../b" gives "a", leaves "/../b", gives ".." and is refused: such a path
    // could lead out of the folder it seems to name.
    for (std::string_view rest = record.path; !rest.empty();) {
        const std::size_t next = rest.find('/', 1);
        const std::string_view part = rest.substr(1, next == std::string_view::npos ? std::string_view::npos : next - 1);
        if (part == "." || part == "..") return std::nullopt;
        if (next == std::string_view::npos) break;
        rest.remove_prefix(next);
    }
    return record;
}

std::string_view protocol_word(Protocol protocol) {
    switch (effective_protocol(protocol)) {
        case Protocol::Ftp: return "ftp";
        case Protocol::Sftp: return "sftp";
        default: return "webdav";
    }
}

// Stores the effective protocol, the same form same_server compares with, and stamps the record
// with the present run.
LeftoverTemporary record_of(const ConnectionParams& server, const std::string& path) {
    return LeftoverTemporary{effective_protocol(server.protocol), server.host, server.port, server.username, path, this_run()};
}

// A record that a run here may act on: one of this machine and PID namespace.
bool ours_to_act_on(const LeftoverTemporary& record) { return record.owner && run_state(*record.owner) != RunState::Elsewhere; }

// The same temporary, whichever run recorded it.
bool same_temporary(const LeftoverTemporary& a, const LeftoverTemporary& b) {
    // The owner is left out on purpose: comparing whole records with == would list one path twice
    // when two runs record it.
    return a.protocol == b.protocol && a.host == b.host && a.port == b.port && a.username == b.username && a.path == b.path;
}

bool same_server(const LeftoverTemporary& record, const ConnectionParams& server) {
    return record.protocol == effective_protocol(server.protocol) && record.host == server.host && record.port == server.port &&
           record.username == server.username;
}

// The records' file, read and written by one thread of the program at a time.
std::mutex file_lock;

std::optional<PathString> records_path() {
    const std::optional<PathString> folder = app_project_dirs();
    if (!folder) return std::nullopt;
    return *folder + "/leftover-temporaries";
}

// At most this much of the file is read.
constexpr std::size_t records_limit = 1 << 20;

// A file in any state but Read counts as having no records. Callers hold file_lock around this and
// the write that follows.
std::vector<LeftoverTemporary> read_records(const PathString& path) {
    const OwnFile file = read_own_file(path, records_limit);
    return file.state == OwnFileState::Read ? parse_leftover_temporaries(file.text) : std::vector<LeftoverTemporary>{};
}

bool write_records(const PathString& path, const std::vector<LeftoverTemporary>& records) {
    // No records means no file; one that is already absent counts as success.
    if (records.empty()) return ::unlink(path.c_str()) == 0 || errno == ENOENT;
    std::error_code ec;
    // The error code only keeps this from throwing; the result comes from the save below.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    return save_own_file(path, format_leftover_temporaries(records)).ok();
}

}  // namespace

// A last line without a line feed is still parsed. Lines dropped here are gone from the file at
// its next rewrite, which is made from the parsed records alone.
std::vector<LeftoverTemporary> parse_leftover_temporaries(std::string_view text) {
    std::vector<LeftoverTemporary> records;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        if (std::optional<LeftoverTemporary> record = parse_line(text.substr(0, end))) records.push_back(std::move(*record));
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return records;
}

std::string format_leftover_temporaries(const std::vector<LeftoverTemporary>& records) {
    std::string out;
    for (const LeftoverTemporary& r : records) {
        // The port is hexed as decimal text, not as a number: 22 is written "3232".
        out += hex_of(protocol_word(r.protocol)) + ' ' + hex_of(r.host) + ' ' + hex_of(std::to_string(r.port)) + ' ' + hex_of(r.username) + ' ' +
               hex_of(r.path);
        // Left out when unset, so a line of the earlier form keeps its five fields through a
        // rewrite and does not gain an owner.
        if (r.owner) out += ' ' + hex_of(run_owner_text(*r.owner));
        out += '\n';
    }
    return out;
}

bool record_leftover_temporary(const ConnectionParams& server, const std::string& path) {
    const std::optional<PathString> file = records_path();
    if (!file) return false;
    // Held from the read to the write; otherwise two threads could start from the same list and
    // the later write would lose the other's record.
    std::lock_guard lock(file_lock);
    std::vector<LeftoverTemporary> records = read_records(*file);
    const LeftoverTemporary record = record_of(server, path);
    for (const LeftoverTemporary& r : records) {
        // Already listed counts as recorded: the file is not rewritten and the first record's
        // owner stays.
        if (same_temporary(r, record)) return true;
    }
    records.push_back(record);
    return write_records(*file, records);
}

void forget_leftover_temporary(const ConnectionParams& server, const std::string& path) {
    const std::optional<PathString> file = records_path();
    if (!file) return;
    std::lock_guard lock(file_lock);
    std::vector<LeftoverTemporary> records = read_records(*file);
    const LeftoverTemporary record = record_of(server, path);
    // Takes out the record whichever run made it, and rewrites only when something was taken out.
    if (std::erase_if(records, [&](const LeftoverTemporary& r) { return same_temporary(r, record); }) > 0) (void)write_records(*file, records);
}

std::vector<std::string> remove_leftover_temporaries(RemoteFileSystem& connection, const ConnectionParams& server) {
    std::vector<std::string> removed;
    const std::optional<PathString> file = records_path();
    if (!file) return removed;
    std::vector<LeftoverTemporary> mine;
    {
        // The lock ends with this block: forget_leftover_temporary takes the same mutex below,
        // which a thread must not lock twice, and other threads should not wait on a server's
        // answers.
        std::lock_guard lock(file_lock);
        for (LeftoverTemporary& r : read_records(*file)) {
            if (same_server(r, server)) mine.push_back(std::move(r));
        }
    }
    for (const LeftoverTemporary& r : mine) {
        const bool ours = ours_to_act_on(r);
        // The removal's result is ignored because the stat below decides: an item still found
        // keeps its record for a later connection. Another run's temporary is only looked at, and
        // forgotten without being reported when it is gone.
        if (ours) (void)connection.remove_file(r.path);
        if (connection.stat(r.path)) continue;
        forget_leftover_temporary(server, r.path);
        if (ours) removed.push_back(r.path);
    }
    return removed;
}

std::vector<std::string> leftover_temporaries_of_other_runs() {
    const std::optional<PathString> file = records_path();
    if (!file) return {};
    std::vector<LeftoverTemporary> records;
    {
        std::lock_guard lock(file_lock);
        records = read_records(*file);
    }
    std::vector<std::string> texts;
    for (const LeftoverTemporary& r : records) {
        if (ours_to_act_on(r)) continue;
        std::string protocol(protocol_word(r.protocol));
        texts.push_back(protocol + "://" + r.username + "@" + r.host + ":" + std::to_string(r.port) + r.path);
    }
    return texts;
}

}  // namespace quennel
