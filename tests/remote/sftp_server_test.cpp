// The SFTP backend against a real OpenSSH server (support/sshd_server.h): authentication, host keys
// and the known-hosts file as OpenSSH reads it, transfers, listings and a server that dies.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <openssl/evp.h>
#include <thread>

#include "app/scoped_language.h"
#include "core/text.h"
#include "core/unicode_text.h"
#include "fs/remote_connection_file_system.h"
#include "quennelops/checksum.h"
#include "quennelops/op_messages.h"
#include "remote/connect_remote.h"
#include "remote/remote_texts.h"
#include "remote/sftp_backend.h"
#include "support/remote_servers.h"
#include "support/sshd_server.h"
#include "support/temp_dir.h"

namespace quennel::test {
namespace {

// A tree removed through the file-system layer (FileSystem::remove_tree), its failures' messages kept.
bool remove_tree_through(RemoteFileSystem& connection, const std::string& path, std::vector<std::string>& failures) {
    // The adapter borrows the connection for this one call. The path must be one RemotePath
    // accepts, since the result is dereferenced unchecked.
    RemoteConnectionFileSystem files(&connection);
    return files.remove_tree(
        LocationPath(*RemotePath::from_text(path)), [&](const LocationPath&, std::string m) { failures.push_back(std::move(m)); },
        TaskContext::outside_services());
}

namespace fs = std::filesystem;

// The language flag for a test, put back afterwards.
class ScopedEnglish {
public:
    // The old flag is saved in the initializer, before the body changes it.
    explicit ScopedEnglish(bool english) : saved_(UiLanguageFlag.load()) { set_ui_language_flag(english ? 1 : 0); }
    ~ScopedEnglish() { set_ui_language_flag(saved_); }

private:
    // Kept as the raw value, not as a bool, so whatever was set before comes back unchanged.
    std::uint8_t saved_;
};

// Gives each test its own server, its own configuration folder and thus an empty known-hosts file,
// and a record of the host key questions asked. Tests connect through connect_accepting or
// sftp_connect with a prompt from answering, then look at the server's files directly on disk
// through server_.home().
class RemoteSftpServer : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running against a server that did not start.
    void SetUp() override { ASSERT_TRUE(server_.ok()) << server_.error(); }

    // A prompt that records each question and gives the answer.
    SharedHostKeyPrompt answering(HostKeyAnswer answer) {
        // The prompt holds a pointer to the fixture and appends to questions_, so it must not be
        // called after the test has ended.
        return std::make_shared<const HostKeyPrompt>([this, answer](HostKeyQuestion question) {
            questions_.push_back(std::move(question));
            return answer;
        });
    }
    std::unique_ptr<SftpBackend> connect_accepting() {
        // The first call of a test stores the host key in known_hosts; later calls find it there
        // and ask nothing unless the key has changed.
        Result<std::unique_ptr<SftpBackend>> backend =
            sftp_connect(server_.params(), answering(HostKeyAnswer::Accept), SftpConnectSettings{.stop = no_cancel});
        // A fatal assertion needs a void function, so the failure is only recorded here and
        // nullptr returned. Callers assert on the pointer before using it.
        EXPECT_TRUE(backend.ok()) << backend.error() << "\n" << server_.log();
        return backend.ok() ? std::move(backend.value()) : nullptr;
    }
    fs::path known_hosts() const { return config_.path() / "Quennel/Quennel/config/known_hosts"; }
    std::string known_hosts_text() const { return fs::exists(known_hosts()) ? read_file(known_hosts()) : std::string("<none>"); }
    // OpenSSH's form for a host on a port other than 22; a plain address would not match the
    // entry.
    std::string lookup() const { return "[127.0.0.1]:" + std::to_string(server_.port()); }
    // The path is dereferenced unchecked, so it must be valid for LocalPath.
    LocalPath local(const fs::path& path) const { return *LocalPath::from_text(path.string()); }
    std::string remote(const std::string& name) const { return (server_.home() / name).string(); }
    // "{type} {base64}" of one of the server's host keys.
    std::string public_key_text(const std::string& type) const {
        // A .pub file holds type, key and a comment. Reading two words drops the comment, which
        // leaves exactly what follows the host in a known_hosts line.
        std::istringstream pub(read_file(server_.host_public_key(type)));
        std::string name, key;
        pub >> name >> key;
        return name + " " + key;
    }
    // Sorted, because a directory iterator has no defined order. Hidden names are included, so a
    // temporary file left behind by a transfer shows up in the comparisons.
    std::vector<std::string> names_in(const fs::path& folder) const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    // The order matters: xdg_ reads the path of config_, so the folder must exist first.
    // Destruction runs the other way, and the variable is put back before the folder goes.
    TempDir config_;
    ScopedEnv xdg_{"XDG_CONFIG_HOME", config_.str().c_str()};
    SshdServer server_;
    TempDir local_;
    std::vector<HostKeyQuestion> questions_;
    // Supplies the task and the progress counter for transfers. Tests that cancel put a new task
    // in it before the next transfer.
    Unwatched cancel_;
};

// A file of pseudo-random bytes, written fast, and its SHA-256 in hexadecimal.
std::string write_random_file(const fs::path& path, std::uint64_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    // 1 << 17 words of 8 bytes make a block of 1 MiB.
    std::vector<std::uint64_t> block(1 << 17);
    // The size is mixed into the start value, so files of different sizes differ while two files
    // of the same size are identical. The same call therefore gives the same bytes on each run.
    std::uint64_t state = 0x9E3779B97F4A7C15ull ^ size;
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    EVP_DigestInit_ex(context, EVP_sha256(), nullptr);
    std::uint64_t left = size;
    while (left > 0) {
        for (std::uint64_t& word : block) {
            // A xorshift step: each word comes from the one before. The state must not be 0, since
            // it would then stay 0 and fill the file with zeros.
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            word = state;
        }
        // The last block is usually partial: for 262145 bytes one block is generated and 262145 of
        // its 1048576 bytes are written. For size 0 the loop does not run, which leaves an empty
        // file and the digest of no input.
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, block.size() * 8));
        out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(n));
        // Hashed from memory as it is written, so a large file need not be read back for its
        // digest.
        EVP_DigestUpdate(context, block.data(), n);
        left -= n;
    }
    unsigned char digest[32];
    EVP_DigestFinal_ex(context, digest, nullptr);
    EVP_MD_CTX_free(context);
    quennelops::Digest d;
    std::copy(std::begin(digest), std::end(digest), d.begin());
    // Formatted by the same function as in sha256_of, so the two strings can be compared directly.
    return quennelops::sha256_hex(d);
}

