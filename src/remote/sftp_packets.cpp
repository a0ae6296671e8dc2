/*
 * Turns request fields into the bytes of an SFTP packet and turns the payloads of replies back
 * into typed values. A PacketBuilder appends fields to one string behind a reserved length field,
 * which finish() fills in last. On the way back each decoder runs a FieldReader over the payload,
 * taking fields from the front in wire order, and the first field that does not fit ends the
 * decoding with an error. No state outlives a call except the builder's own bytes, but some
 * decoded replies hold views into the payload, which must then outlive them.
 */
#include "remote/sftp_packets.h"

#include <limits>

namespace quennel::sftp {

//-----------------------------------------------------------------------------
// [SECTION] Building requests
//-----------------------------------------------------------------------------

PacketBuilder::PacketBuilder(PacketType type) {
    // Room for a short request, so that appending its fields one by one does not regrow the
    // string.
    bytes_.reserve(64);
    u32(0);  // the length field, set by finish()
    u8(static_cast<std::uint8_t>(type));
}

// The id goes straight behind the type byte, the place where replies carry it too. INIT is built
// with the other constructor, as it has no id.
PacketBuilder::PacketBuilder(PacketType type, std::uint32_t id) : PacketBuilder(type) { u32(id); }

PacketBuilder& PacketBuilder::u8(std::uint8_t value) {
    bytes_.push_back(static_cast<char>(value));
    return *this;
}

// The highest byte goes first, whatever the byte order of the machine: 262144 (0x00040000) becomes
// 00 04 00 00.
PacketBuilder& PacketBuilder::u32(std::uint32_t value) {
    const char b[4] = {static_cast<char>(value >> 24), static_cast<char>(value >> 16), static_cast<char>(value >> 8), static_cast<char>(value)};
    bytes_.append(b, 4);
    return *this;
}

// The high half goes first: an offset of 5 GiB (0x140000000) becomes 00 00 00 01 40 00 00 00.
PacketBuilder& PacketBuilder::u64(std::uint64_t value) {
    u32(static_cast<std::uint32_t>(value >> 32));
    return u32(static_cast<std::uint32_t>(value));
}

// No terminator is written and the bytes are not looked at, so a handle with zero bytes in it
// passes unchanged.
PacketBuilder& PacketBuilder::string(std::string_view value) {
    u32(static_cast<std::uint32_t>(value.size()));
    bytes_.append(value);
    return *this;
}

// The length field does not count its own 4 bytes. An INIT packet of type and version holds 9
// bytes here, so the field becomes 5. The string is moved out, the reserved length field with it,
// so a builder serves for one packet.
std::string PacketBuilder::finish() {
    const auto length = static_cast<std::uint32_t>(bytes_.size() - 4);
    bytes_[0] = static_cast<char>(length >> 24);
    bytes_[1] = static_cast<char>(length >> 16);
    bytes_[2] = static_cast<char>(length >> 8);
    bytes_[3] = static_cast<char>(length);
    return std::move(bytes_);
}

//-----------------------------------------------------------------------------
// [SECTION] Decoding replies
//-----------------------------------------------------------------------------

namespace {

// Reads fields from the front of a payload; every read checks the bytes left first.
class FieldReader {
public:
    // Holds a view only: the payload has to stay in place while the reader, or a view taken from
    // it, is in use.
    explicit FieldReader(std::string_view bytes) : rest_(bytes) {}

