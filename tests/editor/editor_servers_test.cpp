// Editor documents against the real servers of the suite (pyftpdlib, rclone's WebDAV server,
// OpenSSH's sshd) and a real ZIP, with the program's own connections and archive reader: a remote
// file is read into its working copy and saved back through the file-system layer (a temporary name
// beside it, put over the file once whole); an archive entry's save is refused by the layer.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <set>
#include <string>

#include "app/scoped_language.h"
#include "archive/archive_fixtures.h"
#include "editor/editor_documents.h"
#include "fs/fs_texts.h"
#include "remote/sftp_backend.h"
#include "support/local_paths.h"
#include "support/protocol_servers.h"
#include "support/remote_servers.h"
#include "support/temp_dir.h"

namespace quennel::test {
namespace {

namespace fs = std::filesystem;

// The name ends up in the test's own name, where gtest takes only letters, digits and underscores
// and needs each one to be unique.
struct ServerCase {
    const char* name;
    Protocol protocol;
};

// Gives 0 when stat fails, so a missing file also counts as different from an existing one; the
// save test reads the contents as well, which rules that case out.
ino_t inode_of(const fs::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// Looks at the folder's direct entries only. Directory iteration has no fixed order, so the set
// lets a caller compare the whole listing at once.
std::set<std::string> names_in(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
}

// Null both when nothing was loaded and when the load ended in another alternative of the result.
// The pointer leads into the outcome, which has to outlive it.
const EditorLoadResult::Loaded* loaded_of(const OpenOutcome& outcome) {
    return outcome.loaded ? std::get_if<EditorLoadResult::Loaded>(&outcome.loaded->result.value) : nullptr;
}

class EditorOnServers : public ::testing::TestWithParam<ServerCase> {
protected:
    // A fatal failure here keeps gtest from running the test body, so a test never starts with a
    // server that did not come up.
    void SetUp() override {
        services_.working_root = local(work_.str());
        const std::string error = start_protocol_server(GetParam().protocol, served_, dir_.path() / "rclone", server_, sshd_, params_);
        ASSERT_TRUE(error.empty()) << error;
        // With sshd the root is the served folder's full path on disk; the other servers show that
        // folder as their own "/".
        params_.root_path = sshd_ ? served_.string() : "/";
    }

    // A remote tab on the server's folder; the editor makes connections of its own.
    Tab remote_tab() const {
        RemoteLocation remote;
        remote.params = params_;
        remote.root = remote_root_path(params_);
        Tab tab;
        // Taken before the move below, which leaves remote's contents unspecified.
        tab.path = remote.root;
        tab.location = std::move(remote);
        return tab;
    }

    // Members are built in this order and destroyed in reverse: config_ and served_ need dir_ to
    // exist already, and the servers go before the folder they work in.
    ScopedLanguage english_{true};
    TempDir dir_;
    ScopedEnv config_{"XDG_CONFIG_HOME", (dir_.path() / "config").string().c_str()};
    TempDir work_;
    fs::path served_ = dir_.path() / "served";
    std::unique_ptr<TestServer> server_;
    std::unique_ptr<SshdServer> sshd_;
    ConnectionParams params_;
    EditorServices services_;
};

TEST_P(EditorOnServers, ARemoteDocumentIsReadAndSavedBackThroughTheFileSystemLayer) {
    fs::create_directories(served_ / "docs");
    write_file(served_ / "docs/notes.txt", "first\r\nline\r\n");
    if (sshd_) sshd_->give_to_user(served_ / "docs");

    const Tab tab = remote_tab();
    const std::optional<OpenPlan> plan = plan_editor_open(tab, Side::Right, tab.path + "/docs/notes.txt");
    ASSERT_TRUE(plan);
    const OpenOutcome opened = run_editor_open(services_, *plan, TaskContext::outside_services());
    ASSERT_NE(loaded_of(opened), nullptr) << opened.error_title << ": " << opened.error_text;
    EXPECT_EQ(loaded_of(opened)->document.text, "first\nline\n");
    // The editor's text has plain line feeds, while the working copy keeps the server's bytes with
    // their CRLF.
    EXPECT_EQ(read_file(opened.loaded->path.str()), "first\r\nline\r\n");
    EXPECT_FALSE(opened.loaded->read_only_reason);

    // Twice: a new file over the old one each time, and no temporary left beside it.
    for (const std::string content : {"second\r\nline\r\n", "third\r\n"}) {
        SCOPED_TRACE(content);
        const ino_t before = inode_of(served_ / "docs/notes.txt");
        // Read again each round because the save before it rewrote the working copy: 13 bytes in
        // the first round, 14 in the second.
        const Result<FileStamp> stamp = read_file_stamp(opened.loaded->path);
        ASSERT_TRUE(stamp.ok());
        const SaveJob job{opened.loaded->path, content, stamp->size, stamp->modified, false, opened.loaded->file};
        const SaveOutcome saved = run_editor_save(services_, job, TaskContext::outside_services());
        ASSERT_EQ(saved.kind, SaveOutcome::Kind::Saved) << saved.error;
        EXPECT_TRUE(saved.sent_back);
        // The message is evaluated only when the check fails, which is when the optional holds a
        // value to dereference.
        EXPECT_FALSE(saved.send_back_error) << *saved.send_back_error;
        EXPECT_EQ(read_file(served_ / "docs/notes.txt"), content);
        EXPECT_EQ(read_file(opened.loaded->path.str()), content);
        // The old file still exists while its replacement is written beside it, so the two cannot
        // share an inode number.
        EXPECT_NE(inode_of(served_ / "docs/notes.txt"), before) << "written into the old file in place";
        EXPECT_EQ(names_in(served_ / "docs"), std::set<std::string>{"notes.txt"});
    }
}

INSTANTIATE_TEST_SUITE_P(Servers, EditorOnServers,
                         ::testing::Values(ServerCase{"Ftp", Protocol::Ftp}, ServerCase{"WebDav", Protocol::WebDav},
                                           ServerCase{"Sftp", Protocol::Sftp}),
                         [](const ::testing::TestParamInfo<ServerCase>& info) { return std::string(info.param.name); });

TEST(EditorOnArchives, AnEntryIsReadThroughTheArchivesFileSystemWhichRefusesItsSave) {
    const ScopedLanguage english(true);
    const TempDir data;
    const TempDir work;
    const fs::path zip = data.path() / "pack.zip";
    make_zip(zip, {{"docs/read.me", "inside\r\n"}, {"other.txt", "x"}});
    const std::string zip_bytes = read_file(zip);
    Tab tab;
    // The sizes are those of the entries packed above: "inside\r\n" is 8 bytes and "x" is 1.
    ArchiveIndex index{local(zip.string()), "ARCHIVE/9", {{"docs/read.me", 8, std::nullopt, false}, {"other.txt", 1, std::nullopt, false}}};
    tab.path = index.virtual_root;
    tab.location = std::move(index);

    EditorServices services;
    services.working_root = local(work.str());
    const std::optional<OpenPlan> plan = plan_editor_open(tab, Side::Left, "ARCHIVE/9/docs/read.me");
    ASSERT_TRUE(plan);
    const OpenOutcome opened = run_editor_open(services, *plan, TaskContext::outside_services());
    ASSERT_NE(loaded_of(opened), nullptr) << opened.error_title << ": " << opened.error_text;
    EXPECT_EQ(loaded_of(opened)->document.text, "inside\n");
    EXPECT_EQ(opened.loaded->read_only_reason, "file opened from an archive: saving is not supported yet for this kind of tab");

    // A current stamp keeps a changed working copy from being the reason for the refusal.
    const Result<FileStamp> stamp = read_file_stamp(opened.loaded->path);
    ASSERT_TRUE(stamp.ok());
    const SaveJob job{opened.loaded->path, "changed\n", stamp->size, stamp->modified, false, opened.loaded->file};
    // The job is run despite the read-only reason, so that the refusal comes from the save itself.
    const SaveOutcome refused = run_editor_save(services, job, TaskContext::outside_services());
    EXPECT_EQ(refused.kind, SaveOutcome::Kind::Failed);
    EXPECT_EQ(refused.error, tr(fs_texts::archive_read_only));
    // Nothing written: neither the archive nor the working copy.
    EXPECT_EQ(read_file(zip), zip_bytes);
    EXPECT_EQ(read_file(opened.loaded->path.str()), "inside\r\n");
}

}  // namespace
}  // namespace quennel::test