// A failure comes back as text that can never equal a hexadecimal digest, so the comparison fails
// and shows the reason.
std::string sha256_of(const fs::path& path) {
    Result<quennelops::Digest> digest = quennelops::sha256_file(path.string());
    return digest.ok() ? quennelops::sha256_hex(*digest) : "error: " + digest.error();
}

TEST_F(RemoteSftpServer, AWrongPasswordIsRefusedAndAnAcceptedKeyStaysRemembered) {
    ConnectionParams params = server_.params();
    // Only the password is wrong; host, port and user stay those of the running server, so the
    // host key step succeeds and the refusal comes from the authentication.
    params.password = "not the password";
    {
        ScopedEnglish english(true);
        Result<std::unique_ptr<SftpBackend>> refused =
            sftp_connect(params, answering(HostKeyAnswer::Accept), SftpConnectSettings{.stop = no_cancel});
        ASSERT_FALSE(refused.ok());
        EXPECT_EQ(refused.error(), "Authentication refused");
    }
    {
        // The same refusal with the flag at 0 gives the French text, so the message follows the
        // language in force during the attempt.
        ScopedEnglish french(false);
        Result<std::unique_ptr<SftpBackend>> refused =
            sftp_connect(params, answering(HostKeyAnswer::Accept), SftpConnectSettings{.stop = no_cancel});
        ASSERT_FALSE(refused.ok());
        EXPECT_EQ(refused.error(), "Authentification refusee");
    }
    // Asked once: the key accepted the first time was written before the password was tried.
    EXPECT_EQ(questions_.size(), 1u);
    EXPECT_NE(known_hosts_text().find(lookup() + " ssh-ed25519 "), std::string::npos);
}

TEST_F(RemoteSftpServer, AnUnknownKeyWithoutAPromptIsRefusedBeforeAnyCredentialAndWritesNothing) {
    // connect_remote is given no prompt, so nobody can accept an unknown key and the attempt has
    // to end there.
    Result<std::unique_ptr<RemoteFileSystem>> refused = connect_remote(server_.params(), no_cancel);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), "Unknown server key");
    EXPECT_EQ(known_hosts_text(), "<none>");
    // sshd names the method in its log when a password is tried, so the missing word shows that
    // the attempt ended before any password was sent.
    EXPECT_EQ(server_.log().find("password"), std::string::npos) << server_.log();
    // Refused by the user: the same.
    Result<std::unique_ptr<SftpBackend>> rejected =
        sftp_connect(server_.params(), answering(HostKeyAnswer::Refuse), SftpConnectSettings{.stop = no_cancel});
    ASSERT_FALSE(rejected.ok());
    EXPECT_EQ(rejected.error(), "Unknown server key");
    EXPECT_EQ(known_hosts_text(), "<none>");
    EXPECT_EQ(server_.log().find("password"), std::string::npos) << server_.log();
}

TEST_F(RemoteSftpServer, TheAcceptedKeyIsWhatOpenSshFindsAndConnectsWithoutQuestionsAfterwards) {
    // The backend returned is dropped at once and its connection with it; what the rest needs is
    // the entry left in known_hosts.
    ASSERT_TRUE(connect_accepting());
    ASSERT_EQ(questions_.size(), 1u);
    // std::get throws if the question is of another kind, so this line also checks that the key
    // was presented as new and not as changed.
    const auto& asked = std::get<HostKeyQuestion::NewKey>(questions_[0].value);
    EXPECT_EQ(asked.key_type, "ssh-ed25519");
    EXPECT_EQ(asked.fingerprint, server_.host_key_fingerprint("ed25519"));
    // The key data starts with the 4-byte length of its type name, 00 00 00 0B for the 11
    // characters of ssh-ed25519. Its first three zero bytes are AAAA in base64.
    EXPECT_TRUE(known_hosts_text().starts_with(lookup() + " ssh-ed25519 AAAA")) << known_hosts_text();

    // ssh-keygen -F searches the file as OpenSSH itself would and exits with 0 only when it finds
    // the host.
    const ProgramOutput found = run_program({"ssh-keygen", "-F", lookup(), "-f", known_hosts().string()});
    EXPECT_EQ(found.exit_code, 0) << found.output;
    EXPECT_NE(found.output.find(lookup() + " " + public_key_text("ed25519")), std::string::npos) << found.output;
    const ProgramOutput listed = run_program({"ssh-keygen", "-l", "-F", lookup(), "-f", known_hosts().string()});
    EXPECT_NE(listed.output.find(asked.fingerprint), std::string::npos) << listed.output;

    // A job's connection now opens without a prompt; so does one after OpenSSH hashed the file.
    Result<std::unique_ptr<RemoteFileSystem>> job = connect_remote(server_.params(), no_cancel);
    EXPECT_TRUE(job.ok()) << job.error();
    ASSERT_EQ(run_program({"ssh-keygen", "-H", "-f", known_hosts().string()}).exit_code, 0);
    // After hashing, the host no longer appears in plain text, so the next connection can succeed
    // only by matching the hashed name.
    EXPECT_EQ(known_hosts_text().find(lookup()), std::string::npos);
    Result<std::unique_ptr<RemoteFileSystem>> hashed = connect_remote(server_.params(), no_cancel);
    EXPECT_TRUE(hashed.ok()) << hashed.error();
    // Still the one question from the start: neither the unprompted connections nor the hashed
    // file led to another.
    EXPECT_EQ(questions_.size(), 1u);
}