    bool u8(std::uint8_t& out) {
        if (rest_.empty()) return false;
        out = static_cast<std::uint8_t>(rest_[0]);
        rest_.remove_prefix(1);
        return true;
    }
    // The cast to an unsigned byte matters where char is signed: 0x80 would otherwise widen to
    // 0xFFFFFF80 and overwrite the higher bytes.
    bool u32(std::uint32_t& out) {
        if (rest_.size() < 4) return false;
        out = 0;
        for (int i = 0; i < 4; ++i) out = (out << 8) | static_cast<std::uint8_t>(rest_[static_cast<std::size_t>(i)]);
        rest_.remove_prefix(4);
        return true;
    }
    // Checks all 8 bytes at once, so that neither half can fail and a value cut short takes
    // nothing from the payload.
    bool u64(std::uint64_t& out) {
        std::uint32_t high = 0, low = 0;
        if (rest_.size() < 8) return false;
        u32(high);
        u32(low);
        out = (static_cast<std::uint64_t>(high) << 32) | low;
        return true;
    }
    // Reads the length through a copy of the reader, so a failure leaves this one where it was.
    // With 00 00 00 05 and two more bytes left, the probe finds 2 < 5 and all 6 bytes stay unread.
    // The view points into the payload.
    bool string_view(std::string_view& out) {
        std::uint32_t length = 0;
        if (rest_.size() < 4) return false;
        FieldReader probe(rest_);
        probe.u32(length);
        if (probe.rest_.size() < length) return false;
        out = probe.rest_.substr(0, length);
        rest_ = probe.rest_.substr(length);
        return true;
    }
    bool string(std::string& out) {
        std::string_view view;
        if (!string_view(view)) return false;
        out.assign(view);
        return true;
    }
    // The flags tell which fields follow, and those come without gaps in the order tested here, so
    // the order of the tests is part of the format. Flags of 0x0C (permissions and times) take 4 +
    // 4 + 8 = 16 bytes. On failure `out` may be partly filled.
    bool attributes(FileAttributes& out) {
        std::uint32_t flags = 0;
        if (!u32(flags)) return false;
        if (flags & attr_size) {
            std::uint64_t size = 0;
            if (!u64(size)) return false;
            out.size = size;
        }
        if (flags & attr_uid_gid) {
            std::uint32_t uid = 0, gid = 0;
            if (!u32(uid) || !u32(gid)) return false;
            out.uid = uid;
            out.gid = gid;
        }
        if (flags & attr_permissions) {
            std::uint32_t permissions = 0;
            if (!u32(permissions)) return false;
            out.permissions = permissions;
        }
        if (flags & attr_access_modification_time) {
            std::uint32_t atime = 0, mtime = 0;
            if (!u32(atime) || !u32(mtime)) return false;
            out.access_time = atime;
            out.modification_time = mtime;
        }
        if (flags & attr_extended) {
            std::uint32_t count = 0;
            if (!u32(count)) return false;
            // Each pair takes at least 8 bytes: a count beyond them is a lie, not a reason to loop.
            if (count > rest_.size() / 8) return false;
            // The pairs are not kept but must be stepped over: in a NAME reply the next entry
            // starts right behind them.
            for (std::uint32_t i = 0; i < count; ++i) {
                std::string_view type, data;
                if (!string_view(type) || !string_view(data)) return false;
            }
        }
        return true;
    }

