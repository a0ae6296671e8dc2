// The SFTP session and backend against a scripted in-memory server: the requests' sizes and
// numbers in flight, time limits, limits, extensions and failure texts, byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <numeric>
#include <thread>

#include "app/scoped_language.h"
#include "quennelops/op_messages.h"
#include "remote/remote_failure.h"
#include "remote/sftp_backend.h"
#include "remote/sftp_session.h"
#include "support/remote_servers.h"
#include "support/temp_dir.h"

namespace quennel::test {
namespace {

using namespace quennel::sftp;
namespace fs = std::filesystem;

// Network byte order, most significant byte first. The casts keep the low eight bits of each
// shift, and the braces build a string of exactly four characters, zero bytes included: 258
// becomes 00 00 01 02.
std::string be32(std::uint32_t v) {
    return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}
std::string be64(std::uint64_t v) { return be32(static_cast<std::uint32_t>(v >> 32)) + be32(static_cast<std::uint32_t>(v)); }
// The protocol's string form, a 32-bit length and then the bytes without a terminator. An empty
// string is still sent, as four zero bytes.
std::string str(std::string_view s) { return be32(static_cast<std::uint32_t>(s.size())) + std::string(s); }

// Reads the fields of a request.
struct Fields {
    // What is left to read, shrinking from the front with each getter. It is a view, so the
    // payload must outlive the Fields, and the getters must be called in the order the fields were
    // sent. Nothing checks the length: a getter needs its whole field to be present.
    std::string_view rest;
    std::uint8_t u8() {
        const auto v = static_cast<std::uint8_t>(rest[0]);
        rest.remove_prefix(1);
        return v;
    }
    std::uint32_t u32() {
        std::uint32_t v = 0;
        // The cast to unsigned char matters where char is signed: a byte such as 0xFF would
        // otherwise be extended to a negative int and set all the higher bits of the sum.
        for (int i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(rest[static_cast<std::size_t>(i)]);
        rest.remove_prefix(4);
        return v;
    }
    std::uint64_t u64() {
        // The high half is read in a statement of its own. With both u32() calls in one expression
        // the compiler could choose either one first and swap the halves.
        const std::uint64_t high = u32();
        return (high << 32) | u32();
    }
    std::string string() {
        // The length is taken off before the bytes are cut, so rest then starts at the string
        // itself. The result is a copy and stays valid after the payload is gone.
        const std::uint32_t n = u32();
        std::string s(rest.substr(0, n));
        rest.remove_prefix(n);
        return s;
    }
};

// The order of requests across the servers of one test.
std::atomic<int> request_sequence{0};

// The payload is the whole packet behind its length prefix, type and id included, so a test that
// parses it skips a u8 and a u32 first. The sequence starts at 1 and is shared by the servers, so
// requests of two sessions can be put in order.
struct Request {
    PacketType type;
    std::uint32_t id = 0;
    std::string payload;
    int sequence = 0;
};

// The server's side: a small file system in memory and a record of every request.
struct FakeServer {
    // Guards the state that the transport and a test's closing thread share. FakeTransport locks
    // it before it calls take(), and through that reply() and status(), so these must not lock it
    // again. release_held() and close() take it themselves and must be called without it.
    std::mutex mutex;
    std::vector<std::pair<std::string, std::string>> extensions;
    // Sent in this order: packet length, read length, write length, open handles. It must be set
    // whenever the limits extension is offered, because the answer dereferences it without a
    // check.
    std::optional<std::array<std::uint64_t, 4>> limits;
    std::map<std::string, std::string> files;
    std::vector<std::vector<std::string>> listing_batches;  // names of the NAME answers to READDIR
    std::optional<std::uint32_t> fail_fsync;
    std::optional<std::string> fail_write;  // the message of a failed WRITE status
    std::optional<int> fail_write_at;       // only this WRITE (0 first) fails, with "disk full"
    std::uint32_t max_data = 1u << 30;      // most bytes one DATA answer brings
    std::optional<int> short_read_at;       // this READ (0 first) answers only 1000 bytes
    bool hold = false;                      // answers only once released
    // Unlike hold set before connecting, this lets the session start: the version gets through and
    // the requests after it wait.
    bool silent_after_version = false;      // holds every answer after the version's
    // When false, a CLOSE is recorded but gets no answer, so the client never learns that the
    // handle is free again.
    bool answer_close = true;
    bool closed = false;
    // The server of a second session over the same connection, and the files it sees.
    std::shared_ptr<FakeServer> sibling;
    // Not owned. It is consulted when a file is opened for reading, so a second session can open a
    // temporary file that was created through the first one.
    const FakeServer* files_of = nullptr;
    int sessions_started = 0;

    std::vector<Request> requests;
    // Counted by request type. An answer is consumed once its last byte has been read, so received
    // minus consumed is the number in flight as the client sees it, and most_unanswered keeps the
    // highest value of that.
    std::map<PacketType, int> received, consumed, most_unanswered;
    std::map<std::string, std::string> handles;  // handle -> path
    // Keyed by handle, not by path: listing the same folder again under a new handle starts at the
    // first batch.
    std::map<std::string, std::size_t> listing_positions;
    int handle_counter = 0;
    int reads_seen = 0;
    int writes_seen = 0;
    std::vector<int> write_batches;  // the WRITE requests each write to the stream completed