TEST_F(RemoteSftpServer, ANewHostKeyAfterARestartIsAHardStopUntilTheUserReplacesIt) {
    ASSERT_TRUE(connect_accepting());
    // Taken before the restart, which replaces the key this fingerprint belongs to.
    const std::string first_fingerprint = server_.host_key_fingerprint("ed25519");
    ASSERT_TRUE(server_.restart_with_new_host_keys()) << server_.error();
    // A snapshot of the file, to show below that neither refused attempt changed it.
    const std::string remembered = known_hosts_text();

    // Without a prompt a changed key ends in the same error as an unknown one, and no question is
    // recorded.
    Result<std::unique_ptr<RemoteFileSystem>> job = connect_remote(server_.params(), no_cancel);
    ASSERT_FALSE(job.ok());
    EXPECT_EQ(job.error(), "Unknown server key");
    Result<std::unique_ptr<SftpBackend>> aborted =
        sftp_connect(server_.params(), answering(HostKeyAnswer::Refuse), SftpConnectSettings{.stop = no_cancel});
    ASSERT_FALSE(aborted.ok());
    EXPECT_EQ(aborted.error(), "Unknown server key");
    EXPECT_EQ(known_hosts_text(), remembered);
    // One question came from the first connection and one from the refused attempt.
    ASSERT_EQ(questions_.size(), 2u);
    const auto& changed = std::get<HostKeyQuestion::ChangedKey>(questions_[1].value);
    EXPECT_EQ(changed.key_type, "ssh-ed25519");
    EXPECT_EQ(changed.known_fingerprint, first_fingerprint);
    EXPECT_EQ(changed.received_fingerprint, server_.host_key_fingerprint("ed25519"));
    EXPECT_NE(changed.known_fingerprint, changed.received_fingerprint);

    // Hashing the file first: replacing the key takes the hashed entry away too.
    ASSERT_EQ(run_program({"ssh-keygen", "-H", "-f", known_hosts().string()}).exit_code, 0);
    ASSERT_TRUE(connect_accepting());
    const std::string replaced = known_hosts_text();
    // A hashed entry starts with '|', a character that neither the plain host form nor base64
    // contains, so a count of 0 means that no hashed line is left.
    EXPECT_EQ(std::count(replaced.begin(), replaced.end(), '|'), 0) << replaced;
    // Comparing the whole file shows that the old key was removed and not merely followed by the
    // new one.
    EXPECT_EQ(replaced, lookup() + " " + public_key_text("ed25519") + "\n");
    Result<std::unique_ptr<RemoteFileSystem>> again = connect_remote(server_.params(), no_cancel);
    EXPECT_TRUE(again.ok()) << again.error();
}

TEST_F(RemoteSftpServer, TheAlgorithmsOfTheListsAreNegotiated) {
    auto backend = connect_accepting();
    ASSERT_TRUE(backend);
    // In SSH the first algorithm of the client's list that the server also supports is used. These
    // names therefore depend on the order of the backend's lists and on what the server offers.
    EXPECT_EQ(backend->algorithms().key_exchange, "curve25519-sha256");
    EXPECT_EQ(backend->algorithms().host_key, "ssh-ed25519");
    EXPECT_EQ(backend->algorithms().cipher, "chacha20-poly1305@openssh.com");
    // The three features are OpenSSH extensions of the protocol, which the server announces in its
    // version reply.
    EXPECT_TRUE(backend->features().posix_rename);
    EXPECT_TRUE(backend->features().fsync);
    EXPECT_TRUE(backend->features().limits);
}

