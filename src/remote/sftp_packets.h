// The packets of the SSH File Transfer Protocol, version 3: the numbers, the requests as bytes, and
// the server's replies decoded with every length checked against what is there. Pure functions, no
// connection: the session layer (sftp_session.h) sends and receives them.
//
// Index of this file:
// [SECTION] Numbers of the protocol
// [SECTION] Building requests
// [SECTION] Decoding replies
// [SECTION] Error texts
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/result.h"

namespace quennel::sftp {

//-----------------------------------------------------------------------------
// [SECTION] Numbers of the protocol
//-----------------------------------------------------------------------------

inline constexpr std::uint32_t protocol_version = 3;

enum class PacketType : std::uint8_t {
    Init = 1,
    Version = 2,
    Open = 3,
    Close = 4,
    Read = 5,
    Write = 6,
    Lstat = 7,
    Opendir = 11,
    Readdir = 12,
    Remove = 13,
    Mkdir = 14,
    Rmdir = 15,
    Stat = 17,
    Rename = 18,
    Status = 101,
    Handle = 102,
    Data = 103,
    Name = 104,
    Attrs = 105,
    Extended = 200,
    ExtendedReply = 201,
};

enum class StatusCode : std::uint32_t {
    Ok = 0,
    Eof = 1,
    NoSuchFile = 2,
    PermissionDenied = 3,
    Failure = 4,
    BadMessage = 5,
    NoConnection = 6,
    ConnectionLost = 7,
    OpUnsupported = 8,
};

// Open flags.
inline constexpr std::uint32_t open_read = 0x01;
inline constexpr std::uint32_t open_write = 0x02;
inline constexpr std::uint32_t open_create = 0x08;
inline constexpr std::uint32_t open_truncate = 0x10;
inline constexpr std::uint32_t open_exclusive = 0x20;

// Attribute flags.
inline constexpr std::uint32_t attr_size = 0x00000001;
inline constexpr std::uint32_t attr_uid_gid = 0x00000002;
inline constexpr std::uint32_t attr_permissions = 0x00000004;
inline constexpr std::uint32_t attr_access_modification_time = 0x00000008;
inline constexpr std::uint32_t attr_extended = 0x80000000;

// The file-type bits of a POSIX mode, the folder's and the symbolic link's.
inline constexpr std::uint32_t mode_type_mask = 0xF000;
inline constexpr std::uint32_t mode_folder = 0x4000;
inline constexpr std::uint32_t mode_link = 0xA000;

// OpenSSH's extensions, with the versions this client understands.
inline constexpr std::string_view ext_posix_rename = "posix-rename@openssh.com";
inline constexpr std::string_view ext_hardlink = "hardlink@openssh.com";
inline constexpr std::string_view ext_fsync = "fsync@openssh.com";
inline constexpr std::string_view ext_statvfs = "statvfs@openssh.com";
inline constexpr std::string_view ext_expand_path = "expand-path@openssh.com";
inline constexpr std::string_view ext_limits = "limits@openssh.com";

//-----------------------------------------------------------------------------
// [SECTION] Building requests
//-----------------------------------------------------------------------------

// One packet as it goes on the wire: the length field (filled by finish), the type, then the fields
// in the protocol's order (numbers in network byte order, strings with their length in front).
class PacketBuilder {
public:
    explicit PacketBuilder(PacketType type);
    // A request: its type and its id.
    PacketBuilder(PacketType type, std::uint32_t id);

    PacketBuilder& u8(std::uint8_t value);
    PacketBuilder& u32(std::uint32_t value);
    PacketBuilder& u64(std::uint64_t value);
    PacketBuilder& string(std::string_view value);
    // An attribute block with no field present.
    PacketBuilder& no_attributes() { return u32(0); }

    // The packet with its length field set; the builder is empty afterwards.
    std::string finish();
    // Its size so far, the length field included.
    std::size_t size() const { return bytes_.size(); }

private:
    std::string bytes_;
};

//-----------------------------------------------------------------------------
// [SECTION] Decoding replies
//-----------------------------------------------------------------------------

// Each field is present only when the server sent it.
struct FileAttributes {
    std::optional<std::uint64_t> size;
    std::optional<std::uint32_t> uid;
    std::optional<std::uint32_t> gid;
    std::optional<std::uint32_t> permissions;
    std::optional<std::uint32_t> access_time;
    std::optional<std::uint32_t> modification_time;

    bool operator==(const FileAttributes&) const = default;
};

struct NameEntry {
    std::string filename;
    std::string longname;
    FileAttributes attributes;

    bool operator==(const NameEntry&) const = default;
};

struct VersionReply {
    std::uint32_t version = 0;
    std::vector<std::pair<std::string, std::string>> extensions;  // name, version data
};

struct StatusReply {
    std::uint32_t id = 0;
    std::uint32_t code = 0;
    std::string message;
    std::string language;
};
struct HandleReply {
    std::uint32_t id = 0;
    std::string handle;
};
// The data stays in the packet it was decoded from.
struct DataReply {
    std::uint32_t id = 0;
    std::string_view data;
};
struct NameReply {
    std::uint32_t id = 0;
    std::vector<NameEntry> entries;
};
struct AttrsReply {
    std::uint32_t id = 0;
    FileAttributes attributes;
};
// The bytes after the id, for the extension to decode.
struct ExtendedReply {
    std::uint32_t id = 0;
    std::string_view data;
};

using Reply = std::variant<StatusReply, HandleReply, DataReply, NameReply, AttrsReply, ExtendedReply>;

// A packet's payload: what follows its length field (the type byte first).
Result<VersionReply> decode_version(std::string_view payload);
Result<Reply> decode_reply(std::string_view payload);
// The request id a reply answers (the four bytes after the type); none when the payload is shorter
// or is not a reply that carries one.
std::optional<std::uint32_t> reply_id(std::string_view payload);

// The limits of OpenSSH's limits extension; 0 stands for no limit and is given as none.
struct ServerLimits {
    std::optional<std::uint64_t> max_packet_length;
    std::optional<std::uint64_t> max_read_length;
    std::optional<std::uint64_t> max_write_length;
    std::optional<std::uint64_t> max_open_handles;

    bool operator==(const ServerLimits&) const = default;
};
Result<ServerLimits> decode_limits(std::string_view extended_data);

//-----------------------------------------------------------------------------
// [SECTION] Error texts
//-----------------------------------------------------------------------------

// "Ok", "Eof", "No such file", "Permission denied", "Failure", "Bad message", "No connection",
// "Connection lost", "Operation unsupported"; "Unknown error {code}" above.
std::string status_text(std::uint32_t code);
// "{status text}: {server's message}".
std::string status_error_text(const StatusReply& status);

// The layer's own texts (English, as the other failure texts of the SSH client).
inline constexpr std::string_view text_timeout = "Timeout";
inline constexpr std::string_view text_session_closed = "session closed";
inline constexpr std::string_view text_unexpected_packet = "Unexpected packet";
inline constexpr std::string_view text_unexpected_response = "unexpected response packet";
inline constexpr std::string_view text_limit_exceeded = "Limit exceeded: ";
inline constexpr std::string_view text_packet_over_limit = "packet exceeds server limit";
inline constexpr std::string_view text_listing_handle_limit = "Handle limit reached";
inline constexpr std::string_view text_file_handle_limit = "handle limit reached";
inline constexpr std::string_view text_bad_packet = "Bad message: ";

}  // namespace quennel::sftp