    // One framed answer. The client may read it in pieces, so taken remembers how far it got, and
    // answers names the request type to credit in consumed when the last byte has gone.
    struct Outgoing {
        std::string bytes;
        std::size_t taken = 0;
        PacketType answers;
    };
    std::deque<Outgoing> outgoing;
    std::deque<Outgoing> held;
    // Bytes written but not yet a whole packet. They stay here until a later write completes them.
    std::string incoming;
    std::condition_variable changed;

    // Adds the length prefix, which does not count its own four bytes: a payload of 5 bytes goes
    // out as 9. The choice between the queues is made when the answer is produced, so changing
    // hold does not move answers already queued.
    void reply(PacketType answers, std::string payload) {
        (hold ? held : outgoing).push_back(Outgoing{be32(static_cast<std::uint32_t>(payload.size())) + payload, 0, answers});
        changed.notify_all();
    }
    // The held answers go out in their original order. As hold is cleared under the same lock, the
    // answer to a later request can only queue up behind them, which the test of late answers
    // relies on.
    void release_held() {
        std::lock_guard lock(mutex);
        hold = false;
        for (Outgoing& answer : held) outgoing.push_back(std::move(answer));
        held.clear();
        changed.notify_all();
    }
    // Answers already in outgoing can still be read, since read() looks at the queue before this
    // flag. Writes fail from now on, and a waiting read is woken at once instead of running into
    // its time limit.
    void close() {
        std::lock_guard lock(mutex);
        closed = true;
        changed.notify_all();
    }
    // The closing empty string is the language tag that a version 3 status carries. The message
    // travels with success codes too, and the default text shows up in a client error such as "No
    // such file: msg".
    void status(PacketType answers, std::uint32_t id, std::uint32_t code, std::string_view message = "msg") {
        reply(answers, std::string(1, static_cast<char>(PacketType::Status)) + be32(id) + be32(code) + str(message) + str(""));
    }
    std::string new_handle(const std::string& path) {
        char text[8];
        // The modulo keeps the text at four characters, h000 to h999. The upload test counts on
        // that fixed size, because the handle's length is part of a WRITE's header and so decides
        // how much data fits.
        std::snprintf(text, sizeof text, "h%03d", handle_counter++ % 1000);
        handles[text] = path;
        return text;
    }

    // Handles one packet without its length prefix and queues the answer before it returns. The
    // caller holds the mutex.
    void take(std::string_view payload) {
        Fields f{payload};
        const auto type = static_cast<PacketType>(f.u8());
        // INIT comes first because it has no request id: the number behind its type is the
        // protocol version. It returns before the recording below, so the session's start never
        // appears in requests or in the counts.
        if (type == PacketType::Init) {
            ++sessions_started;
            std::string version = std::string(1, static_cast<char>(PacketType::Version)) + be32(3);
            for (const auto& [name, data] : extensions) version += str(name) + str(data);
            reply(PacketType::Init, version);
            // Set only after the version has been queued. The other way round the version itself
            // would be held and the session could not start.
            if (silent_after_version) hold = true;
            return;
        }
        const std::uint32_t id = f.u32();
        requests.push_back(Request{type, id, std::string(payload), ++request_sequence});
        // The request just received is counted in before its answer is queued, so the peak
        // includes it: the 17th WRITE, arriving after one answer was consumed, gives 17 - 1 = 16.
        const int unanswered = ++received[type] - consumed[type];
        most_unanswered[type] = std::max(most_unanswered[type], unanswered);
        switch (type) {
            case PacketType::Open: {
                const std::string path = f.string();
                const std::uint32_t flags = f.u32();
                if ((flags & open_read) && !(files_of ? files_of->files : files).contains(path)) return status(type, id, 2, "no such file");
                if ((flags & open_exclusive) && files.contains(path)) return status(type, id, 4, "exists");
                if (flags & open_truncate) files[path].clear();
                // Indexing the map is enough to create an empty file and leaves an existing one as
                // it is. Emptying is left to the truncate flag above.
                if (flags & open_create) files[path];
                return reply(type, std::string(1, static_cast<char>(PacketType::Handle)) + be32(id) + str(new_handle(path)));
            }
            case PacketType::Opendir:
                return reply(type, std::string(1, static_cast<char>(PacketType::Handle)) + be32(id) + str(new_handle(f.string())));
            case PacketType::Readdir: {
                const std::string handle = f.string();
                // The first READDIR on a handle creates its position as 0. Being a reference, the
                // increment below moves the stored position on; once the batches are used up,
                // status 1 (end of file) ends the listing.
                std::size_t& at = listing_positions[handle];
                if (at >= listing_batches.size()) return status(type, id, 1, "eof");
                std::string name = std::string(1, static_cast<char>(PacketType::Name)) + be32(id) +
                                   be32(static_cast<std::uint32_t>(listing_batches[at].size()));
                // An entry is its name, an empty long name and attributes whose flags are 0, so
                // the client gets no size, type or time from this server.
                for (const std::string& entry : listing_batches[at]) name += str(entry) + str("") + be32(0);
                ++at;
                return reply(type, name);
            }
            case PacketType::Read: {
                const std::string& file = files[handles[f.string()]];
                const std::uint64_t offset = f.u64();
                std::uint32_t length = std::min(f.u32(), max_data);
                // Reads are numbered by arrival from 0, and those beyond the end of the file count
                // as well. The data is cut to 1000 bytes although more follows, which a server may
                // do and a client must not take for the end of the file.
                if (short_read_at && reads_seen == *short_read_at) length = std::min<std::uint32_t>(length, 1000);
                ++reads_seen;
                // Also covers an empty file, whose first READ at offset 0 is answered with
                // end-of-file. A range that merely reaches past the end is shortened by substr
                // below.
                if (offset >= file.size()) return status(type, id, 1, "eof");
                return reply(
                    type, std::string(1, static_cast<char>(PacketType::Data)) + be32(id) + str(std::string_view(file).substr(offset, length)));
            }
            case PacketType::Write: {
                std::string& file = files[handles[f.string()]];
                const std::uint64_t offset = f.u64();
                const std::string data = f.string();
                if (fail_write) return status(type, id, 4, *fail_write);
                // writes_seen goes up only while fail_write_at is set, because the && stops before
                // the increment otherwise. It therefore has to be set before the upload for the
                // numbers to match.
                if (fail_write_at && writes_seen++ == *fail_write_at) return status(type, id, 4, "disk full");
                // The file grows to the end of the write and a gap is filled with zeros: 5 bytes
                // at offset 10 of an empty file give 15 bytes, the first ten zero. A missing or
                // misplaced write thus shows in the content. A write never shortens the file.
                if (file.size() < offset + data.size()) file.resize(offset + data.size());
                file.replace(offset, data.size(), data);
                return status(type, id, 0);
            }
            case PacketType::Close:
                if (answer_close) status(type, id, 0);
                return;
            case PacketType::Remove: return status(type, id, files.erase(f.string()) ? 0 : 2);
            case PacketType::Mkdir:
            case PacketType::Rmdir:
            // The three share one rule: a first path beginning with "/bad" is refused with code 4,
            // others succeed. Nothing changes in files, so tests look at the recorded requests
            // instead.
            case PacketType::Rename: return status(type, id, f.string().starts_with("/bad") ? 4 : 0, "refused");
            case PacketType::Extended: {
                const std::string name = f.string();
                if (name == ext_limits) {
                    return reply(type, std::string(1, static_cast<char>(PacketType::ExtendedReply)) + be32(id) + be64((*limits)[0]) +
                                           be64((*limits)[1]) + be64((*limits)[2]) + be64((*limits)[3]));
                }
                if (name == ext_fsync) return status(type, id, fail_fsync.value_or(0), "fsync failed");
                if (name == ext_posix_rename) {
                    const std::string from = f.string();
                    const std::string to = f.string();
                    // An existing target is replaced, which is why an upload can go to a temporary
                    // name and take the old file's place in one step.
                    files[to] = files[from];
                    files.erase(from);
                    return status(type, id, 0);
                }
                return status(type, id, 8);
            }
            default: return status(type, id, 4, "refused");
        }
    }
};

// Joins a client session to a FakeServer in the same process. The server is shared, so a test can
// go on inspecting it while the session runs and after it has ended.
class FakeTransport final : public SftpTransport {
public:
    explicit FakeTransport(std::shared_ptr<FakeServer> server) : server_(std::move(server)) {}