TEST_F(RemoteSftpServer, FilesRoundTripWithEqualDigests) {
    auto backend = connect_accepting();
    ASSERT_TRUE(backend);
    // An empty file, one byte more than 256 KiB so that the last piece is tiny, and 3 MiB. From
    // the second size on, both destinations already exist and are replaced.
    for (const std::uint64_t size : {std::uint64_t{0}, std::uint64_t{262145}, std::uint64_t{3} << 20}) {
        const std::string digest = write_random_file(local_.path() / "source", size);
        ProgressCounter up;
        EXPECT_EQ(backend->upload(local(local_.path() / "source"), remote("uploaded"), up, cancel_.task), TransferResult::completed()) << size;
        // Each transfer has a fresh counter, so its value must be exactly the bytes of this file,
        // including 0 for the empty one.
        EXPECT_EQ(up.value(), size);
        EXPECT_EQ(fs::file_size(server_.home() / "uploaded"), size);
        ProgressCounter down;
        EXPECT_EQ(backend->download(remote("uploaded"), local(local_.path() / "downloaded"), down, cancel_.task), TransferResult::completed())
            << size;
        EXPECT_EQ(down.value(), size);
        EXPECT_EQ(sha256_of(local_.path() / "downloaded"), digest) << size;
        // The exact lists of names show that no temporary file stays behind on either side.
        EXPECT_EQ(names_in(server_.home()), std::vector<std::string>{"uploaded"});
        EXPECT_EQ(names_in(local_.path()), (std::vector<std::string>{"downloaded", "source"}));
    }
    // Uploading over a longer file leaves exactly the new content; a download over a file replaces it.
    write_file(local_.path() / "short", "short");
    // "uploaded" still holds the 3 MiB of the last round, so any remainder beyond the five new
    // bytes would show.
    EXPECT_EQ(backend->upload(local(local_.path() / "short"), remote("uploaded"), cancel_.progress, cancel_.task), TransferResult::completed());
    EXPECT_EQ(read_file(server_.home() / "uploaded"), "short");
    // Set to a mode that a newly created file would not usually get, so keeping it can be told
    // from creating the file anew.
    fs::permissions(local_.path() / "downloaded", fs::perms(0640));
    EXPECT_EQ(backend->download(remote("uploaded"), local(local_.path() / "downloaded"), cancel_.progress, cancel_.task),
              TransferResult::completed());
    EXPECT_EQ(read_file(local_.path() / "downloaded"), "short");
    EXPECT_EQ(fs::status(local_.path() / "downloaded").permissions(), fs::perms(0640));  // the replaced file's mode is kept
    // Every transfer gave its handle back (counted as the answers came in).
    ASSERT_TRUE(backend->list_dir(server_.home().string()).ok());
    EXPECT_EQ(backend->open_handles(), 0u);
}

// A large upload's file is flushed through a second session of the connection while it is written
// (its opening for reading is in the SFTP server's log); a server that allows one session per
// connection takes the upload all the same.
TEST(RemoteSftpServerSessions, ALargeUploadIsFlushedWhileWrittenWhereTheServerAllowsASecondSession) {
    // 100 leaves room for a second session on the connection, 1 does not; the upload must complete
    // both times.
    for (const int sessions : {100, 1}) {
        SCOPED_TRACE(sessions);
        // The SFTP server logs to a file of its own that the server's user may write.
        TempDir scripts;
        const fs::path log_path = scripts.path() / "sftp.log";
        // The wrapper starts the real server with -e, which logs to standard error, and appends
        // that to the file. Appending matters because two sessions of one connection write to the
        // same log.
        write_file(scripts.path() / "sftp-server", "#!/bin/sh\nexec /usr/lib/openssh/sftp-server -e -l INFO 2>>" + log_path.string() + "\n");
        write_file(log_path, "");
        fs::permissions(scripts.path() / "sftp-server", fs::perms(0755));
        fs::permissions(log_path, fs::perms(0666));
        // The folder must be open to the server's user as well, or the script in it could not be
        // reached and the log could not be written.
        fs::permissions(scripts.path(), fs::perms(0755));
        TempDir config;
        ScopedEnv xdg("XDG_CONFIG_HOME", config.str().c_str());
        SshdServer server(SshdOptions{{"ed25519"}, {"MaxSessions " + std::to_string(sessions)}, (scripts.path() / "sftp-server").string()});
        ASSERT_TRUE(server.ok()) << server.error();
        // This test has no fixture, since it needs its own server options in each round; it
        // therefore accepts the key with a prompt of its own.
        const auto accept = std::make_shared<const HostKeyPrompt>([](HostKeyQuestion) { return HostKeyAnswer::Accept; });
        Result<std::unique_ptr<SftpBackend>> backend = sftp_connect(server.params(), accept, SftpConnectSettings{.stop = no_cancel});
        ASSERT_TRUE(backend.ok()) << backend.error() << "\n" << server.log() << read_file(log_path);
        TempDir local;
        // 40 MiB, enough to count as a large upload; a file below the backend's threshold would
        // leave no second opening in the log.
        const std::string digest = write_random_file(local.path() / "big", 40u << 20);
        Unwatched cancel;
        EXPECT_EQ((*backend)->upload(*LocalPath::from_text((local.path() / "big").string()), (server.home() / "big").string(), cancel.progress,
                                     cancel.task),
                  TransferResult::completed());
        EXPECT_EQ(sha256_of(server.home() / "big"), digest);
        const std::string log = read_file(log_path);
        std::istringstream lines(log);
        bool opened_for_reading = false;
        for (std::string line; std::getline(lines, line);) {
            // Both parts must be on one line: the temporary name of this upload and an opening for
            // reading alone. The space after READ keeps out combined flags such as READ,WRITE.
            opened_for_reading |= line.find("/.big.quennel-part-") != std::string::npos && line.find("\" flags READ ") != std::string::npos;
        }
        // With 100 sessions the opening must be there and with 1 it must not, while the digest
        // above has to match in both rounds.
        EXPECT_EQ(opened_for_reading, sessions > 1) << log;
    }
}

TEST_F(RemoteSftpServer, AOneGibibyteFileRoundTripsWithAnEqualDigest) {
    auto backend = connect_accepting();
    ASSERT_TRUE(backend);
    const std::uint64_t size = std::uint64_t{1} << 30;
    // The file is made in the server's home, fetched, and sent back under another name. Comparing
    // the last copy with the first digest covers both directions at once.
    const std::string digest = write_random_file(server_.home() / "big", size);
    ProgressCounter down;
    EXPECT_EQ(backend->download(remote("big"), local(local_.path() / "big"), down, cancel_.task), TransferResult::completed());
    EXPECT_EQ(down.value(), size);
    // Each copy is removed once the next one exists, so at most two files of 1 GiB lie on the disk
    // at a time.
    fs::remove(server_.home() / "big");
    ProgressCounter up;
    EXPECT_EQ(backend->upload(local(local_.path() / "big"), remote("back"), up, cancel_.task), TransferResult::completed());
    EXPECT_EQ(up.value(), size);
    fs::remove(local_.path() / "big");
    EXPECT_EQ(sha256_of(server_.home() / "back"), digest);
}

