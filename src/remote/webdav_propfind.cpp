// Index of this file:
// [SECTION] Properties
// [SECTION] Hrefs
// [SECTION] The multistatus answer
// [SECTION] HTTP dates
#include "remote/webdav_propfind.h"

#include <limits>

#include <pugixml.hpp>

#include "core/path_text.h"
#include "remote/ftp_listing.h"

namespace quennel {

// The properties asked for match what the reader below understands: three are read as text in
// store_propfind_property, and resourcetype is read through the collection element nested in it. A
// property added here stays unread until one of those places handles it.
const std::string_view propfind_request_body =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
    "<d:propfind xmlns:d=\"DAV:\">\n"
    "  <d:prop>\n"
    "    <d:displayname/>\n"
    "    <d:getcontentlength/>\n"
    "    <d:getlastmodified/>\n"
    "    <d:resourcetype/>\n"
    "  </d:prop>\n"
    "</d:propfind>";

namespace {

bool is_ascii_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The result is a view into the caller's buffer, so it lives no longer than that buffer. Text made
// only of white space gives an empty view.
std::string_view trimmed(std::string_view text) {
    while (!text.empty() && is_ascii_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_ascii_space(text.back())) text.remove_suffix(1);
    return text;
}

// An optional "+" then digits only, within 64 bits.
std::optional<std::uint64_t> unsigned_number(std::string_view text) {
    // Only one sign is taken off. A lone "+" becomes empty and is refused by the next check, and
    // "++5" fails at the digit test.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        if (!is_digit(c)) return std::nullopt;
        const std::uint64_t d = static_cast<std::uint64_t>(c - '0');
        // Tested before the multiplication, because unsigned arithmetic would wrap silently. With
        // value 1844674407370955161, a digit of 5 still fits and gives the largest 64-bit number,
        // while a digit of 6 lowers the bound to 1844674407370955160 and is refused.
        if (value > (std::numeric_limits<std::uint64_t>::max() - d) / 10) return std::nullopt;
        value = value * 10 + d;
    }
    return value;
}

// The local part of a qualified name, ASCII letters in lower case.
std::string local_name(std::string_view qualified) {
    // The prefix is dropped without looking up its namespace, so "D:href" and "x:HREF" both give
    // "href", the form that the comparisons in the reader expect.
    const std::size_t colon = qualified.find(':');
    if (colon != std::string_view::npos) qualified.remove_prefix(colon + 1);
    std::string name(qualified);
    for (char& c : name) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return name;
}

}  // namespace

//-----------------------------------------------------------------------------
// [SECTION] Properties
//-----------------------------------------------------------------------------

void store_propfind_property(std::string_view element, std::string_view piece, PropfindResponse& response) {
    // One element's text can arrive in several pieces, for instance around a nested element, so
    // the text properties append instead of assigning.
    if (element == "href") {
        response.href_text.append(piece);
    } else if (element == "displayname") {
        response.display_name.append(piece);
    } else if (element == "getlastmodified") {
        response.last_modified_text.append(piece);
    } else if (element == "getcontentlength") {
        // A piece that is blank or not a number leaves the earlier length alone. This matters
        // because the parser is told to deliver white space as text too.
        if (std::optional<std::uint64_t> n = unsigned_number(trimmed(piece))) response.content_length = *n;
    }
}

//-----------------------------------------------------------------------------
// [SECTION] Hrefs
//-----------------------------------------------------------------------------