    Status write(std::string_view bytes) override {
        std::lock_guard lock(server_->mutex);
        if (server_->closed) return make_error("session closed");
        server_->incoming.append(bytes);
        const int writes_before = server_->received[PacketType::Write];
        // Requests are answered within the write that completes them, so their answers are queued
        // before write() returns. One write may bring several packets or just a part of one.
        while (server_->incoming.size() >= 4) {
            // A look without taking: Fields moves its own view forward and leaves the buffer as it
            // is, so an incomplete packet keeps its length prefix for the next attempt.
            const std::uint32_t length = Fields{server_->incoming}.u32();
            if (server_->incoming.size() < 4 + length) break;
            // Copied out before the erase, because take() works on a view that must not point into
            // the changing buffer.
            const std::string payload = server_->incoming.substr(4, length);
            server_->incoming.erase(0, 4 + length);
            server_->take(payload);
        }
        // Writes to the stream that complete no WRITE request, such as a lone OPEN or CLOSE, add
        // no entry. The sum of the entries therefore equals the number of WRITE requests.
        if (const int writes = server_->received[PacketType::Write] - writes_before; writes > 0) server_->write_batches.push_back(writes);
        return {};
    }

    // Returns bytes of at most one answer per call. Zero bytes mean that the time ran out, not
    // that the stream ended; a closed stream is an error, and only once the queued answers are
    // used up.
    Result<std::size_t> read(char* buffer, std::size_t size, std::chrono::milliseconds timeout) override {
        {
            std::unique_lock lock(server_->mutex);
            server_->changed.wait_for(lock, timeout, [&] { return !server_->outgoing.empty() || server_->closed; });
            if (!server_->outgoing.empty()) {
                FakeServer::Outgoing& front = server_->outgoing.front();
                const std::size_t n = std::min(size, front.bytes.size() - front.taken);
                std::memcpy(buffer, front.bytes.data() + front.taken, n);
                front.taken += n;
                // Counted only with the last byte. A partly read answer is still in flight for the
                // limits the tests check.
                if (front.taken == front.bytes.size()) {
                    ++server_->consumed[front.answers];
                    server_->outgoing.pop_front();
                }
                return n;
            }
            if (server_->closed) return make_error("session closed");
        }
        return std::size_t{0};
    }