TEST_F(RemoteSftpServer, FailedAndCanceledTransfersLeaveTheDestinationAsItWas) {
    auto backend = connect_accepting();
    ASSERT_TRUE(backend);
    write_file(local_.path() / "keep", "my local file");
    write_file(server_.home() / "kept", "the server's file");
    // Large enough that the transfers are still running when the cancel arrives; a file that was
    // already through would give a completed result.
    write_random_file(server_.home() / "big", 64u << 20);
    write_random_file(local_.path() / "big_local", 64u << 20);

    // The destination exists already, so a download that opened it before asking the server for
    // the source would have emptied it.
    const TransferResult missing = backend->download(remote("missing"), local(local_.path() / "keep"), cancel_.progress, cancel_.task);
    EXPECT_EQ(missing.outcome, TransferOutcome::Failed);
    EXPECT_TRUE(missing.error.starts_with("No such file: ")) << missing.error;
    EXPECT_EQ(read_file(local_.path() / "keep"), "my local file");

    // Canceled after the first chunks, both ways.
    const auto cancel_when_moving = [this](const ProgressCounter& progress) {
        // Waits for the first counted bytes so that the cancel falls inside the transfer and not
        // before it. The thread holds a reference to the counter, so it has to be joined while the
        // counter still exists.
        return std::thread([this, &progress] {
            while (progress.value() == 0) std::this_thread::yield();
            cancel_.task.control().cancel();
        });
    };
    ProgressCounter progress;
    std::thread canceler = cancel_when_moving(progress);
    EXPECT_EQ(backend->download(remote("big"), local(local_.path() / "keep"), progress, cancel_.task), TransferResult::canceled());
    canceler.join();
    EXPECT_EQ(read_file(local_.path() / "keep"), "my local file");
    // Nothing but the two known files: the partial download was removed as well.
    EXPECT_EQ(names_in(local_.path()), (std::vector<std::string>{"big_local", "keep"}));

    // The old task has been canceled and would stop the next transfer too. It is replaced only
    // after the join, because the thread uses the same member.
    cancel_.task = TaskContext::outside_services();
    ProgressCounter sent;
    canceler = cancel_when_moving(sent);
    // The upload goes to an existing file, so the checks below show whether the old content
    // survived the cancel.
    EXPECT_EQ(backend->upload(local(local_.path() / "big_local"), remote("kept"), sent, cancel_.task), TransferResult::canceled());
    canceler.join();
    cancel_.task = TaskContext::outside_services();
    EXPECT_EQ(read_file(server_.home() / "kept"), "the server's file");
    EXPECT_EQ(names_in(server_.home()), (std::vector<std::string>{"big", "kept"}));

    // A folder the user may not write into: the upload fails and leaves nothing.
    fs::create_directories(server_.home() / "locked");
    // 0555 lets the user enter and list the folder but not create files in it, so the upload fails
    // when it opens its destination.
    fs::permissions(server_.home() / "locked", fs::perms(0555));
    const TransferResult locked = backend->upload(local(local_.path() / "keep"), remote("locked/file"), cancel_.progress, cancel_.task);
    EXPECT_EQ(locked.outcome, TransferOutcome::Failed);
    EXPECT_TRUE(locked.error.starts_with("Permission denied: ")) << locked.error;
    EXPECT_TRUE(fs::is_empty(server_.home() / "locked"));
}

// A small file system of its own mounted for a test (tmpfs), unmounted when the object goes.
class SmallMount {
public:
    // Mounting needs rights the test may lack. The result is kept instead of asserted, so the
    // caller can skip the test.
    SmallMount(const fs::path& at, const std::string& size) : at_(at) {
        // The mount point has to exist before mount is called.
        fs::create_directories(at_);
        mounted_ = run_program({"mount", "-t", "tmpfs", "-o", "size=" + size, "tmpfs", at_.string()}).exit_code == 0;
    }
    ~SmallMount() {
        // Unmounts only what this object mounted; otherwise umount could hit something else at
        // that path.
        if (mounted_) (void)run_program({"umount", at_.string()});
    }
    bool mounted() const { return mounted_; }

private:
    fs::path at_;
    bool mounted_ = false;
};

TEST_F(RemoteSftpServer, ADownloadOntoAFullDiskFailsWithTheSystemTextAndKeepsTheOldFile) {
    const fs::path small = local_.path() / "small";
    // A local object, so it is unmounted at the end of the test body, before the fixture removes
    // the folder around it.
    const SmallMount mount(small, "4m");
    if (!mount.mounted()) GTEST_SKIP() << "tmpfs cannot be mounted here";
    // Written after the mount, because mounting hides whatever lay in the folder before.
    write_file(small / "file", "the old content");
    // 16 MiB cannot fit on the 4 MiB mount, so the disk fills up in the middle of the download.
    write_random_file(server_.home() / "big", 16u << 20);
    write_file(server_.home() / "little", "new content");
    auto backend = connect_accepting();
    ASSERT_TRUE(backend);

    ProgressCounter progress;
    const TransferResult full = backend->download(remote("big"), local(small / "file"), progress, cancel_.task);
    EXPECT_EQ(full.outcome, TransferOutcome::Failed);
    // 28 is ENOSPC on Linux. Checking the number at the end keeps the test independent of the
    // wording in front of it.
    EXPECT_TRUE(full.error.ends_with("(os error 28)")) << full.error;
    EXPECT_LT(progress.value(), 16u << 20);
    EXPECT_EQ(read_file(small / "file"), "the old content");
    // The partial file is gone too, which also frees the room the next download needs.
    EXPECT_EQ(names_in(small), std::vector<std::string>{"file"});

    // The connection goes on: the next download replaces the file.
    EXPECT_EQ(backend->download(remote("little"), local(small / "file"), cancel_.progress, cancel_.task), TransferResult::completed());
    EXPECT_EQ(read_file(small / "file"), "new content");
}