namespace {

// The decoded segments of a path: split at "/", each percent-decoded on its own (so an encoded "/"
// stays inside its segment), empty and "." segments left out, ".." taking the previous one away.
// None when ".." would leave the root.
std::optional<std::vector<std::string>> decoded_segments(std::string_view path, bool decode) {
    std::vector<std::string> out;
    std::size_t pos = 0;
    // The bound includes path.size() so that an empty tail after a final "/" is visited and then
    // skipped. For "/a/b" the pieces are "", "a" and "b", after which pos is 5 and the loop ends.
    while (pos <= path.size()) {
        std::size_t end = path.find('/', pos);
        if (end == std::string_view::npos) end = path.size();
        const std::string_view raw = path.substr(pos, end - pos);
        pos = end + 1;
        if (raw.empty()) continue;
        // Decoding comes before the dot tests, so "%2E%2E" counts as ".." just like the plain
        // form. Testing the raw text first would let an encoded ".." through as an ordinary name.
        std::string segment = decode ? percent_decode(raw) : std::string(raw);
        if (segment == ".") continue;
        if (segment == "..") {
            if (out.empty()) return std::nullopt;
            out.pop_back();
            continue;
        }
        out.push_back(std::move(segment));
    }
    return out;
}

// Works on ASCII letters alone and does not depend on the locale; the bytes of multi-byte UTF-8
// characters pass through unchanged.
std::string lower_ascii(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// Scheme, host and port of an absolute URL, in lower case, the port always written.
struct Origin {
    std::string scheme;
    std::string host;
    std::uint64_t port = 0;
    bool operator==(const Origin&) const = default;
};

// The href split at its authority: the origin (none for a relative reference), and the path.
struct SplitHref {
    bool absolute = false;
    std::optional<Origin> origin;  // none for an absolute URL whose origin cannot be read
    // A view into the text given to split_href, or the literal "/", so the href must outlive the
    // split.
    std::string_view path;
};

// "scheme://[user@]host[:port]": none for a scheme other than http and https, an empty host or a
// port that is not a number.
std::optional<Origin> origin_of(std::string_view scheme, std::string_view authority) {
    Origin o;
    o.scheme = lower_ascii(scheme);
    if (o.scheme == "http") {
        o.port = 80;
    } else if (o.scheme == "https") {
        o.port = 443;
    } else {
        return std::nullopt;
    }
    // The last "@" ends the user part, so an "@" inside the user part cannot be taken for the
    // start of the host.
    if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    std::string_view host = authority;
    std::string_view port;
    // A bracketed IPv6 address holds colons of its own, so its end is found by the bracket and not
    // by a colon. "[::1]:8080" gives the host "[::1]", brackets kept, and the port "8080".
    if (!authority.empty() && authority.front() == '[') {
        const std::size_t close = authority.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        host = authority.substr(0, close + 1);
        std::string_view rest = authority.substr(close + 1);
        if (!rest.empty()) {
            if (rest.front() != ':') return std::nullopt;
            port = rest.substr(1);
        }
    } else if (const std::size_t colon = authority.rfind(':'); colon != std::string_view::npos) {
        host = authority.substr(0, colon);
        port = authority.substr(colon + 1);
    }
    if (host.empty()) return std::nullopt;
    o.host = lower_ascii(host);
    if (!port.empty()) {
        // unsigned_number accepts a leading "+", which has no place in a port, so it is refused
        // here first.
        if (port.front() == '+') return std::nullopt;
        std::optional<std::uint64_t> n = unsigned_number(port);
        if (!n || *n > 65535) return std::nullopt;
        o.port = *n;
    }
    return o;
}

// Any href loses its query and fragment; an absolute URL is split into its origin and path.
SplitHref split_href(std::string_view href) {
    const std::size_t end = href.find_first_of("?#");
    if (end != std::string_view::npos) href = href.substr(0, end);
    SplitHref split;
    split.path = href;
    const std::size_t scheme = href.find("://");
    if (scheme != std::string_view::npos && href.substr(0, scheme).find('/') == std::string_view::npos) {
        split.absolute = true;
        const std::size_t path = href.find('/', scheme + 3);
        const std::string_view authority = href.substr(scheme + 3, path == std::string_view::npos ? std::string_view::npos : path - scheme - 3);
        split.origin = origin_of(href.substr(0, scheme), authority);
        split.path = path == std::string_view::npos ? std::string_view("/") : href.substr(path);
    }
    return split;
}

// Child means exactly one segment below the listed folder. Parents, siblings and deeper
// descendants all count as Elsewhere.
enum class HrefPlace : std::uint8_t { Folder, Child, Elsewhere };

// The initial place is Elsewhere, so every early return in place_href refuses the href by default.
struct PlacedHref {
    HrefPlace place = HrefPlace::Elsewhere;
    std::string name;  // the child's decoded name
};

// Compares decoded segments instead of strings, so a trailing slash or a different
// percent-encoding does not matter. With the folder {"dav", "docs"}, "/dav/docs/" is the folder,
// "/dav/docs/a%20b" is the child "a b", and "/dav/docs/x/y" is elsewhere.
PlacedHref place_href(std::string_view href_text, const std::vector<std::string>& folder, const std::optional<Origin>& server) {
    const SplitHref split = split_href(href_text);
    // Another server's item, whatever its path.
    if (split.absolute && (!split.origin || !server || *split.origin != *server)) return {};
    const std::string_view path = split.path;
    std::optional<std::vector<std::string>> segments;
    if (!path.empty() && path.front() == '/') {
        segments = decoded_segments(path, true);
    } else {
        // A relative reference: below the listed folder.
        std::string joined;
        for (const std::string& s : folder) {
            joined += '/';
            // The folder's segments are already decoded, but the joined path is decoded as a whole
            // below. Encoding them first cancels that out; otherwise a folder really named "a%20b"
            // would turn into "a b" and stop matching.
            joined += percent_encode(s, "");
        }
        joined += "/";
        joined += path;
        // Dot segments are resolved after the join, so "./x" is still a child while "../x" leads
        // to a sibling of the folder and lands elsewhere.
        segments = decoded_segments(joined, true);
    }
    PlacedHref placed;
    if (!segments) return placed;
    // The size test must come first: std::equal reads folder.size() elements from segments without
    // knowing where that vector ends.
    if (segments->size() == folder.size() && std::equal(folder.begin(), folder.end(), segments->begin())) {
        placed.place = HrefPlace::Folder;
    } else if (segments->size() == folder.size() + 1 && std::equal(folder.begin(), folder.end(), segments->begin())) {
        placed.place = HrefPlace::Child;
        placed.name = std::move(segments->back());
    }
    return placed;
}

//-----------------------------------------------------------------------------
// [SECTION] The multistatus answer
//-----------------------------------------------------------------------------

struct MultistatusReader {
    // Held by reference, so the folder and the server must outlive the reader; both parse
    // functions keep them as locals. They also fill this struct by position, so a new field must
    // be matched in both initialisers.
    const std::vector<std::string>& folder;
    const std::optional<Origin>& server;
    SafeListing out;
    std::optional<RemoteEntry> folder_entry;  // the response of the folder itself
    PropfindResponse response;
    bool in_response = false;
    std::string current;

    // Called for elements that have content. The record is started afresh for each response, so a
    // property missing from one item cannot be inherited from the previous one.
    void start(const std::string& name) {
        if (name == "response") {
            response = PropfindResponse{};
            in_response = true;
        } else if (in_response && name == "collection") {
            response.is_collection = true;
        }
        // Names the element opened last, not the whole path to it, so text goes to the innermost
        // element that has just been opened.
        current = name;
    }

    // An element without content gets this call alone, with no start or end. It leaves current
    // untouched, so text that follows an empty child still belongs to the surrounding element.
    void empty(const std::string& name) {
        if (in_response && name == "collection") response.is_collection = true;
    }

    void text(std::string_view piece) {
        if (in_response) store_propfind_property(current, piece, response);
    }

    void end(const std::string& name) {
        if (name == "response" && in_response) {
            finish();
            in_response = false;
        }
        // Cleared rather than set back to the parent's name. Text between two closed elements,
        // usually indentation, therefore goes to no property.
        current.clear();
    }

    // Builds the entry from the current response, so it must run before the next one resets the
    // record. The name is passed in because it comes from the href, never from the server's
    // display name.
    RemoteEntry entry_named(std::string name) const {
        RemoteEntry entry;
        entry.name = std::move(name);
        entry.size = response.content_length;
        entry.modified = parse_http_date(response.last_modified_text);
        entry.is_dir = response.is_collection;
        // The display name is kept only when it says something the name does not.
        if (!response.display_name.empty() && response.display_name != entry.name) entry.display_name = response.display_name;
        return entry;
    }

    // Runs when a response closes, since its href and properties may come in any order. Each
    // response becomes the folder's own entry, a listed child or a dropped name.
    void finish() {
        PlacedHref placed = place_href(response.href_text, folder, server);
        if (placed.place == HrefPlace::Folder) {
            // The first response that names the folder wins and later ones are ignored. The root
            // has no last segment, hence "/".
            if (!folder_entry) folder_entry = entry_named(folder.empty() ? std::string("/") : folder.back());
            return;
        }
        if (placed.place == HrefPlace::Elsewhere) {
            if (!trimmed(response.href_text).empty()) out.dropped.push_back(percent_decode(response.href_text));
            return;
        }
        // Checked in decoded form, because "a%2Fb" is a single segment whose "/" appears only
        // after decoding.
        if (!is_safe_remote_name(placed.name)) {
            out.dropped.push_back(std::move(placed.name));
            return;
        }
        out.entries.push_back(entry_named(std::move(placed.name)));
    }
};

// Reads the whole answer into the reader; the XML reader's error when the markup is not well formed.
Status read_multistatus(std::string_view answer, MultistatusReader& reader) {
    pugi::xml_document document;
    // White space is text like any other; entities are the predefined ones and character references
    // (a document type's declarations are skipped, never expanded).
    const unsigned options = pugi::parse_cdata | pugi::parse_escapes | pugi::parse_eol | pugi::parse_ws_pcdata;
    // The encoding is fixed to UTF-8, so pugixml does not guess it from the bytes.
    const pugi::xml_parse_result parsed = document.load_buffer(answer.data(), answer.size(), options, pugi::encoding_utf8);
    if (!parsed) {
        // An answer without a root element counts as success with nothing read, which gives an
        // empty listing rather than an error.
        if (parsed.status == pugi::status_no_document_element) return {};
        const std::string detail = std::string(parsed.description()) + " at offset " + std::to_string(parsed.offset);
        if (parsed.status == pugi::status_end_element_mismatch) return make_error("ill-formed document: " + detail);
        return make_error("syntax error: " + detail);
    }

    // Depth first without recursion: a hostile document may nest without end.
    struct Frame {
        // An element whose children are being walked. Its folded name is kept so that end receives
        // exactly what start was given.
        pugi::xml_node node;
        std::string name;
    };
    std::vector<Frame> stack;
    pugi::xml_node node = document.first_child();
    while (node || !stack.empty()) {
        // No node left at this level means that the children of the innermost open element are
        // done: it is closed, and the walk goes on with its next sibling.
        if (!node) {
            Frame frame = std::move(stack.back());
            stack.pop_back();
            reader.end(frame.name);
            node = frame.node.next_sibling();
            continue;
        }
        switch (node.type()) {
            case pugi::node_element: {
                std::string name = local_name(node.name());
                // The tree does not tell "<collection/>" from "<collection></collection>", so both
                // arrive here as empty.
                if (!node.first_child()) {
                    reader.empty(name);
                    node = node.next_sibling();
                } else {
                    reader.start(name);
                    // The name is moved into the frame, so reader.start has to come before this
                    // line.
                    stack.push_back(Frame{node, std::move(name)});
                    node = node.first_child();
                }
                break;
            }
            case pugi::node_pcdata:
                reader.text(node.value());
                node = node.next_sibling();
                break;
            default: node = node.next_sibling(); break;  // CDATA, comments, declarations
        }
    }
    return {};
}

}  // namespace

// The folder path is split without decoding, as it is plain text in which a "%" stands for itself.
// The hrefs it is compared with are decoded.
Result<SafeListing> parse_propfind_multistatus(std::string_view answer, std::string_view folder_path, std::string_view server_origin) {
    std::optional<std::vector<std::string>> folder = decoded_segments(folder_path, false);
    // A path that climbs above the root is treated as the root.
    if (!folder) folder.emplace();
    // When the origin cannot be read, server is none and every absolute href is placed elsewhere;
    // hrefs without a scheme are still matched by path.
    const std::optional<Origin> server = split_href(server_origin).origin;
    MultistatusReader reader{*folder, server, {}, {}, {}, false, {}};
    if (Status read = read_multistatus(answer, reader); !read) return make_error(read.error());
    return std::move(reader.out);
}

// Uses the same reader with the item in the role of the folder, so a plain file is found there as
// well. Children and dropped names are read but not returned.
Result<std::optional<RemoteEntry>> parse_propfind_item(std::string_view answer, std::string_view path, std::string_view server_origin) {
    std::optional<std::vector<std::string>> segments = decoded_segments(path, false);
    if (!segments) segments.emplace();
    const std::optional<Origin> server = split_href(server_origin).origin;
    MultistatusReader reader{*segments, server, {}, {}, {}, false, {}};
    if (Status read = read_multistatus(answer, reader); !read) return make_error(read.error());
    return std::move(reader.folder_entry);
}

//-----------------------------------------------------------------------------
// [SECTION] HTTP dates
//-----------------------------------------------------------------------------

std::optional<FileTime> parse_http_date(std::string_view text) {
    text = trimmed(text);
    // In order: weekday, day, month, year, clock and zone. The first and the last must be present
    // but their content is ignored.
    std::string_view tokens[6];
    std::size_t count = 0;
    while (!text.empty()) {
        std::size_t end = 0;
        while (end < text.size() && !is_ascii_space(text[end])) ++end;
        // Tested before the store, so a seventh token is refused instead of being written past the
        // array.
        if (count == 6) return std::nullopt;
        tokens[count++] = text.substr(0, end);
        text.remove_prefix(end);
        while (!text.empty() && is_ascii_space(text.front())) text.remove_prefix(1);
    }
    if (count != 6) return std::nullopt;

    static constexpr std::string_view months[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    unsigned month = 0;
    for (unsigned m = 0; m < 12; ++m) {
        // Letter case counts, so "nov" is no month and the date is refused.
        if (tokens[2] == months[m]) month = m + 1;
    }
    if (month == 0) return std::nullopt;
    const std::optional<std::uint64_t> day = unsigned_number(tokens[1]);
    std::string_view year_text = tokens[3];
    bool negative = false;
    if (!year_text.empty() && (year_text.front() == '-' || year_text.front() == '+')) {
        negative = year_text.front() == '-';
        year_text.remove_prefix(1);
    }
    // One sign has been removed above, and unsigned_number would accept another "+". Without this
    // test "++1994" would pass as a year.
    if (!year_text.empty() && year_text.front() == '+') return std::nullopt;
    const std::optional<std::uint64_t> year = unsigned_number(year_text);
    std::string_view clock = tokens[4];
    std::optional<std::uint64_t> hms[3];
    for (int i = 0; i < 3; ++i) {
        const std::size_t colon = clock.find(':');
        // The first two rounds need a colon and the third must have none. "08:49" fails in the
        // second round and "08:49:37:00" in the third.
        if ((i < 2) != (colon != std::string_view::npos)) return std::nullopt;
        hms[i] = unsigned_number(i < 2 ? clock.substr(0, colon) : clock);
        if (!hms[i]) return std::nullopt;
        if (i < 2) clock.remove_prefix(colon + 1);
    }
    if (!day || !year || negative) return std::nullopt;  // a negative year lies before 1970

    // Bounds that keep every sum within 64 bits and the time within the file-time range.
    constexpr std::uint64_t limit = 1'000'000'000;
    // At these limits the largest term is 1,000,000,000 days, about 8.6e13 seconds, far below the
    // 9.2e18 that a signed 64-bit number holds.
    if (*year > 200'000 || *day > limit || *hms[0] > limit || *hms[1] > limit || *hms[2] > limit) return std::nullopt;
    const std::int64_t days = days_from_civil(static_cast<std::int64_t>(*year), month, static_cast<std::int64_t>(*day));
    // The clock fields cannot be negative, so looking at the days alone is enough to refuse times
    // before 1970.
    if (days < 0) return std::nullopt;
    // "Sun, 06 Nov 1994 08:49:37 GMT" is day 9075, so the sum is 784080000 + 28800 + 2940 + 37 =
    // 784111777.
    const std::int64_t seconds =
        days * 86400 + static_cast<std::int64_t>(*hms[0]) * 3600 + static_cast<std::int64_t>(*hms[1]) * 60 + static_cast<std::int64_t>(*hms[2]);
    // FileTime counts 100 ns from 1601: keep well inside its range.
    if (seconds > 900'000'000'000LL) return std::nullopt;
    return file_time_from_unix(seconds);
}

}  // namespace quennel