    std::unique_ptr<SftpTransport> open_sibling() override {
        // A null pointer tells the client that the connection gives no second session.
        if (!server_->sibling) return nullptr;
        return std::make_unique<FakeTransport>(server_->sibling);
    }

private:
    std::shared_ptr<FakeServer> server_;
};

// The time limit of the sessions under test. Tests that wait for it cost this long, and those that
// close the stream after 30 ms rely on that being well below it.
constexpr std::chrono::milliseconds short_limit{150};

class RemoteSftpSession : public ::testing::Test {
protected:
    // The extensions and limits must be set on server_ before this call, because the session asks
    // for them while it starts. Setting hold, on the other hand, has to wait until afterwards, or
    // the version would never arrive.
    std::unique_ptr<SftpBackend> connect() {
        Result<std::unique_ptr<SftpSession>> session = SftpSession::start(std::make_unique<FakeTransport>(server_), short_limit);
        EXPECT_TRUE(session.ok()) << session.error();
        if (!session.ok()) return nullptr;
        return std::make_unique<SftpBackend>(std::move(session.value()), SshAlgorithms{});
    }
    std::vector<Request> of_type(PacketType type) { return of_type(*server_, type); }
    static std::vector<Request> of_type(const FakeServer& server, PacketType type) {
        std::vector<Request> out;
        for (const Request& request : server.requests) {
            if (request.type == type) out.push_back(request);
        }
        return out;
    }
    LocalPath local(const std::string& name) { return *LocalPath::from_text((dir_ / name).string()); }
    // The bytes depend on their offset and repeat after 1792 bytes. As 32,739, 65,536 and 262,144
    // are no multiples of that, a block moved by one place changes the content. Byte 7 is (917 +
    // 1) & 0xFF = 150. The same size gives the same data, so a test can build it again to compare.
    std::string pattern(std::size_t size) {
        std::string data(size, '\0');
        for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<char>((i * 131 + i / 7) & 0xFF);
        return data;
    }
    std::vector<std::string> folder_names() {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir_.path())) names.push_back(entry.path().filename().string());
        // A directory iterator promises no order, so the names are sorted for comparing. Tests use
        // the list to see that no temporary file was left behind.
        std::sort(names.begin(), names.end());
        return names;
    }