TEST_F(RemoteSftpServer, AServerKilledInTheMiddleGivesAFailedTransferNeverACompletedOne) {
    // The error texts compared below are English, so the language is fixed for the whole test.
    const ScopedLanguage english(true);
    // 256 MiB keeps each transfer busy long enough to be cut off in the middle.
    write_random_file(server_.home() / "big", 256u << 20);
    write_random_file(local_.path() / "big_local", 256u << 20);
    for (const bool downloading : {true, false}) {
        // Each direction needs a new connection, since the first one does not survive its round.
        // The key is already remembered by then.
        auto backend = connect_accepting();
        ASSERT_TRUE(backend);
        ProgressCounter progress;
        std::thread killer([&] {
            while (progress.value() == 0) std::this_thread::yield();
            server_.kill_sessions();
        });
        const TransferResult result = downloading ? backend->download(remote("big"), local(local_.path() / "copy"), progress, cancel_.task)
                                                  : backend->upload(local(local_.path() / "big_local"), remote("copy"), progress, cancel_.task);
        killer.join();
        EXPECT_EQ(result.outcome, TransferOutcome::Failed) << downloading;
        // Which text appears depends on where the loss is noticed first, so all three are
        // accepted; the outcome itself must be Failed.
        EXPECT_TRUE(result.error == "session closed" || result.error == "Connection lost" || result.error == "Timeout") << result.error;
        // Only the download's folder is checked: a partial upload lies on the server, which the
        // lost connection can no longer reach to clean up.
        if (downloading) {
            EXPECT_EQ(names_in(local_.path()), std::vector<std::string>{"big_local"});
        }
        // The session is lost for good: the next request fails at once.
        EXPECT_EQ(backend->make_dir(remote("later")).error(), "session closed");
    }
}

TEST_F(RemoteSftpServer, FoldersListCreateRenameAndRemove) {
    auto backend = connect_accepting();
    ASSERT_TRUE(backend);
    const fs::path home = server_.home();
    write_file(home / "file.txt", "12345");
    write_file(home / ".profile", "");
    fs::create_directories(home / "folder" / "inner");
    fs::create_directory_symlink(home / "folder", home / "link_to_folder");
    // A year in the past, so that an entry carrying the current time instead of the file's own
    // would be noticed.
    fs::last_write_time(home / "file.txt", fs::file_time_type::clock::now() - std::chrono::hours(24 * 365));

    Result<std::vector<RemoteEntry>> listed = backend->list_dir(home.string());
    ASSERT_TRUE(listed.ok()) << listed.error();
    // Looked up by name, because the server promises no order of entries.
    std::map<std::string, RemoteEntry> by_name;
    for (const RemoteEntry& entry : *listed) by_name[entry.name] = entry;
    // The four are file.txt, .profile, folder and link_to_folder; hidden names are listed.
    EXPECT_EQ(by_name.size(), 4u);  // no "." or ".."
    EXPECT_TRUE(by_name.at("folder").is_dir);
    EXPECT_FALSE(by_name.at("link_to_folder").is_dir);
    EXPECT_FALSE(by_name.at(".profile").is_dir);
    EXPECT_EQ(by_name.at("file.txt").size, 5u);
    struct stat info {};
    // Compared with stat because file_time_type need not count from 1970. Both sides are whole
    // seconds, so the fraction set above does not matter.
    ASSERT_EQ(::stat((home / "file.txt").c_str(), &info), 0);
    EXPECT_EQ(unix_seconds_of(*by_name.at("file.txt").modified), info.st_mtime);

    Result<std::vector<RemoteEntry>> empty = backend->list_dir((home / "folder" / "inner").string());
    ASSERT_TRUE(empty.ok());
    EXPECT_TRUE(empty->empty());
    Result<std::vector<RemoteEntry>> missing = backend->list_dir((home / "missing").string());
    ASSERT_FALSE(missing.ok());
    EXPECT_TRUE(missing.error().starts_with("No such file: ")) << missing.error();

    EXPECT_TRUE(backend->make_dir(remote("made")).ok());
    EXPECT_TRUE(fs::is_directory(home / "made"));
    // Version 3 of the protocol has no code for an existing name or a folder that is not empty, so
    // both come back as the general Failure.
    EXPECT_TRUE(backend->make_dir(remote("made")).error().starts_with("Failure: "));
    EXPECT_TRUE(backend->remove_dir(remote("folder")).error().starts_with("Failure: "));
    EXPECT_TRUE(backend->rename(remote("file.txt"), remote("renamed.txt")).ok());
    EXPECT_TRUE(fs::exists(home / "renamed.txt"));
    EXPECT_TRUE(backend->remove_file(remote("renamed.txt")).ok());
    EXPECT_TRUE(backend->remove_dir(remote("made")).ok());

    // A tree with a link to a folder outside it: the link goes, the folder it points to stays.
    fs::create_directories(home / "tree" / "sub");
    write_file(home / "tree" / "sub" / "a", "a");
    fs::create_directory_symlink(home / "folder", home / "tree" / "outside");
    // The tree was made by the test process but is deleted with the rights of the logged-in user.
    // This has to follow the last file created, or that one would keep its old owner.
    server_.give_to_user(home / "tree");
    std::vector<std::string> failures;
    EXPECT_TRUE(remove_tree_through(*backend, remote("tree"), failures));
    // The message is evaluated only when the check fails, so front() is not called on an empty
    // list.
    EXPECT_TRUE(failures.empty()) << failures.front();
    EXPECT_FALSE(fs::exists(home / "tree"));
    EXPECT_TRUE(fs::is_directory(home / "folder" / "inner"));
}

