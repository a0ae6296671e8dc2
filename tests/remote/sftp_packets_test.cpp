/*
 * Checks the SFTP packet encoder and decoders against byte strings put together by hand, without
 * any connection. The helpers at the top write big-endian integers, length-prefixed strings and
 * type bytes on their own, so a mistake in PacketBuilder cannot hide in the expected bytes.
 * Finished requests carry a length prefix, while the payloads given to decode_reply,
 * decode_version and reply_id start at the type byte. The last test turns file attributes into
 * listing entries and checks the names made for temporary files.
 */
#include <gtest/gtest.h>

#include "core/temporary_names.h"

#include "remote/sftp_backend.h"
#include "remote/sftp_packets.h"

namespace quennel::test {
namespace {

using namespace quennel::sftp;

// Most significant byte first: 0x1A becomes 00 00 00 1A. The braces build the string from four
// separate chars, so zero bytes are kept and the length is always 4.
std::string be32(std::uint32_t v) {
    return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}
// High half first: 1ull << 40 gives the words 0x00000100 and 0.
std::string be64(std::uint64_t v) { return be32(static_cast<std::uint32_t>(v >> 32)) + be32(static_cast<std::uint32_t>(v)); }
// The length counts bytes and no terminator follows: "/a b" is 00 00 00 04 and then four bytes.
std::string str(std::string_view s) { return be32(static_cast<std::uint32_t>(s.size())) + std::string(s); }
std::string type(PacketType t) { return std::string(1, static_cast<char>(t)); }

TEST(RemoteSftpPackets, RequestsAreLengthTypeIdThenFields) {
    const std::string open =
        PacketBuilder(PacketType::Open, 7).string("/a b").u32(open_write | open_create | open_truncate).no_attributes().finish();
    // 0x1A is write 0x02, create 0x08 and truncate 0x10 together; the last zero is the flag word
    // of an empty attribute block. The body is 1 + 4 + 8 + 4 + 4 = 21 bytes, and the length in
    // front does not count itself.
    const std::string body = type(PacketType::Open) + be32(7) + str("/a b") + be32(0x1A) + be32(0);
    EXPECT_EQ(open, be32(static_cast<std::uint32_t>(body.size())) + body);
    // Init has no request id, so its length is 5: the type byte and the version.
    EXPECT_EQ(PacketBuilder(PacketType::Init).u32(3).finish(), be32(5) + type(PacketType::Init) + be32(3));
    // substr(4) skips the length already checked above. An offset of 1 << 40 does not fit in 32
    // bits, so a builder that cut it would fail here.
    EXPECT_EQ(PacketBuilder(PacketType::Read, 1).string("h").u64(1ull << 40).u32(5).finish().substr(4),
              type(PacketType::Read) + be32(1) + str("h") + be64(1ull << 40) + be32(5));
}

TEST(RemoteSftpPackets, RepliesDecodeWithEveryLengthChecked) {
    // Status, with and without the texts of version 3.
    Result<Reply> status = decode_reply(type(PacketType::Status) + be32(9) + be32(2) + str("no file") + str("en"));
    ASSERT_TRUE(status.ok());
    EXPECT_EQ(std::get<StatusReply>(*status).id, 9u);
    EXPECT_EQ(std::get<StatusReply>(*status).message, "no file");
    EXPECT_EQ(status_error_text(std::get<StatusReply>(*status)), "No such file: no file");
    Result<Reply> bare = decode_reply(type(PacketType::Status) + be32(1) + be32(0));
    ASSERT_TRUE(bare.ok());
    EXPECT_EQ(std::get<StatusReply>(*bare).message, "");

    Result<Reply> handle = decode_reply(type(PacketType::Handle) + be32(3) + str("HNDL"));
    ASSERT_TRUE(handle.ok());
    EXPECT_EQ(std::get<HandleReply>(*handle).handle, "HNDL");

    const std::string data_payload = type(PacketType::Data) + be32(4) + str("bytes");
    Result<Reply> data = decode_reply(data_payload);
    ASSERT_TRUE(data.ok());
    EXPECT_EQ(std::get<DataReply>(*data).data, "bytes");

    // A name with every attribute, an extended pair included, and one with none.
    const std::string attrs_all = be32(attr_size | attr_uid_gid | attr_permissions | attr_access_modification_time | attr_extended) +
                                  be64(5000000000ull) + be32(1000) + be32(100) + be32(0100644) + be32(11) + be32(22) + be32(1) + str("k") +
                                  str("v");
    // Each entry is a file name, a long name and attributes whose flag word says which fields
    // follow. The extended pair k/v has no field in the result but must be consumed exactly, or
    // the entry "b" after it would be read from the wrong place.
    Result<Reply> name =
        decode_reply(type(PacketType::Name) + be32(5) + be32(2) + str("a") + str("-rw a") + attrs_all + str("b") + str("") + be32(0));
    ASSERT_TRUE(name.ok());
    const NameReply& names = std::get<NameReply>(*name);
    ASSERT_EQ(names.entries.size(), 2u);
    // The size needs 64 bits, and the access time 11 stands before the modification time 22, as on
    // the wire.
    EXPECT_EQ(names.entries[0].attributes, (FileAttributes{5000000000ull, 1000u, 100u, 0100644u, 11u, 22u}));
    EXPECT_EQ(names.entries[1].filename, "b");
    EXPECT_EQ(names.entries[1].attributes, FileAttributes{});

    const std::string extended_payload = type(PacketType::ExtendedReply) + be32(6) + be64(1) + be64(0) + be64(3) + be64(0);
    Result<Reply> extended = decode_reply(extended_payload);
    ASSERT_TRUE(extended.ok());
    Result<ServerLimits> limits = decode_limits(std::get<ExtendedReply>(*extended).data);
    ASSERT_TRUE(limits.ok());
    // A limit sent as 0 comes out as no value. The reply holds four 64-bit numbers, so the 16
    // bytes tried next are too few.
    EXPECT_EQ(*limits, (ServerLimits{1u, std::nullopt, 3u, std::nullopt}));
    EXPECT_FALSE(decode_limits(be64(1) + be64(2)).ok());

    // Payloads cut short or with lengths beyond their end. A length of 0xFFFFFFFF also catches a
    // bounds check whose sum would wrap around.
    const std::string refused[] = {
        "",
        type(PacketType::Status) + be32(1),
        type(PacketType::Status) + be32(1) + be32(0) + be32(50) + "short",
        type(PacketType::Handle) + be32(1) + be32(0xFFFFFFFF),
        type(PacketType::Data) + be32(1) + be32(6) + "bytes",
        type(PacketType::Name) + be32(1) + be32(0x10000000),  // a count the packet cannot hold
        type(PacketType::Name) + be32(1) + be32(1) + str("a") + str("") + be32(attr_size) + be32(1),
        type(PacketType::Attrs) + be32(1) + be32(attr_extended) + be32(0x7FFFFFFF),
        type(PacketType::Version) + be32(3),  // not a reply to a request
        std::string(1, '\x99') + be32(1),
    };
    // The payloads are binary, so a failure prints the size to tell which one was accepted.
    for (const std::string& payload : refused) EXPECT_FALSE(decode_reply(payload).ok()) << payload.size();
    EXPECT_EQ(decode_reply(std::string(1, '\x99') + be32(1)).error(), "Unexpected packet");
}

TEST(RemoteSftpPackets, VersionRepliesIdsAndStatusTexts) {
    // The version number stands where other replies have their id, and name and value pairs follow
    // up to the end; a name without its value is refused.
    Result<VersionReply> version = decode_version(type(PacketType::Version) + be32(3) + str("fsync@openssh.com") + str("1"));
    ASSERT_TRUE(version.ok());
    EXPECT_EQ(version->version, 3u);
    ASSERT_EQ(version->extensions.size(), 1u);
    EXPECT_EQ(version->extensions[0].first, "fsync@openssh.com");
    EXPECT_FALSE(decode_version(type(PacketType::Version) + be32(3) + str("half")).ok());
    EXPECT_EQ(decode_version(type(PacketType::Status) + be32(3)).error(), "Unexpected packet");

    // The id is bytes 1 to 4 after the type. Version has none, and "abc" is one byte short.
    EXPECT_EQ(reply_id(type(PacketType::Status) + be32(77) + be32(0)), 77u);
    EXPECT_EQ(reply_id(type(PacketType::Version) + be32(3)), std::nullopt);
    EXPECT_EQ(reply_id(type(PacketType::Status) + "abc"), std::nullopt);

    // A code outside the table, such as 31, gets a text with its number.
    const std::pair<std::uint32_t, std::string_view> texts[] = {
        {0, "Ok"},          {1, "Eof"},           {2, "No such file"},    {3, "Permission denied"},     {4, "Failure"},
        {5, "Bad message"}, {6, "No connection"}, {7, "Connection lost"}, {8, "Operation unsupported"}, {31, "Unknown error 31"}};
    for (const auto& [code, text] : texts) EXPECT_EQ(status_text(code), text);
}

TEST(RemoteSftpPackets, EntriesBecomeRemoteEntries) {
    struct Case {
        FileAttributes attributes;
        std::uint64_t size;
        std::optional<std::int64_t> modified_unix;
        bool is_dir;
    };
    const auto attributes = [](std::optional<std::uint64_t> size, std::optional<std::uint32_t> permissions, std::optional<std::uint32_t> mtime) {
        FileAttributes a;
        a.size = size;
        a.permissions = permissions;
        a.modification_time = mtime;
        // On the wire one flag covers both times, so a modification time never comes without an
        // access time.
        if (mtime) a.access_time = 1;
        return a;
    };
    // The type bits of the mode decide is_dir: 040000 is a folder, 0120000 a link, 0100000 a plain
    // file. A time of 0 is a real time and differs from an absent one, and 4294967295 must not
    // turn negative.
    const Case cases[] = {
        {attributes(std::nullopt, std::nullopt, std::nullopt), 0, std::nullopt, false},
        {attributes(12, 040755, std::nullopt), 12, std::nullopt, true},
        {attributes(std::nullopt, 0120777, std::nullopt), 0, std::nullopt, false},  // a link, even to a folder
        {attributes(std::nullopt, 0100644, 0), 0, 0, false},
        {attributes(std::nullopt, std::nullopt, 4294967295u), 0, 4294967295ll, false},  // 2106-02-07 06:28:15 UTC
    };
    for (const Case& c : cases) {
        const RemoteEntry entry = sftp_entry_to_remote_entry(NameEntry{".profile", "ignored", c.attributes});
        EXPECT_EQ(entry.name, ".profile");
        EXPECT_EQ(entry.size, c.size);
        EXPECT_EQ(entry.is_dir, c.is_dir);
        // Both must agree on having a time before either is dereferenced.
        ASSERT_EQ(entry.modified.has_value(), c.modified_unix.has_value());
        if (entry.modified) {
            EXPECT_EQ(unix_seconds_of(*entry.modified), *c.modified_unix);
        }
    }
    EXPECT_TRUE(transfer_temporary_name("a.txt").starts_with(".a.txt.quennel-part-"));
    EXPECT_EQ(transfer_temporary_name("a.txt").size(), std::string(".a.txt.quennel-part-").size() + 16);
    EXPECT_NE(transfer_temporary_name("a"), transfer_temporary_name("a"));
    // A long name keeps the temporary within 255 bytes, cut between characters.
    const std::string long_name = std::string(199, 'x') + "\xc3\xa9" + std::string(100, 'y');
    // The two-byte character takes bytes 200 and 201 of the name and has to go whole. What stays
    // is 1 + 199 + 14 + 16 = 230 bytes with the suffix length checked above.
    const std::string cut = transfer_temporary_name(long_name);
    EXPECT_LE(cut.size(), 255u);
    EXPECT_TRUE(cut.starts_with("." + std::string(199, 'x') + ".quennel-part-")) << cut;
}

}  // namespace
}  // namespace quennel::test