    std::shared_ptr<FakeServer> server_ = std::make_shared<FakeServer>();
    TempDir dir_;
    Unwatched cancel_;
};

TEST_F(RemoteSftpSession, TheVersionReplyGivesTheExtensionsAndTheLimitsAreFetched) {
    server_->extensions = {{"posix-rename@openssh.com", "1"},
                           {"fsync@openssh.com", "1"},
                           {"statvfs@openssh.com", "2"},
                           {"hardlink@openssh.com", "2"},
                           {"limits@openssh.com", "1"}};
    // The 0 for the read length means that the server states no limit, so the client reports an
    // empty optional there and not a limit of zero.
    server_->limits = std::array<std::uint64_t, 4>{1u << 18, 0, 1u << 15, 64};
    auto backend = connect();
    ASSERT_TRUE(backend);
    EXPECT_TRUE(backend->features().posix_rename);
    EXPECT_TRUE(backend->features().fsync);
    EXPECT_TRUE(backend->features().statvfs);
    EXPECT_FALSE(backend->features().hardlink);  // a version this client does not read
    EXPECT_EQ(backend->features().server_limits, (ServerLimits{1u << 18, std::nullopt, 1u << 15, 64u}));
}

TEST_F(RemoteSftpSession, AChunkIsCutIntoWritesOfTheWriteLimitWithSixteenUnanswered) {
    const std::string data = pattern(4 * 262144 + 5);
    write_file(dir_ / "up", data);
    auto backend = connect();
    ProgressCounter progress;
    EXPECT_EQ(backend->upload(local("up"), "/dst/file", progress, cancel_.task), TransferResult::completed());
    EXPECT_EQ(server_->files["/dst/file"], data);
    EXPECT_EQ(progress.value(), data.size());

    const std::vector<Request> opens = of_type(PacketType::Open);
    ASSERT_EQ(opens.size(), 1u);
    Fields open{opens[0].payload};
    open.u8(), open.u32();
    EXPECT_EQ(open.string(), "/dst/file");
    EXPECT_EQ(open.u32(), 0x1Au);  // write, create, truncate
    EXPECT_EQ(open.u32(), 0u);     // no attributes
    const std::vector<Request> writes = of_type(PacketType::Write);
    std::uint64_t expected_offset = 0;
    std::vector<std::size_t> sizes;
    for (const Request& write : writes) {
        Fields f{write.payload};
        f.u8(), f.u32();
        EXPECT_EQ(f.string().size(), 4u);
        EXPECT_EQ(f.u64(), expected_offset);
        const std::size_t size = f.string().size();
        // The 4 is the length prefix. A WRITE's header takes 4 + 1 + 4 + (4 + 4) + 8 + 4 = 29
        // bytes with a four-character handle, which leaves 32,768 - 29 = 32,739 for data.
        EXPECT_LE(write.payload.size() + 4, 32768u);
        sizes.push_back(size);
        expected_offset += size;
    }
    // A full chunk: eight of 32,739 bytes and one of 232.
    ASSERT_GE(sizes.size(), 9u);
    EXPECT_EQ(std::vector<std::size_t>(sizes.begin(), sizes.begin() + 9),
              (std::vector<std::size_t>{32739, 32739, 32739, 32739, 32739, 32739, 32739, 32739, 232}));
    EXPECT_EQ(server_->most_unanswered[PacketType::Write], 16);
    EXPECT_TRUE(of_type(PacketType::Extended).empty());  // no fsync where the server did not offer it
    EXPECT_EQ(of_type(PacketType::Close).size(), 1u);
}

TEST_F(RemoteSftpSession, TheWritesThatMayGoAtOnceGoToTheStreamTogether) {
    // Answers come at once here: a chunk's requests go in at most two writes to the stream, the
    // ones before the sixteenth and those whose places the answers taken with the oldest freed.
    const std::string data = pattern(6 * 262144 + 70000);
    write_file(dir_ / "up", data);
    auto backend = connect();
    EXPECT_EQ(backend->upload(local("up"), "/dst/file", cancel_.progress, cancel_.task), TransferResult::completed());
    EXPECT_EQ(server_->files["/dst/file"], data);
    EXPECT_EQ(server_->most_unanswered[PacketType::Write], 16);
    const std::vector<int>& batches = server_->write_batches;
    ASSERT_FALSE(batches.empty());
    // The nine requests of one chunk stay below the sixteen allowed in flight, so nothing has to
    // be awaited before they are sent together.
    EXPECT_EQ(batches.front(), 9);  // the first chunk whole
    EXPECT_LE(batches.size(), 2u * 7u);
    EXPECT_EQ(std::accumulate(batches.begin(), batches.end(), 0), static_cast<int>(of_type(PacketType::Write).size()));
    // Six full chunks of nine requests, then 70,000 bytes as two of 32,739 and one of 4,522.
    EXPECT_EQ(of_type(PacketType::Write).size(), 6u * 9u + 3u);
}

TEST_F(RemoteSftpSession, AFailedWriteAnswerFailsTheUploadWhereverItIsTaken) {
    // The first answers are awaited one by one, later ones are taken with the oldest.
    const std::string data = pattern(5 * 262144);
    write_file(dir_ / "up", data);
    // Five chunks make 45 writes, numbered 0 to 44. The picks are the first two, the last of the
    // first chunk, those around the limit of sixteen, one in the middle and the very last, whose
    // failure is seen only when the remaining answers are collected.
    for (const int failing : {0, 1, 8, 15, 16, 17, 30, 44}) {
        SCOPED_TRACE(failing);
        server_ = std::make_shared<FakeServer>();
        server_->fail_write_at = failing;
        auto backend = connect();
        EXPECT_EQ(backend->upload(local("up"), "/f", cancel_.progress, cancel_.task), TransferResult::failed("disk full"));
        EXPECT_FALSE(server_->files.contains("/f"));
        EXPECT_EQ(of_type(PacketType::Remove).size(), 1u);
    }
}

TEST_F(RemoteSftpSession, ReadsStartWithOneRequestThenKeepSixteenOfTheAnswersSizeAhead) {
    const std::string data = pattern(3 * 1024 * 1024);
    server_->files["/src"] = data;
    server_->max_data = 65536;
    auto backend = connect();
    ProgressCounter progress;
    EXPECT_EQ(backend->download("/src", local("down"), progress, cancel_.task), TransferResult::completed());
    EXPECT_EQ(read_file(dir_ / "down"), data);
    EXPECT_EQ(progress.value(), data.size());
    const std::vector<Request> reads = of_type(PacketType::Read);
    ASSERT_GT(reads.size(), 17u);
    std::uint64_t offset = 0;
    for (std::size_t i = 0; i < reads.size(); ++i) {
        Fields f{reads[i].payload};
        f.u8(), f.u32(), f.string();
        EXPECT_EQ(f.u64(), offset) << i;
        // The first request asks for 262,131 bytes: with the 13 bytes of length, type, id and data
        // length its full answer would be 262,144. The answer brings 65,536, and the later
        // requests ask for just that much.
        EXPECT_EQ(f.u32(), i == 0 ? 262131u : 65536u) << i;
        offset += 65536;  // the first answer brought 65,536 bytes too
    }
    // Requests beyond the end are answered with end-of-file; those after the first are dropped.
    EXPECT_EQ(reads.size(), 48u + 16u);
    EXPECT_EQ(server_->most_unanswered[PacketType::Read], 16);
    EXPECT_EQ(folder_names(), std::vector<std::string>{"down"});
}

TEST_F(RemoteSftpSession, AShortAnswerDropsTheReadsBeyondItAndReadingGoesOnBehindIt) {
    const std::string data = pattern(2 * 1024 * 1024);
    server_->files["/src"] = data;
    server_->max_data = 65536;
    server_->short_read_at = 3;
    auto backend = connect();
    EXPECT_EQ(backend->download("/src", local("down"), cancel_.progress, cancel_.task), TransferResult::completed());
    EXPECT_EQ(read_file(dir_ / "down"), data);
    // The read after the short one starts right behind its 1,000 bytes.
    const std::vector<Request> reads = of_type(PacketType::Read);
    bool found = false;
    for (const Request& read : reads) {
        Fields f{read.payload};
        f.u8(), f.u32(), f.string();
        // Read 3 starts at 196,608 and brings 1,000 bytes, so the next useful offset is 197,608.
        // The reads already sent beyond it start at multiples of 65,536 and cannot match.
        if (f.u64() == 3 * 65536 + 1000) found = true;
    }
    EXPECT_TRUE(found);
}

TEST_F(RemoteSftpSession, EmptyFilesGoWithoutDataRequests) {
    server_->extensions = {{"fsync@openssh.com", "1"}};
    write_file(dir_ / "empty", "");
    server_->files["/old"] = "longer content";
    auto backend = connect();
    ProgressCounter progress;
    EXPECT_EQ(backend->upload(local("empty"), "/old", progress, cancel_.task), TransferResult::completed());
    EXPECT_EQ(server_->files["/old"], "");
    EXPECT_TRUE(of_type(PacketType::Write).empty());
    EXPECT_EQ(of_type(PacketType::Extended).size(), 1u);  // the fsync
    EXPECT_EQ(backend->download("/old", local("got"), progress, cancel_.task), TransferResult::completed());
    // The one request that finds the end of the file; an empty file gets no reads ahead.
    EXPECT_EQ(of_type(PacketType::Read).size(), 1u);
    EXPECT_EQ(read_file(dir_ / "got"), "");
    EXPECT_EQ(progress.value(), 0u);
}

TEST_F(RemoteSftpSession, WithPosixRenameAnUploadGoesThroughATemporaryNameAndAFailedOneIsRemoved) {
    server_->extensions = {{"posix-rename@openssh.com", "1"}, {"fsync@openssh.com", "1"}};
    server_->files["/d/f.txt"] = "old";
    write_file(dir_ / "up", pattern(100000));
    auto backend = connect();
    EXPECT_EQ(backend->upload(local("up"), "/d/f.txt", cancel_.progress, cancel_.task), TransferResult::completed());
    EXPECT_EQ(server_->files.size(), 1u);
    EXPECT_EQ(server_->files["/d/f.txt"], pattern(100000));
    const std::vector<Request> opens = of_type(PacketType::Open);
    Fields open{opens.at(0).payload};
    open.u8(), open.u32();
    const std::string temporary = open.string();
    EXPECT_TRUE(temporary.starts_with("/d/.f.txt.quennel-part-")) << temporary;
    // The 0x1A of a direct upload plus 0x20 for exclusive.
    EXPECT_EQ(open.u32(), 0x3Au);  // also exclusive: never an existing name

    // A failed fsync fails the upload; the temporary file goes and the old content stays.
    server_->files["/d/f.txt"] = "old";
    // The fake looks this up at each fsync, so it takes effect on the session that is already
    // running.
    server_->fail_fsync = 4;
    const TransferResult failed = backend->upload(local("up"), "/d/f.txt", cancel_.progress, cancel_.task);
    EXPECT_EQ(failed, TransferResult::failed("Failure: fsync failed"));
    EXPECT_EQ(server_->files.size(), 1u);
    EXPECT_EQ(server_->files["/d/f.txt"], "old");
}

// The path of an OPEN request, and its flags.
std::pair<std::string, std::uint32_t> opened(const Request& open) {
    Fields f{open.payload};
    f.u8(), f.u32();
    std::string path = f.string();
    return {path, f.u32()};
}

TEST_F(RemoteSftpSession, ALargeUploadIsFlushedThroughASecondSessionWhileItIsWritten) {
    server_->extensions = {{"posix-rename@openssh.com", "1"}, {"fsync@openssh.com", "1"}};
    auto sibling = std::make_shared<FakeServer>();
    sibling->extensions = server_->extensions;
    sibling->files_of = server_.get();
    server_->sibling = sibling;
    const std::string data = pattern(40u << 20);
    write_file(dir_ / "up", data);
    auto backend = connect();
    ASSERT_TRUE(backend);

    // A small file goes as ever: no second session.
    write_file(dir_ / "small", pattern(100000));
    EXPECT_EQ(backend->upload(local("small"), "/d/small", cancel_.progress, cancel_.task), TransferResult::completed());
    EXPECT_EQ(sibling->sessions_started, 0);

    EXPECT_EQ(backend->upload(local("up"), "/d/f", cancel_.progress, cancel_.task), TransferResult::completed());
    EXPECT_EQ(server_->files["/d/f"], data);
    // The second session opened the upload's temporary for reading and flushed it while the writes
    // still went on; the upload's own fsync came after its last write, then the rename.
    const std::vector<Request> temporaries = of_type(PacketType::Open);
    // The small file's OPEN comes first in the list, the large upload's last.
    const std::string temporary = opened(temporaries.back()).first;
    const std::vector<Request> sibling_opens = of_type(*sibling, PacketType::Open);
    ASSERT_EQ(sibling_opens.size(), 1u);
    EXPECT_EQ(opened(sibling_opens[0]), std::make_pair(temporary, open_read));
    const std::vector<Request> flushes = of_type(*sibling, PacketType::Extended);
    const int last_write = of_type(PacketType::Write).back().sequence;
    // The sequence numbers come from one counter for both servers, so a smaller number on the
    // sibling means that the flush arrived before the upload's last WRITE.
    EXPECT_GE(std::count_if(flushes.begin(), flushes.end(), [&](const Request& r) { return r.sequence < last_write; }), 3);
    for (const Request& flush : flushes) EXPECT_NE(flush.payload.find(ext_fsync), std::string::npos);
    EXPECT_EQ(of_type(*sibling, PacketType::Close).size(), 1u);
    const std::vector<Request> own = of_type(PacketType::Extended);
    // Index 2 is the large upload's fsync and index 3 its rename. The flushes of the second
    // session are recorded by the sibling and do not count here.
    ASSERT_EQ(own.size(), 4u);  // the small file's fsync and rename, then this one's
    EXPECT_NE(own[2].payload.find(ext_fsync), std::string::npos);
    EXPECT_GT(own[2].sequence, last_write);

    // The next large upload takes the same second session.
    EXPECT_EQ(backend->upload(local("up"), "/d/g", cancel_.progress, cancel_.task), TransferResult::completed());
    EXPECT_EQ(sibling->sessions_started, 1);
    EXPECT_EQ(of_type(*sibling, PacketType::Open).size(), 2u);
}

TEST_F(RemoteSftpSession, AnUploadNeverDependsOnItsSecondSession) {
    const std::string data = pattern(34u << 20);
    write_file(dir_ / "up", data);
    enum class Second { Refused, FlushFails, Silent };
    for (const Second second : {Second::Refused, Second::FlushFails, Second::Silent}) {
        SCOPED_TRACE(static_cast<int>(second));
        server_ = std::make_shared<FakeServer>();
        server_->extensions = {{"posix-rename@openssh.com", "1"}, {"fsync@openssh.com", "1"}};
        auto sibling = std::make_shared<FakeServer>();
        sibling->extensions = server_->extensions;
        sibling->files_of = server_.get();
        if (second != Second::Refused) server_->sibling = sibling;
        if (second == Second::FlushFails) sibling->fail_fsync = 4;
        // The second session starts normally and then gets no answer to its OPEN, so no flush can
        // follow and the upload has to carry on alone.
        sibling->silent_after_version = second == Second::Silent;
        auto backend = connect();
        ASSERT_TRUE(backend);

        const auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(backend->upload(local("up"), "/f", cancel_.progress, cancel_.task), TransferResult::completed());
        EXPECT_EQ(server_->files["/f"], data);
        EXPECT_EQ(of_type(PacketType::Extended).size(), 2u);  // the upload's own fsync and rename
        // A failed flush is the last one asked; a silent session costs its handle's wait at most.
        if (second == Second::FlushFails) {
            EXPECT_EQ(of_type(*sibling, PacketType::Extended).size(), 1u);
        }
        if (second == Second::Silent) {
            EXPECT_TRUE(of_type(*sibling, PacketType::Extended).empty());
            // A generous bound: waiting out the time limit again and again, say for each chunk,
            // would go past it.
            EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
        }
    }
}

TEST_F(RemoteSftpSession, WithoutPosixRenameAFailedUploadRemovesWhatItWrote) {
    write_file(dir_ / "up", pattern(300000));
    server_->fail_write = "disk full";
    auto backend = connect();
    EXPECT_EQ(backend->upload(local("up"), "/f", cancel_.progress, cancel_.task), TransferResult::failed("disk full"));
    EXPECT_FALSE(server_->files.contains("/f"));
    EXPECT_EQ(of_type(PacketType::Remove).size(), 1u);
    // A local source that is missing fails before any request.
    const std::size_t sent = server_->requests.size();
    const TransferResult missing = backend->upload(local("missing"), "/f", cancel_.progress, cancel_.task);
    EXPECT_EQ(missing.outcome, TransferOutcome::Failed);
    EXPECT_NE(missing.error.find("(os error 2)"), std::string::npos) << missing.error;
    EXPECT_EQ(server_->requests.size(), sent);
}

TEST_F(RemoteSftpSession, ACancelAlreadyWaitingLeavesNothingBehind) {
    server_->files["/src"] = pattern(600000);
    write_file(dir_ / "existing", "mine");
    write_file(dir_ / "up", pattern(600000));
    auto backend = connect();
    cancel_.task.control().cancel();
    ProgressCounter progress;
    EXPECT_EQ(backend->download("/src", local("existing"), progress, cancel_.task), TransferResult::canceled());
    EXPECT_EQ(read_file(dir_ / "existing"), "mine");
    EXPECT_EQ(folder_names(), (std::vector<std::string>{"existing", "up"}));
    // The upload gets a waiting cancel of its own, separate from the one given to the download.
    cancel_.task.control().cancel();
    EXPECT_EQ(backend->upload(local("up"), "/new", progress, cancel_.task), TransferResult::canceled());
    EXPECT_FALSE(server_->files.contains("/new"));
    EXPECT_EQ(progress.value(), 0u);
    EXPECT_TRUE(of_type(PacketType::Write).empty());
}

TEST_F(RemoteSftpSession, AMissingRemoteFileLeavesTheLocalOneUntouched) {
    write_file(dir_ / "existing", "mine");
    auto backend = connect();
    EXPECT_EQ(backend->download("/nope", local("existing"), cancel_.progress, cancel_.task),
              TransferResult::failed("No such file: no such file"));
    EXPECT_EQ(read_file(dir_ / "existing"), "mine");
    // A local folder that does not exist: failed after the remote open, whose handle is released.
    server_->files["/src"] = "x";
    const TransferResult no_folder = backend->download("/src", local("absent/file"), cancel_.progress, cancel_.task);
    EXPECT_EQ(no_folder.outcome, TransferOutcome::Failed);
    // The failed OPEN of "/nope" gave no handle, so this one CLOSE belongs to the second download.
    EXPECT_EQ(of_type(PacketType::Close).size(), 1u);
}

TEST_F(RemoteSftpSession, ARequestWithoutAnswerTimesOutAndItsLateAnswerIsDropped) {
    auto backend = connect();
    server_->hold = true;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(backend->make_dir("/bad").error(), "Timeout");
    EXPECT_GE(std::chrono::steady_clock::now() - start, short_limit);
    // The late failure answer of the first request comes before the second's: it is not taken for it.
    server_->release_held();
    // If the late refusal were matched by order and not by request id, this call would fail with
    // it.
    EXPECT_TRUE(backend->make_dir("/good").ok());
    EXPECT_EQ(backend->make_dir("/bad").error(), "Failure: refused");
}

TEST_F(RemoteSftpSession, AClosedStreamFailsWaitingAndLaterRequests) {
    const ScopedLanguage english(true);
    auto backend = connect();
    server_->hold = true;
    std::thread closer([&] {
        // Leaves the request time to be sent and to start waiting. The close then meets a pending
        // request, which gives a different error from a request made on a stream that is already
        // closed.
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        server_->close();
    });
    EXPECT_EQ(backend->remove_file("/x").error(), "Connection lost");
    closer.join();
    EXPECT_EQ(backend->remove_file("/x").error(), "session closed");
    EXPECT_EQ(backend->list_dir("/").error(), "session closed");
}

// The loss is told in the interface's language, and taken for a connection's failure.
TEST_F(RemoteSftpSession, AStreamClosedUnderAWaitingRequestSaysTheConnectionWasLost) {
    for (const bool english : {false, true}) {
        const ScopedLanguage language(english);
        auto backend = connect();
        server_->hold = true;
        std::thread closer([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            server_->close();
        });
        const std::string error = backend->remove_file("/x").error();
        closer.join();
        EXPECT_EQ(error, english ? "Connection lost" : "Connexion perdue");
        EXPECT_TRUE(is_connection_failure(error)) << error;
        EXPECT_TRUE(is_dropped_connection(error)) << error;
        // A closed server stays closed, so the next language needs a new one.
        server_ = std::make_shared<FakeServer>();
    }
}

TEST_F(RemoteSftpSession, TheServersHandleAndPacketLimitsAreKept) {
    server_->extensions = {{"limits@openssh.com", "1"}};
    // Packets of at most 200 bytes and a single open handle; the zeros leave reads and writes
    // without a stated limit.
    server_->limits = std::array<std::uint64_t, 4>{200, 0, 0, 1};
    server_->answer_close = false;  // handles are never given back
    server_->files["/a"] = "data";
    auto backend = connect();
    EXPECT_EQ(backend->download("/a", local("a"), cancel_.progress, cancel_.task), TransferResult::completed());
    EXPECT_EQ(backend->open_handles(), 1u);
    const std::size_t sent = server_->requests.size();
    EXPECT_EQ(backend->list_dir("/").error(), "Limit exceeded: Handle limit reached");
    EXPECT_EQ(backend->download("/a", local("b"), cancel_.progress, cancel_.task),
              TransferResult::failed("Limit exceeded: handle limit reached"));
    // The count is unchanged, so both refusals came from the client's own bookkeeping and nothing
    // was sent.
    EXPECT_EQ(server_->requests.size(), sent);
    EXPECT_EQ(backend->make_dir(std::string(300, 'p')).error(), "Limit exceeded: packet exceeds server limit");
    EXPECT_EQ(server_->requests.size(), sent);
}

TEST_F(RemoteSftpSession, ClosedHandlesAreCountedBackAsTheServerAnswers) {
    server_->extensions = {{"limits@openssh.com", "1"}};
    server_->limits = std::array<std::uint64_t, 4>{0, 0, 0, 2};
    server_->files["/a"] = "data";
    auto backend = connect();
    // With two handles allowed, a third download would already fail if the answered CLOSE requests
    // did not lower the count.
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(backend->download("/a", local("a"), cancel_.progress, cancel_.task), TransferResult::completed()) << i;
    }
    server_->listing_batches = {{"x"}};
    EXPECT_TRUE(backend->list_dir("/").ok());
    EXPECT_EQ(backend->open_handles(), 0u);
}