TEST_F(RemoteSftpServer, LinksAreMarkedWithWhatTheyPointTo) {
    auto backend = connect_accepting();
    ASSERT_TRUE(backend);
    const fs::path home = server_.home();
    fs::create_directories(home / "links" / "target_folder");
    write_file(home / "links" / "target_file", "123456789012");
    // The targets are relative and are resolved from the folder the link lies in. "nowhere" does
    // not exist, and "loop" points to itself.
    fs::create_directory_symlink("target_folder", home / "links" / "to_folder");
    fs::create_symlink("target_file", home / "links" / "to_file");
    fs::create_symlink("nowhere", home / "links" / "broken");
    fs::create_symlink("loop", home / "links" / "loop");

    Result<std::vector<RemoteEntry>> listed = backend->list_dir((home / "links").string());
    ASSERT_TRUE(listed.ok()) << listed.error();
    std::map<std::string, RemoteEntry> by_name;
    for (const RemoteEntry& entry : *listed) by_name[entry.name] = entry;
    ASSERT_EQ(by_name.size(), 6u);
    // What is expected of one entry; is_dir is not a field because it holds for target_folder
    // alone.
    struct Expect {
        const char* name;
        bool is_link;
        bool link_to_folder;
        std::uint64_t size;
    };
    // A working link to a file has the size of its target, 12. A link that cannot be resolved
    // keeps its own, the length of its target text: 7 for "nowhere" and 4 for "loop". The size of
    // a folder depends on the file system, so the listing's own value is used.
    for (const Expect& e : {Expect{"target_folder", false, false, by_name.at("target_folder").size}, Expect{"target_file", false, false, 12},
                            Expect{"to_folder", true, true, 0}, Expect{"to_file", true, false, 12}, Expect{"broken", true, false, 7},
                            Expect{"loop", true, false, 4}}) {
        const RemoteEntry& entry = by_name.at(e.name);
        EXPECT_EQ(entry.is_link, e.is_link) << e.name;
        EXPECT_EQ(entry.link_to_folder, e.link_to_folder) << e.name;
        EXPECT_EQ(entry.size, e.size) << e.name;
        // A link is never a folder of a walk: removing it never reaches what it points to.
        EXPECT_EQ(entry.is_dir, std::string_view(e.name) == "target_folder") << e.name;
    }
    // One item by itself: the same as its listing's entry.
    for (const Expect& e : {Expect{"target_file", false, false, 12}, Expect{"to_folder", true, true, 0}, Expect{"to_file", true, false, 12},
                            Expect{"broken", true, false, 7}}) {
        // stat is given a full path but must return the bare name, as the listing does.
        Result<RemoteEntry> one = backend->stat((home / "links" / e.name).string());
        ASSERT_TRUE(one.ok()) << one.error();
        EXPECT_EQ(one->name, e.name);
        EXPECT_EQ(one->is_link, e.is_link) << e.name;
        EXPECT_EQ(one->link_to_folder, e.link_to_folder) << e.name;
        EXPECT_EQ(one->size, e.size) << e.name;
        EXPECT_FALSE(one->is_dir) << e.name;
    }
    Result<RemoteEntry> folder = backend->stat((home / "links" / "target_folder").string());
    ASSERT_TRUE(folder.ok()) << folder.error();
    EXPECT_TRUE(folder->is_dir);
    // Compared through tr, so the check holds in either language.
    EXPECT_EQ(backend->stat((home / "links" / "missing").string()).error(), tr(remote_texts::item_not_found));
    // A link to a folder is entered as the folder.
    Result<std::vector<RemoteEntry>> inside = backend->list_dir((home / "links" / "to_folder").string());
    ASSERT_TRUE(inside.ok()) << inside.error();
    EXPECT_TRUE(inside->empty());
    // The system's own links (on this system /bin and /lib point to folders).
    for (const char* root_link : {"bin", "lib"}) {
        // Where these are real folders or absent there is nothing to check.
        if (!fs::is_symlink(fs::path("/") / root_link)) continue;
        Result<std::vector<RemoteEntry>> root = backend->list_dir("/");
        ASSERT_TRUE(root.ok()) << root.error();
        for (const RemoteEntry& entry : *root) {
            if (entry.name == root_link) {
                EXPECT_TRUE(entry.is_link && entry.link_to_folder) << root_link;
            }
        }
    }
}