    std::string_view rest() const { return rest_; }

private:
    std::string_view rest_;
};

// `what` names the field that did not fit, as in "Bad message: handle".
Error malformed(std::string_view what) { return make_error(std::string(text_bad_packet) + std::string(what)); }

}  // namespace

// VERSION has no request id: the version number follows the type directly. The extensions come
// without a count, so pairs are read until the payload is used up, and an incomplete last pair
// fails the whole reply.
Result<VersionReply> decode_version(std::string_view payload) {
    FieldReader reader(payload);
    std::uint8_t type = 0;
    if (!reader.u8(type)) return malformed("empty packet");
    if (type != static_cast<std::uint8_t>(PacketType::Version)) return make_error(std::string(text_unexpected_packet));
    VersionReply reply;
    if (!reader.u32(reply.version)) return malformed("version");
    while (!reader.rest().empty()) {
        std::string name, data;
        if (!reader.string(name) || !reader.string(data)) return malformed("extension");
        reply.extensions.emplace_back(std::move(name), std::move(data));
    }
    return reply;
}

// Type and id are read before the type is judged, so an unknown type too short for an id is
// reported as a bad request id. Bytes left behind the last expected field are ignored.
Result<Reply> decode_reply(std::string_view payload) {
    FieldReader reader(payload);
    std::uint8_t type = 0;
    std::uint32_t id = 0;
    if (!reader.u8(type)) return malformed("empty packet");
    if (!reader.u32(id)) return malformed("request id");
    switch (static_cast<PacketType>(type)) {
        case PacketType::Status: {
            StatusReply status;
            status.id = id;
            if (!reader.u32(status.code)) return malformed("status code");
            // Servers of the protocol's earlier versions end the packet after the code.
            if (!reader.rest().empty()) {
                if (!reader.string(status.message)) return malformed("status message");
                // The language may be missing even when a message is there.
                if (!reader.rest().empty() && !reader.string(status.language)) return malformed("status language");
            }
            return Reply(std::move(status));
        }
        case PacketType::Handle: {
            HandleReply handle;
            handle.id = id;
            if (!reader.string(handle.handle)) return malformed("handle");
            return Reply(std::move(handle));
        }
        case PacketType::Data: {
            DataReply data;
            data.id = id;
            if (!reader.string_view(data.data)) return malformed("data");
            return Reply(data);
        }
        case PacketType::Name: {
            NameReply name;
            name.id = id;
            std::uint32_t count = 0;
            if (!reader.u32(count)) return malformed("name count");
            // An entry takes at least 12 bytes (two empty strings and the attribute flags).
            if (count > reader.rest().size() / 12) return malformed("name count");
            // The check above bounds this allocation by the packet's real size: with 120 bytes
            // left, a count above 10 has already been refused.
            name.entries.reserve(count);
            for (std::uint32_t i = 0; i < count; ++i) {
                NameEntry entry;
                if (!reader.string(entry.filename) || !reader.string(entry.longname) || !reader.attributes(entry.attributes)) {
                    return malformed("name entry");
                }
                name.entries.push_back(std::move(entry));
            }
            return Reply(std::move(name));
        }
        case PacketType::Attrs: {
            AttrsReply attrs;
            attrs.id = id;
            if (!reader.attributes(attrs.attributes)) return malformed("attributes");
            return Reply(std::move(attrs));
        }
        // The layout depends on the request that was sent, which is not known here, so the rest
        // goes on undecoded and may be empty.
        case PacketType::ExtendedReply: return Reply(ExtendedReply{id, reader.rest()});
        default: return make_error(std::string(text_unexpected_packet));
    }
}

// Tests the range 101 to 201, not each number: VERSION (2) gives none, while an unassigned 150
// still gives its id, and decode_reply then refuses the packet for the request it names.
std::optional<std::uint32_t> reply_id(std::string_view payload) {
    if (payload.size() < 5) return std::nullopt;
    const auto type = static_cast<std::uint8_t>(payload[0]);
    if (type < static_cast<std::uint8_t>(PacketType::Status) || type > static_cast<std::uint8_t>(PacketType::ExtendedReply)) return std::nullopt;
    FieldReader reader(payload.substr(1));
    std::uint32_t id = 0;
    // Cannot fail, as the size check above leaves at least 4 bytes behind the type.
    reader.u32(id);
    return id;
}

// Expects four 64-bit numbers, 32 bytes, in the order of the fields of ServerLimits; fewer is an
// error and more is ignored.
Result<ServerLimits> decode_limits(std::string_view extended_data) {
    FieldReader reader(extended_data);
    std::uint64_t values[4] = {};
    for (std::uint64_t& value : values) {
        if (!reader.u64(value)) return malformed("limits");
    }
    const auto limit = [](std::uint64_t value) { return value == 0 ? std::nullopt : std::optional<std::uint64_t>(value); };
    return ServerLimits{limit(values[0]), limit(values[1]), limit(values[2]), limit(values[3])};
}

//-----------------------------------------------------------------------------
// [SECTION] Error texts
//-----------------------------------------------------------------------------

std::string status_text(std::uint32_t code) {
    // Any number a server sends may be cast, since the enum has a fixed underlying type. One
    // without a case leaves the switch: 9 gives "Unknown error 9".
    switch (static_cast<StatusCode>(code)) {
        case StatusCode::Ok: return "Ok";
        case StatusCode::Eof: return "Eof";
        case StatusCode::NoSuchFile: return "No such file";
        case StatusCode::PermissionDenied: return "Permission denied";
        case StatusCode::Failure: return "Failure";
        case StatusCode::BadMessage: return "Bad message";
        case StatusCode::NoConnection: return "No connection";
        case StatusCode::ConnectionLost: return "Connection lost";
        case StatusCode::OpUnsupported: return "Operation unsupported";
    }
    return "Unknown error " + std::to_string(code);
}

// The separator stays when the server sent no message: code 4 then gives "Failure: ".
std::string status_error_text(const StatusReply& status) { return status_text(status.code) + ": " + status.message; }

}  // namespace quennel::sftp