TEST_F(RemoteSftpSession, AListingPutsTheLastAnswerFirstAndLeavesOutTheDotEntries) {
    server_->listing_batches = {{".", "a", ".profile"}, {"..", "b"}, {"c"}};
    auto backend = connect();
    Result<std::vector<RemoteEntry>> listed = backend->list_dir("/folder");
    ASSERT_TRUE(listed.ok()) << listed.error();
    std::vector<std::string> names;
    for (const RemoteEntry& entry : *listed) names.push_back(entry.name);
    // Whole batches come out in reverse while the order within a batch is kept, so "a" stays
    // before ".profile". Just the exact names "." and ".." are dropped, not every name that starts
    // with a dot.
    EXPECT_EQ(names, (std::vector<std::string>{"c", "b", "a", ".profile"}));
    // Without batches the first READDIR gets end-of-file. That is an empty folder and must not be
    // reported as an error.
    server_->listing_batches.clear();
    Result<std::vector<RemoteEntry>> empty = backend->list_dir("/empty");
    ASSERT_TRUE(empty.ok());
    EXPECT_TRUE(empty->empty());
}

TEST_F(RemoteSftpSession, MetadataRequestsAreTheProtocolsOwn) {
    auto backend = connect();
    EXPECT_TRUE(backend->make_dir("/new").ok());
    EXPECT_TRUE(backend->rename("/from", "/to").ok());
    EXPECT_TRUE(backend->remove_dir("/gone").ok());
    const std::vector<Request> mkdirs = of_type(PacketType::Mkdir);
    const std::vector<Request> renames = of_type(PacketType::Rename);
    Fields mkdir{mkdirs.at(0).payload};
    mkdir.u8(), mkdir.u32();
    EXPECT_EQ(mkdir.string(), "/new");
    EXPECT_EQ(mkdir.u32(), 0u);  // no attributes: the server's own mode
    // The old path is sent before the new one; swapped, the request would be valid but mean the
    // opposite.
    Fields rename{renames.at(0).payload};
    rename.u8(), rename.u32();
    EXPECT_EQ(rename.string(), "/from");
    EXPECT_EQ(rename.string(), "/to");
    EXPECT_EQ(of_type(PacketType::Rmdir).size(), 1u);
    EXPECT_EQ(backend->remove_file("/missing").error(), "No such file: msg");
}

}  // namespace
}  // namespace quennel::test