TEST_F(RemoteSftpServer, ServerNamesThatAreNoPlainNamesAreReportedNotUsed) {
    auto backend = connect_accepting();
    ASSERT_TRUE(backend);
    fs::create_directories(server_.home() / "odd");
    // Both names are allowed by the file system but contain a line break or a carriage return,
    // which keep_safe_entries must sort out.
    write_file(server_.home() / "odd" / "line\nbreak", "");
    write_file(server_.home() / "odd" / "carriage\rreturn", "");
    write_file(server_.home() / "odd" / "plain", "");
    server_.give_to_user(server_.home() / "odd");
    Result<std::vector<RemoteEntry>> listed = backend->list_dir((server_.home() / "odd").string());
    ASSERT_TRUE(listed.ok());
    // The backend's listing still holds all three names; this step splits them into usable entries
    // and dropped ones.
    const SafeListing safe = keep_safe_entries(*listed);
    ASSERT_EQ(safe.entries.size(), 1u);
    EXPECT_EQ(safe.entries[0].name, "plain");
    EXPECT_EQ(safe.dropped.size(), 2u);
    std::vector<std::string> failures;
    // The result is false because the two dropped names were not deleted and the folder is
    // therefore not empty.
    EXPECT_FALSE(remove_tree_through(*backend, remote("odd"), failures));
    std::string told;
    // The messages may contain the odd names, so each is made a single line before being joined
    // for the failure output.
    for (const std::string& f : failures) told += single_line_text(f) + " | ";
    EXPECT_EQ(failures.size(), 3u) << told;                      // the two names refused, then the folder kept
    EXPECT_FALSE(fs::exists(server_.home() / "odd" / "plain"));  // the removal went on past them
    EXPECT_TRUE(fs::exists(server_.home() / "odd"));
}

TEST_F(RemoteSftpServer, AFolderOfTwentyThousandEntriesIsListedWhole) {
    const fs::path folder = server_.home() / "many";
    fs::create_directories(folder);
    // A server sends a folder in batches over many replies until it reports the end, so this many
    // names cannot arrive in one packet.
    for (int i = 0; i < 20000; ++i) {
        const std::string name = (folder / ("entry_" + std::to_string(i))).string();
        ::close(::open(name.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644));
    }
    auto backend = connect_accepting();
    ASSERT_TRUE(backend);
    Result<std::vector<RemoteEntry>> listed = backend->list_dir(folder.string());
    ASSERT_TRUE(listed.ok()) << listed.error();
    ASSERT_EQ(listed->size(), 20000u);
    // The list and the set both having 20000 elements shows that no name was lost or repeated
    // between batches.
    std::set<std::string> names;
    for (const RemoteEntry& entry : *listed) names.insert(entry.name);
    EXPECT_EQ(names.size(), 20000u);
    EXPECT_TRUE(names.contains("entry_0"));
    EXPECT_TRUE(names.contains("entry_19999"));
}

TEST(RemoteSftpConnect, AServerThatNeverAnswersFailsWithinTheTimeLimit) {
    TempDir config;
    ScopedEnv xdg("XDG_CONFIG_HOME", config.str().c_str());
    // A listening socket nobody serves: the connection opens, no identification ever comes.
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port is 0 in the zeroed address, so the system picks a free one; getsockname below reads
    // which.
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // The kernel completes connections to a listening socket by itself, without accept, so the
    // client gets through and then waits for a greeting.
    ASSERT_EQ(::listen(listener, 4), 0);
    socklen_t length = sizeof address;
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    ConnectionParams params;
    params.host = "127.0.0.1";
    params.port = ntohs(address.sin_port);
    params.protocol = Protocol::Sftp;
    const auto start = std::chrono::steady_clock::now();
    // No prompt is needed, as no host key is ever received. The limit is 300 milliseconds.
    Result<std::unique_ptr<SftpBackend>> silent = sftp_connect(params, {}, SftpConnectSettings{std::chrono::milliseconds(300), no_cancel});
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(silent.ok());
    // Far above the 300 milliseconds, so a slow machine does not fail the test, but low enough to
    // catch a wait without a limit.
    EXPECT_LT(took, std::chrono::seconds(5));
    // The library's text names the host the connection went to.
    EXPECT_NE(silent.error().find("127.0.0.1"), std::string::npos) << silent.error();
    // "(null)" is what C formatting prints for a missing string, so it would mean that the library
    // was not told the host.
    EXPECT_EQ(silent.error().find("(null)"), std::string::npos) << silent.error();
    ::close(listener);

    // Nobody listening at all: the system's text.
    Result<std::unique_ptr<SftpBackend>> refused = sftp_connect(params, {}, SftpConnectSettings{std::chrono::milliseconds(300), no_cancel});
    ASSERT_FALSE(refused.ok());
    // 111 is ECONNREFUSED on Linux.
    EXPECT_NE(refused.error().find("(os error 111)"), std::string::npos) << refused.error();
}

TEST(RemoteSftpConnect, WithoutAConfigurationFolderNoKeyCanBeCheckedAndNothingIsWritten) {
    TempDir dir;
    // Both variables hold relative paths, which do not count as a configuration folder, so no
    // place for known_hosts remains.
    ScopedEnv home("HOME", "relative/home");
    ScopedEnv config("XDG_CONFIG_HOME", "relative/xdg");
    const fs::path previous = fs::current_path();
    // Relative paths would resolve inside this empty folder, so anything written by mistake would
    // show up in the check below.
    fs::current_path(dir.path());
    ScopedEnglish english(true);
    ConnectionParams params;
    params.host = "127.0.0.1";
    params.port = 1;
    Result<std::unique_ptr<SftpBackend>> backend = sftp_connect(params, {}, SftpConnectSettings{.stop = no_cancel});
    ASSERT_FALSE(backend.ok());
    // The error concerns the folder and not the connection to port 1, so the check comes before
    // any attempt to connect.
    EXPECT_EQ(backend.error(), "No configuration folder for the known_hosts file: the server key cannot be checked");
    EXPECT_TRUE(fs::is_empty(dir.path()));
    // Put back before the temporary folder is removed, so the process does not stay in a deleted
    // directory.
    fs::current_path(previous);
}

}  // namespace
}  // namespace quennel::test
