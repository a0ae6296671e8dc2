// The upload, download and remote deletion workers against a server kept in memory: what they plan,
// what they report, what they leave on disk, their answers to conflicts, cancels and the check of
// downloads against the server's ".sha256".
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "app/scoped_language.h"
#include "core/text.h"
#include "fs/remote_transfer_jobs.h"
#include "ops/remote_operations.h"
#include "quennelops/checksum.h"
#include "quennelops/copy_temporaries.h"
#include "support/temp_dir.h"

namespace quennel::test {
namespace {

namespace fs = std::filesystem;
using quennelops::OpAnswer;
using quennelops::OpEvent;

// The server: a table of paths, scriptable failures, and a hook called in the middle of every
// transfer (after half of the data) with the transfer's number, counted from 1.
struct MemoryState {
    // A folder has `is_dir` set and empty data, so it is listed with size 0. A plain file is a
    // node whose data is the whole content.
    struct Node {
        bool is_dir = false;
        std::string data;
    };
    // One flat table keyed by full path: a folder does not hold its children, they are found by
    // comparing parents. The root is there from the start so that an upload to "/" finds its
    // folder. The map's sorted order also makes a listing come in name order, which the tests that
    // cancel "the third file" count on.
    std::map<std::string, Node> nodes{{"/", {true, {}}}};
    std::set<std::string> failing_listings;
    // list_dir copies the names for its folder into the connection, and take_refused_names hands
    // them over from there. They do not appear among the listed entries.
    std::map<std::string, std::vector<std::string>> refused_in;     // names the connection drops from a folder
    std::map<std::string, std::vector<RemoteEntry>> extra_entries;  // names it passes on as they are
    // May be left empty. It runs on the thread that does the transfer, between the two halves, and
    // the cancel is checked right after it, so a cancel made here stops that very transfer.
    std::function<void(int, OperationControl&)> midway;
    std::function<void(std::string_view)> made_dir;  // called as each folder is made
    // Goes up only while `midway` is set, and is shared by the connections to this state.
    int transfers = 0;
    // When not empty, connector_of refuses the connection with this text. It is read at each
    // connect, so a test may set it after the state is built.
    std::string refuse_connect;

    // Neither helper adds the parent folders: a test lays down "/top" itself before "/top/a". A
    // path already in the table is replaced.
    void dir(const std::string& path) { nodes[path] = {true, {}}; }
    void file(const std::string& path, std::string data) { nodes[path] = {false, std::move(data)}; }
};

std::string parent_of_remote(std::string_view path) {
    // The path must hold a slash. "/f" has it at 0 and gives "/", while "/d/f" has it at 2 and
    // gives "/d". The root gives itself, which list_dir has to allow for.
    const std::size_t slash = path.rfind('/');
    return slash == 0 ? "/" : std::string(path.substr(0, slash));
}

// The name a transfer's temporary stands for (".name.quennel-part-…" → "name"), in its folder.
std::string final_of(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    const std::string name = path.substr(slash + 1);
    // For "/up/.3.quennel-part-x" the name is ".3.quennel-part-x" and the marker is found at 2, so
    // one character is taken from position 1 and the result is "/up/3". The last marker counts, in
    // case the final name holds one too.
    const std::size_t part = name.rfind(".quennel-part-");
    // A path that is no temporary comes back unchanged, so `final_of(path) == path` serves as the
    // test that nothing temporary is left.
    if (name.empty() || name[0] != '.' || part == std::string::npos) return path;
    return path.substr(0, slash + 1) + name.substr(1, part - 1);
}

// Moves a node and what is below it; refused when the new name exists.
Status move_node(std::map<std::string, MemoryState::Node>& nodes, std::string_view from, std::string_view to) {
    // Checked before the node is taken out, so that a refused rename leaves the old name in place.
    if (nodes.count(std::string(to)) > 0) return make_error("553 exists");
    // Taking the map's node out lets its key be changed without copying the data. A missing name
    // gives an empty handle, caught just below.
    auto node = nodes.extract(std::string(from));
    if (node.empty()) return make_error("550 not found");
    node.key() = std::string(to);
    nodes.insert(std::move(node));
    return {};
}

// A connection to the in-memory server. It keeps a share of the state and the names refused by its
// latest listing, so connections made from one state see the same table. It takes no lock, unlike
// SharedConnection, and is meant for jobs that transfer one file at a time.
class MemoryConnection final : public RemoteFileSystem {
public:
    explicit MemoryConnection(std::shared_ptr<MemoryState> state) : s_(std::move(state)) {}

    Result<std::vector<RemoteEntry>> list_dir(std::string_view path) override {
        const std::string folder(path);
        // Set before the listing can fail, so that names refused in an earlier folder are never
        // reported for this one.
        refused_ = s_->refused_in[folder];
        if (s_->failing_listings.count(folder) > 0) return make_error("550 listing refused");
        // The scripted entries come first and unchecked, followed by the real nodes. The expected
        // order of the error texts depends on this.
        std::vector<RemoteEntry> entries = s_->extra_entries[folder];
        for (const auto& [p, node] : s_->nodes) {
            // The root is left out because its parent is itself and it would be listed inside "/".
            // Comparing parents keeps direct children: for "/d", the path "/d/a" matches, while
            // "/d/a/b" has the parent "/d/a" and does not.
            if (p == "/" || parent_of_remote(p) != folder) continue;
            entries.push_back({p.substr(p.rfind('/') + 1), node.data.size(), std::nullopt, node.is_dir});
        }
        return entries;
    }
    Status make_dir(std::string_view path) override {
        if (s_->nodes.count(std::string(path)) > 0) return make_error("550 exists");
        // The hook runs before the folder enters the table, and not at all for a folder that
        // exists already.
        if (s_->made_dir) s_->made_dir(path);
        s_->dir(std::string(path));
        return {};
    }
    Status remove_file(std::string_view path) override { return remove(path); }
    Status remove_dir(std::string_view path) override { return remove(path); }
    Status rename(std::string_view from, std::string_view to) override { return move_node(s_->nodes, from, to); }
    // Sends the data in two parts with the hook and the cancel check between them. The first part
    // is rounded down: "aaa" goes as 1 byte, then 2, and the two progress steps still add up to
    // the size.
    TransferResult download(std::string_view path, const LocalPath& local, ProgressCounter& progress, const TaskContext& cancel) override {
        auto it = s_->nodes.find(std::string(path));
        if (it == s_->nodes.end() || it->second.is_dir) return TransferResult::failed("550 no such file");
        // A copy, so that a hook which changes the table cannot pull the data away from under the
        // transfer.
        const std::string data = it->second.data;
        std::ofstream out(local.str(), std::ios::binary | std::ios::trunc);
        // Flushed so that a hook which looks at the disk finds the first half really written.
        out << data.substr(0, data.size() / 2) << std::flush;
        progress.add(data.size() / 2);
        if (s_->midway) s_->midway(++s_->transfers, cancel.control());
        // Leaves the half-written local file where it is: clearing it away is the worker's duty,
        // and the cancel tests check that it is done.
        if (cancel.control().stop_here()) return TransferResult::canceled();
        out << data.substr(data.size() / 2);
        progress.add(data.size() - data.size() / 2);
        return TransferResult::completed();
    }
    // Mirrors download in the other direction, but leaves the progress counter alone. The folder
    // must exist, as on a real server, which is how the upload into "/missing" gets its "553 no
    // folder".
    TransferResult upload_file(const LocalPath& local, std::string_view path, ProgressCounter&, const TaskContext& cancel,
                               UploadCreate) override {
        auto parent = s_->nodes.find(parent_of_remote(path));
        if (parent == s_->nodes.end() || !parent->second.is_dir) return TransferResult::failed("553 no folder");
        std::ifstream in(local.str(), std::ios::binary);
        if (!in) return TransferResult::failed("cannot read");
        const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // The half is stored under the very name the worker asked for. If that were the final
        // name, a cancel would leave a cut file there, and the test of a canceled upload would see
        // it.
        s_->file(std::string(path), data.substr(0, data.size() / 2));
        if (s_->midway) s_->midway(++s_->transfers, cancel.control());
        if (cancel.control().stop_here()) return TransferResult::canceled();
        s_->file(std::string(path), data);
        return TransferResult::completed();
    }
    // Hands the names over and leaves the list empty, so that one listing's names are reported
    // once.
    std::vector<std::string> take_refused_names() override { return std::exchange(refused_, {}); }

private:
    // Serves files and folders alike, by erasing the entry of that path. A path that is not in the
    // table is an error, which the deletion test uses for its missing item.
    Status remove(std::string_view path) {
        if (s_->nodes.erase(std::string(path)) == 0) return make_error("550 not found");
        return {};
    }
    std::shared_ptr<MemoryState> s_;
    std::vector<std::string> refused_;
};

RemoteConnector connector_of(const std::shared_ptr<MemoryState>& state) {
    // The lambda holds its own share of the state, so a job keeps the server it was given even
    // after a test puts a new one in `state`.
    return [state](const ConnectionParams&, const CancelToken&) -> Result<std::unique_ptr<RemoteFileSystem>> {
        if (!state->refuse_connect.empty()) return make_error(state->refuse_connect);
        return std::unique_ptr<RemoteFileSystem>(std::make_unique<MemoryConnection>(state));
    };
}

// What one run sent, with an answer given to each question as it comes.
struct RunEvents {
    // In the order they arrived, conflicts included. Tests check positions in it, such as Totals
    // at the front and the end event at the back.
    std::vector<OpEvent> events;

    // Picks the events of one kind and keeps their order, so that from Totals, Progress, Progress,
    // Finished the call `all<OpEvent::Progress>()` gives two, the older first.
    template <class T>
    std::vector<T> all() const {
        std::vector<T> found;
        for (const OpEvent& e : events) {
            if (const T* v = e.get_if<T>()) found.push_back(*v);
        }
        return found;
    }
    std::vector<std::string> errors() const {
        std::vector<std::string> texts;
        for (const auto& e : all<OpEvent::Error>()) texts.push_back(e.message);
        return texts;
    }
    std::optional<OpEvent::Finished> finished() const {
        // Nothing when the job ended without a Finished, as a canceled one does. Tests assert on
        // that before they look inside.
        auto f = all<OpEvent::Finished>();
        return f.empty() ? std::nullopt : std::optional(f.back());
    }
    bool canceled() const { return !all<OpEvent::Canceled>().empty(); }
};

using Answerer = std::function<std::optional<OpAnswer>(const OpEvent::Conflict&, int asked)>;

// Runs a job on its own thread while this one collects its events and answers its questions. The
// loop ends when recv has nothing more to give. For that the job must own the events' sender,
// which is why the callers move it in and keep no copy.
template <class Job, class Work>
RunEvents run_job(Job job, Channel<OpEvent>& events, Channel<OpAnswer>& answers, Work work, const Answerer& answer,
                  std::function<void()> on_start = {}) {
    RunEvents run;
    {
        // The lambda is mutable so that the job can be moved out of it. The thread is joined at
        // the end of this inner block, before `run` is returned, so a test may then read what the
        // worker and its hooks wrote without a lock.
        std::jthread worker([job = std::move(job), work]() mutable { work(std::move(job)); });
        if (on_start) on_start();
        int asked = 0;
        while (std::optional<OpEvent> e = events.receiver.recv()) {
            if (const auto* conflict = e->get_if<OpEvent::Conflict>()) {
                // Without an answerer, or once it has no answer left, the reply is CancelAll. The
                // worker waits for a reply to each conflict, so an unexpected question ends the
                // job rather than hanging the test.
                std::optional<OpAnswer> reply = answer ? answer(*conflict, ++asked) : std::nullopt;
                answers.sender.send(reply ? *reply : OpAnswer{OpAnswer::CancelAll{}});
            }
            run.events.push_back(std::move(*e));
        }
    }
    return run;
}

// Gives each test a temporary folder, a fresh in-memory server and helpers that run a whole job
// and return its events. The local side of downloads is "down" inside that folder. Table tests put
// a new server in `state` for each case.
class RemoteTransferJobs : public ::testing::Test {
protected:
    // The result is taken out without a check: the paths are built below the temporary folder and
    // are expected to be valid.
    LocalPath local(const std::string& relative) const { return *LocalPath::from_text((dir_.path() / relative).string()); }
    fs::path at(const std::string& relative) const { return dir_.path() / relative; }

    // Runs one download into "down" and returns when the worker has ended. Without `answer`, a
    // conflict cancels the job.
    RunEvents download(std::vector<DownloadSource> sources, bool verify, const Answerer& answer = {}) {
        fs::create_directories(at("down"));
        auto events = make_channel<OpEvent>();
        auto answers = make_channel<OpAnswer>();
        // A second sender for the answers, kept by the fixture beyond the run, next to the one
        // run_job uses.
        answers_ = answers.sender;
        // The events' sender is moved, not copied: a copy left here would keep the channel open
        // and run_job's loop waiting.
        DownloadJob job{std::move(events.sender), std::move(answers.receiver), {}, std::move(sources), local("down"), verify,
                        connector_of(state)};
        return run_job(
            std::move(job), events, answers,
            [](DownloadJob j) {
                const TaskContext task = TaskContext::outside_services();
                download_worker(std::move(j), task);
            },
            answer);
    }
    // No answerer is passed, so a question asked during an upload cancels the job and shows up as
    // a missing Finished.
    RunEvents upload(std::vector<LocalPath> sources, std::string folder) {
        auto events = make_channel<OpEvent>();
        auto answers = make_channel<OpAnswer>();
        answers_ = answers.sender;
        UploadJob job{std::move(events.sender), std::move(answers.receiver), {}, std::move(sources), std::move(folder), connector_of(state)};
        return run_job(std::move(job), events, answers,
                       [](UploadJob j) {
                           const TaskContext task = TaskContext::outside_services();
                           upload_worker(std::move(j), task);
                       },
                       {});
    }
    // The names in the download folder, at every depth (folders end with "/").
    std::set<std::string> downloaded() const {
        // Takes in every name, temporaries too, so comparing this set with the expected one also
        // proves that nothing was left behind.
        std::set<std::string> names;
        for (const auto& entry : fs::recursive_directory_iterator(at("down"))) {
            names.insert(fs::relative(entry.path(), at("down")).string() + (entry.is_directory() ? "/" : ""));
        }
        return names;
    }
    // Cancels the job as transfer `n` is midway.
    void cancel_in_transfer(int n) {
        // `n` is captured by value because the hook outlives this call. The transfer sees the
        // cancel at its check right after the hook, with half of its data written.
        state->midway = [n](int index, OperationControl& control) {
            if (index == n) control.cancel();
        };
    }

    // The tests compare message texts, so the language is fixed for the length of each test.
    ScopedLanguage english_{true};
    // Must stay above `config_`, whose initializer already uses this folder: members are built in
    // the order they are declared.
    TempDir dir_;
    // A canceled upload's records of leftover temporaries go to this test's own folder.
    ScopedEnv config_{"XDG_CONFIG_HOME", (dir_.path() / "config").string().c_str()};
    std::shared_ptr<MemoryState> state = std::make_shared<MemoryState>();
    Sender<OpAnswer> answers_;
};

// The digest as the text a sidecar holds. It uses the program's own Sha256, so the tests that rely
// on it check how digests are written and compared, not the algorithm.
std::string digest_hex(const std::string& data) {
    quennelops::Sha256 sha;
    sha.update(data.data(), data.size());
    return quennelops::sha256_hex(sha.finish());
}

//-----------------------------------------------------------------------------
// Downloads
//-----------------------------------------------------------------------------

TEST_F(RemoteTransferJobs, DownloadPlansReportsAndLeavesTheRightFiles) {
    const std::string data = "payload of f";
    // The layout of a sidecar line: the digest, two spaces, the file name and a newline. A sidecar
    // written by the worker must match it byte for byte.
    const std::string right = digest_hex(data) + "  f\n";
    // One run: what the server holds, what is asked for, and what must be reported and found on
    // disk.
    struct Case {
        const char* name;
        // Fills a new, empty server for the case.
        std::function<void(MemoryState&)> serve;
        std::vector<DownloadSource> sources;
        bool verify;
        std::function<void(const fs::path& down)> before;  // what the local folder holds first
        // Done first, then errors, so {1, 3} means one file downloaded and three problems
        // reported.
        OpEvent::Finished finished;
        std::vector<std::string> errors;  // each found in one error text, in order
        std::set<std::string> files;      // what the download folder holds afterwards
        // Files whose content matters. A case may name fewer than `files` does, or none.
        std::map<std::string, std::string> contents;
    };
    const std::vector<Case> cases{
        {"a folder with two files",
         [&](MemoryState& s) {
             // The folder itself is not counted: two files give a done count of 2. A source is
             // written as its remote path, its local name, its size and whether it is a folder.
             s.dir("/top");
             s.file("/top/a", "aaa");
             s.file("/top/b", "bbbbb");
         },
         {{"/top", "top", 0, true}},
         false,
         {},
         {2, 0},
         {},
         {"top/", "top/a", "top/b"},
         {{"top/b", "bbbbb"}}},
        {"sidecar that matches: it stays beside the file",
         [&](MemoryState& s) {
             // The sidecar is fetched for the check and not counted as an item: two files on disk,
             // but a done count of 1.
             s.file("/f", data);
             s.file("/f.sha256", right);
         },
         {{"/f", "f", data.size(), false}},
         true,
         {},
         {1, 0},
         {},
         {"f", "f.sha256"},
         {{"f", data}, {"f.sha256", right}}},
        {"sidecar that differs: an error, the file kept, counted once (as the error)",
         [&](MemoryState& s) {
             // 64 hexadecimal digits have the form of a SHA-256 digest, so this one is compared
             // with the file's and differs. A text without that form would be set aside instead,
             // as in the case of a sidecar that is not one.
             s.file("/f", data);
             s.file("/f.sha256", std::string(64, 'a') + "  f\n");
         },
         {{"/f", "f", data.size(), false}},
         true,
         {},
         {0, 1},
         {"Verification failed: the SHA-256 checksum of the downloaded file does not match the .sha256 published by the server."},
         {"f", "f.sha256"},
         {{"f", data}}},
        {"no sidecar on the server: one is written from the file",
         [&](MemoryState& s) { s.file("/f", data); },
         {{"/f", "f", data.size(), false}},
         true,
         {},
         {1, 0},
         {},
         {"f", "f.sha256"},
         {{"f.sha256", right}}},
        {"a sidecar that is not one: written from the file",
         [&](MemoryState& s) {
             // Such a text is no error. The outcome is the same as with no sidecar on the server:
             // the digest is computed from the downloaded file and written beside it.
             s.file("/f", data);
             s.file("/f.sha256", "not a digest at all");
         },
         {{"/f", "f", data.size(), false}},
         true,
         {},
         {1, 0},
         {},
         {"f", "f.sha256"},
         {{"f.sha256", right}}},
        {"a local sidecar is never overwritten nor removed by the check",
         [&](MemoryState& s) {
             // The server's sidecar is useless and one of the user's is already in place, so the
             // check has reasons both to write and to clean up. It must do neither to "mine", and
             // the download still counts as done.
             s.file("/f", data);
             s.file("/f.sha256", "garbage");
         },
         {{"/f", "f", data.size(), false}},
         true,
         [](const fs::path& down) { write_file(down / "f.sha256", "mine"); },
         {1, 0},
         {},
         {"f", "f.sha256"},
         {{"f.sha256", "mine"}}},
        {"a folder holding the file and its sidecar: the sidecar comes once, as an item",
         [&](MemoryState& s) {
             // Here the sidecar is among the folder's own files, so the done count is 2. Fetching
             // it once more for the check would run into the file already there.
             s.dir("/d");
             s.file("/d/f", data);
             s.file("/d/f.sha256", right);
         },
         {{"/d", "d", 0, true}},
         true,
         {},
         {2, 0},
         {},
         {"d/", "d/f", "d/f.sha256"},
         {{"d/f.sha256", right}}},
        {"a subfolder whose listing fails is an error, made empty",
         [&](MemoryState& s) {
             // "x" sits in the refused subfolder, so it can be neither planned nor reported by
             // name. The one error stands for the whole subfolder, while "y" beside it still comes
             // down, giving {1, 1}.
             s.dir("/top");
             s.dir("/top/sub");
             s.file("/top/sub/x", "x");
             s.file("/top/y", "y");
             s.failing_listings.insert("/top/sub");
         },
         {{"/top", "top", 0, true}},
         false,
         {},
         {1, 1},
         {"Could not list: 550 listing refused"},
         {"top/", "top/sub/", "top/y"},
         {}},
        {"names refused by the connection or unsafe here are reported, never written",
         [&](MemoryState& s) {
             // Covers two ways a bad name can arrive: "../evil" was dropped by the connection and
             // comes through take_refused_names, while the other two come as ordinary entries and
             // must be turned down by the worker. The dropped name is reported first.
             s.dir("/top");
             s.file("/top/ok", "ok");
             s.refused_in["/top"] = {"../evil"};
             s.extra_entries["/top"] = {RemoteEntry{"a\\b", 1, std::nullopt, false}, RemoteEntry{"..", 0, std::nullopt, true}};
         },
         {{"/top", "top", 0, true}},
         false,
         {},
         {1, 3},
         {"Name refused in the folder /top: \"../evil\"", "Name refused in the folder /top: \"a\\b\"",
          "Name refused in the folder /top: \"..\""},
         {"top/", "top/ok"},
         {}},
        {"a selected entry whose name is no plain name",
         [&](MemoryState& s) { s.file("/f", "f"); },
         {{"/f", "..", 1, false}, {"/f", "x/y", 1, false}},
         false,
         {},
         {0, 2},
         {"Path refused: \"..\"", "Path refused: \"x/y\""},
         {},
         {}},
        {"a file that vanished on the server: an error, no local file",
         [&](MemoryState&) {},
         {{"/gone", "gone", 3, false}},
         false,
         {},
         {0, 1},
         {"550 no such file"},
         {},
         {}},
    };
    // Order matters in the loop: the server is filled and the local files are laid down before the
    // download starts.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        state = std::make_shared<MemoryState>();
        // Empties the folder left by the case before, since the whole set of names is compared
        // afterwards.
        fs::remove_all(at("down"));
        c.serve(*state);
        fs::create_directories(at("down"));
        if (c.before) c.before(at("down"));
        const RunEvents run = download(c.sources, c.verify);
        // A failed ASSERT leaves the test, so the lines below may look inside the result without
        // checking again.
        ASSERT_TRUE(run.finished());
        EXPECT_EQ(run.finished()->done, c.finished.done);
        EXPECT_EQ(run.finished()->errors, c.finished.errors);
        // The counts must agree before the loop indexes both lists.
        ASSERT_EQ(run.errors().size(), c.errors.size());
        // A part of the message is enough, so a case need not spell out the whole text.
        for (std::size_t i = 0; i < c.errors.size(); ++i) EXPECT_NE(run.errors()[i].find(c.errors[i]), std::string::npos) << run.errors()[i];
        EXPECT_EQ(downloaded(), c.files);
        for (const auto& [name, content] : c.contents) EXPECT_EQ(read_file(at("down") / name), content) << name;
        EXPECT_TRUE(fs::is_empty(dir_.path()) || fs::exists(at("down")));
        // Where "../evil" would land if it were joined to the download folder. Joined to "top" it
        // would land inside "down" and spoil the set of names checked above.
        EXPECT_FALSE(fs::exists(dir_.path() / "evil"));
    }
}

TEST_F(RemoteTransferJobs, DownloadTotalsComeFirstThenOneProgressPerFileAndFinished) {
    // Two files of 2 and 4 bytes: Totals must announce 2 files and 6 bytes before anything has
    // been moved.
    state->dir("/d");
    state->file("/d/a", "12");
    state->file("/d/b", "3456");
    const RunEvents run = download({{"/d", "d", 0, true}}, false);
    ASSERT_FALSE(run.events.empty());
    const auto* totals = run.events.front().get_if<OpEvent::Totals>();
    ASSERT_TRUE(totals);
    EXPECT_EQ(totals->files, 2u);
    EXPECT_EQ(totals->bytes, 6u);
    const auto progress = run.all<OpEvent::Progress>();
    // Both transfers end at once, so no timed sample comes between: there is one Progress for each
    // file. The counts add up over the job, which is why the second holds both files.
    ASSERT_EQ(progress.size(), 2u);
    EXPECT_EQ(progress[1].done_files, 2u);
    EXPECT_EQ(progress[1].done_bytes, 6u);
    EXPECT_EQ(progress[1].current, local("down/d/b").str());
    EXPECT_TRUE(run.events.back().get_if<OpEvent::Finished>());
}

TEST_F(RemoteTransferJobs, CancelInTheThirdFileOfFiveLeavesTwoFilesAndNoPartOfTheThird) {
    state->dir("/d");
    // Names "1" to "5", listed in that order, each filled with its own digit. The third transfer
    // is therefore "/d/3".
    for (char c = '1'; c <= '5'; ++c) state->file(std::string("/d/") + c, std::string(100, c));
    cancel_in_transfer(3);
    const RunEvents run = download({{"/d", "d", 0, true}}, false);
    EXPECT_TRUE(run.canceled());
    EXPECT_FALSE(run.finished());
    EXPECT_EQ(downloaded(), (std::set<std::string>{"d/", "d/1", "d/2"}));  // no temporary left either
}

// A download's local temporary is recorded as its stream makes it, so that a kill at any instant of
// the download finds it recorded; the record names that very file and goes with it, and a canceled
// download leaves neither.
TEST_F(RemoteTransferJobs, ADownloadsLocalTemporaryIsRecordedFromItsFirstByte) {
    const fs::path records = at("records");
    // This setting is not tied to the fixture, so the test has to undo it itself once the download
    // has ended.
    quennelops::set_copy_temporary_records(records.string());
    // What the disk showed at one midway call: the records that could be read, and the temporaries
    // with their inodes, where `inodes[i]` belongs to `temporaries[i]`.
    struct Seen {
        std::vector<quennelops::CopyTemporaryRecordFields> records;
        std::vector<fs::path> temporaries;
        std::vector<ino_t> inodes;
    };
    std::vector<Seen> midway;
    // Runs on the worker's thread, when half of the file is on disk. `midway` needs no lock, as
    // the test reads it after the worker has been joined.
    state->midway = [&](int, OperationControl& control) {
        Seen seen;
        // The folder of records may not exist yet, and going through a missing folder would throw.
        if (fs::exists(records)) {
            for (const fs::directory_entry& e : fs::directory_iterator(records)) {
                std::ifstream in(e.path(), std::ios::binary);
                const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
                // A record that cannot be parsed is left out, so a half-written one makes the
                // count checked below come out wrong.
                if (auto fields = quennelops::parse_copy_temporary_record(text)) seen.records.push_back(*fields);
            }
        }
        for (const fs::directory_entry& e : fs::recursive_directory_iterator(at("down"))) {
            if (e.path().filename().string().find(".quennel-part-") == std::string::npos) continue;
            struct stat st {};
            ::stat(e.path().c_str(), &st);
            seen.temporaries.push_back(e.path());
            seen.inodes.push_back(st.st_ino);
        }
        midway.push_back(std::move(seen));
        // Lets the first file finish and cancels the second, so one run shows both ways for a
        // temporary to end: renamed into place or removed.
        if (midway.size() == 2) control.cancel();
    };
    state->dir("/d");
    state->file("/d/a", std::string(4096, 'a'));
    state->file("/d/b", std::string(4096, 'b'));
    const RunEvents run = download({{"/d", "d", 0, true}}, false);
    // Undone before the first ASSERT, since a failing one would leave the test early and pass the
    // setting on to the tests after it.
    quennelops::set_copy_temporary_records(std::nullopt);

    EXPECT_TRUE(run.canceled());
    ASSERT_EQ(midway.size(), 2u);
    for (const Seen& seen : midway) {
        // One, not two, at the second call as well: by then the first file has its final name.
        ASSERT_EQ(seen.temporaries.size(), 1u);
        ASSERT_EQ(seen.records.size(), 1u) << "the temporary " << seen.temporaries[0] << " is not recorded as its first bytes are written";
        EXPECT_EQ(seen.records[0].temporary, seen.temporaries[0].string());
        // The same path could by now belong to another file. The equal inode shows that the record
        // means the file being written.
        EXPECT_EQ(seen.records[0].inode, static_cast<std::uint64_t>(seen.inodes[0]));
        EXPECT_TRUE(seen.records[0].owner);
    }
    EXPECT_NE(midway[0].temporaries[0], midway[1].temporaries[0]);
    EXPECT_EQ(downloaded(), (std::set<std::string>{"d/", "d/a"}));
    // Either is fine: the folder was never made, or its records have gone with their files.
    EXPECT_TRUE(!fs::exists(records) || fs::is_empty(records));
}

TEST_F(RemoteTransferJobs, UploadCancelInTheThirdFileOfFiveStopsThere) {
    for (char c = '1'; c <= '5'; ++c) write_file(at(std::string("up/") + c), std::string(100, c));
    // Uploads count in the same `transfers`, so the cancel comes when half of the third file, 50
    // bytes, is on the server.
    cancel_in_transfer(3);
    const RunEvents run = upload({local("up")}, "/");
    EXPECT_TRUE(run.canceled());
    EXPECT_FALSE(run.finished());
    // Nothing of the third file under its name, and no temporary left.
    std::set<std::string> stored;
    // Every path is gathered, folders too, so a temporary or half a file under its final name
    // would show up as an extra entry.
    for (const auto& [path, node] : state->nodes) stored.insert(path);
    EXPECT_EQ(stored, (std::set<std::string>{"/", "/up", "/up/1", "/up/2"}));
}

TEST_F(RemoteTransferJobs, DownloadOverAnExistingFileAsksAndFollowsTheAnswer) {
    // One way of answering. In every case the server offers "/f", while "f" and "taken" already
    // exist locally.
    struct Case {
        const char* name;
        std::vector<OpAnswer> answers;  // to the first, second, ... question
        // The files that matter afterwards. The count at the end of the loop allows for "taken"
        // when a case does not list it.
        std::map<std::string, std::string> contents;
        bool canceled;
        // A refused new name leads to another question that says why, so this list shows how often
        // the worker asked as well as what it said.
        std::vector<std::string> reasons;  // of the questions asked, in order
    };
    const std::vector<Case> cases{
        {"skip leaves the file byte for byte", {OpAnswer{OpAnswer::Skip{}}}, {{"f", "old"}}, false, {""}},
        {"replace puts the new data there", {OpAnswer{OpAnswer::Replace{}}}, {{"f", "new data"}}, false, {""}},
        {"rename keeps both", {OpAnswer{OpAnswer::Rename{"g"}}}, {{"f", "old"}, {"g", "new data"}}, false, {""}},
        {"a name that is no file name is asked again",
         {OpAnswer{OpAnswer::Rename{"a/b"}}, OpAnswer{OpAnswer::Rename{"g"}}},
         {{"f", "old"}, {"g", "new data"}},
         false,
         {"", "\"a/b\" is not a valid file name: choose another one."}},
        {"a name taken too is asked again",
         {OpAnswer{OpAnswer::Rename{"taken"}}, OpAnswer{OpAnswer::Skip{}}},
         {{"f", "old"}, {"taken", "t"}},
         false,
         {"", "\"taken\" already exists too: choose another name."}},
        {"cancel all ends the job, the file untouched", {OpAnswer{OpAnswer::CancelAll{}}}, {{"f", "old"}}, true, {""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        state = std::make_shared<MemoryState>();
        state->file("/f", "new data");
        fs::remove_all(at("down"));
        write_file(at("down/f"), "old");
        write_file(at("down/taken"), "t");
        std::vector<std::string> reasons;
        const RunEvents run = download({{"/f", "f", 8, false}}, false, [&](const OpEvent::Conflict& conflict, int asked) {
            // Noted before the answer is looked up, so that a question beyond the planned ones
            // makes the lists differ.
            reasons.push_back(conflict.reason);
            if (asked == 1) {
                EXPECT_EQ(conflict.path, local("down/f").str());
            }
            // `asked` starts at 1, so the first question gets `answers[0]`. Past the last answer
            // nothing is returned, and run_job then cancels the job.
            return asked <= static_cast<int>(c.answers.size()) ? std::optional(c.answers[asked - 1]) : std::nullopt;
        });
        EXPECT_EQ(reasons, c.reasons);
        EXPECT_EQ(run.canceled(), c.canceled);
        for (const auto& [name, content] : c.contents) EXPECT_EQ(read_file(at("down") / name), content) << name;
        std::size_t count = 0;
        for ([[maybe_unused]] const auto& entry : fs::directory_iterator(at("down"))) ++count;
        // "taken" is there in every case, so it is added unless `contents` counts it already.
        // After a rename, "f" and "g" plus 1 make 3 files; when "taken" is listed with "f", the 2
        // stand as they are. A leftover temporary would make one more.
        EXPECT_EQ(count, c.contents.size() + (c.contents.count("taken") ? 0 : 1)) << "no temporary is left";
    }
}

TEST_F(RemoteTransferJobs, ARunningFileIsSampledEvery150MsAndItsOwnProgressComesLast) {
    state->file("/slow", std::string(1000, 's'));
    // Long enough for the 150 ms sampling to fire at least once while half of the file is moved
    // and the other half is held back.
    state->midway = [](int, OperationControl&) { std::this_thread::sleep_for(std::chrono::milliseconds(400)); };
    const RunEvents run = download({{"/slow", "slow", 1000, false}}, false);
    const auto progress = run.all<OpEvent::Progress>();
    // At least one sample and the file's own Progress. The exact number of samples depends on
    // timing, so it is not fixed here.
    ASSERT_GE(progress.size(), 2u);
    EXPECT_EQ(progress.front().done_files, 0u);
    EXPECT_EQ(progress.front().done_bytes, 500u);  // the half moved before the pause
    EXPECT_EQ(progress.back().done_files, 1u);
    EXPECT_EQ(progress.back().done_bytes, 1000u);
}

TEST_F(RemoteTransferJobs, AConnectThatFailsGivesOneErrorAndFinished) {
    state->refuse_connect = "530 Login incorrect.";
    for (const bool is_upload : {false, true}) {
        SCOPED_TRACE(is_upload);
        // "x" does not exist locally, yet no error speaks of it: the job ends at the failed
        // connect.
        const RunEvents run = is_upload ? upload({local("x")}, "/dest") : download({{"/f", "f", 1, false}}, false);
        // Not even a Totals: the error and the Finished are the whole run.
        ASSERT_EQ(run.events.size(), 2u);
        const auto* error = run.events[0].get_if<OpEvent::Error>();
        ASSERT_TRUE(error);
        EXPECT_EQ(error->message, "Could not connect: 530 Login incorrect.");
        // The failure belongs to no single file, so the error names the folder the job was to
        // fill, remote for an upload and local for a download.
        EXPECT_EQ(error->path, is_upload ? PathString("/dest") : local("down").str());
        ASSERT_TRUE(run.finished());
        EXPECT_EQ(run.finished()->done, 0u);
        EXPECT_EQ(run.finished()->errors, 1u);
    }
}

//-----------------------------------------------------------------------------
// Uploads
//-----------------------------------------------------------------------------

TEST_F(RemoteTransferJobs, UploadPlansReportsAndStoresTheRightFiles) {
    // One upload: what lies on the local disk, where it goes, and what the server must hold
    // afterwards.
    struct Case {
        const char* name;
        // Builds the local files below `root`, prepares the server where needed and returns what
        // to send. It reaches `state` through the fixture, so it must be called after the loop has
        // put the new server there.
        std::function<std::vector<LocalPath>(const fs::path& root)> make;
        std::string destination;
        OpEvent::Finished finished;
        // The number of files announced in Totals. It can differ from the done count: a file that
        // was planned and then failed counts here, an item refused while planning does not.
        std::uint64_t total_files;
        std::vector<std::string> errors;
        std::set<std::string> stored;  // remote paths of files afterwards
    };
    const std::vector<Case> cases{
        {"a folder of two files into a folder that exists",
         [&](const fs::path& root) {
             // The server answers "550 exists" when asked to make "/dest/pack", and that must not
             // become an error: the files go into the folder that is there.
             write_file(root / "pack/a", "a");
             write_file(root / "pack/b", "bb");
             state->dir("/dest");
             state->dir("/dest/pack");
             return std::vector<LocalPath>{local("src/pack")};
         },
         "/dest",
         {2, 0},
         2,
         {},
         {"/dest/pack/a", "/dest/pack/b"}},
        {"a destination ending with a slash",
         [&](const fs::path& root) {
             // The slash must not be doubled: the file is expected at "/dest/one".
             write_file(root / "one", "1");
             state->dir("/dest");
             return std::vector<LocalPath>{local("src/one")};
         },
         "/dest/",
         {1, 0},
         1,
         {},
         {"/dest/one"}},
        {"the root is no item to send",
         [&](const fs::path&) { return std::vector<LocalPath>{*LocalPath::from_text("/")}; },
         "/",
         {0, 0},
         0,
         {},
         {}},
        {"a link below the chosen folder is not followed; a chosen link is",
         [&](const fs::path& root) {
             // The link inside "pack" gives the one error, and "secret" behind it stays home. The
             // chosen link is sent as the file it points to, under its own name "/chosen". Both
             // totals therefore count two files.
             write_file(root / "outside/secret", "s");
             write_file(root / "pack/plain", "p");
             fs::create_directory_symlink(root / "outside", root / "pack/link");
             fs::create_symlink(root / "pack/plain", root / "chosen");
             return std::vector<LocalPath>{local("src/pack"), local("src/chosen")};
         },
         "/",
         {2, 1},
         2,
         {"Symbolic link not followed"},
         {"/pack/plain", "/chosen"}},
        {"a name the server could not take is reported with what is below it",
         [&](const fs::path& root) {
             // The line break is in a folder's name, so the folder is refused with one error. "x"
             // inside it gets no error of its own and is missing from the total.
             write_file(root / "pack/line\nbreak/x", "x");
             write_file(root / "pack/fine", "f");
             return std::vector<LocalPath>{local("src/pack")};
         },
         "/",
         {1, 1},
         1,
         {"Name refused in the folder"},
         {"/pack/fine"}},
        {"a file put where no folder could be made fails alone",
         [&](const fs::path& root) {
             // Planning succeeds, so the file is counted in the total. The failure comes from the
             // transfer, because "/missing" was never made.
             write_file(root / "lone", "l");
             return std::vector<LocalPath>{local("src/lone")};
         },
         "/missing",
         {0, 1},
         1,
         {"553 no folder"},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Replaced before `make` runs, as some cases add their folders to it.
        state = std::make_shared<MemoryState>();
        fs::remove_all(at("src"));
        fs::create_directories(at("src"));
        const RunEvents run = upload(c.make(at("src")), c.destination);
        ASSERT_TRUE(run.finished());
        EXPECT_EQ(run.finished()->done, c.finished.done);
        EXPECT_EQ(run.finished()->errors, c.finished.errors);
        ASSERT_FALSE(run.all<OpEvent::Totals>().empty());
        EXPECT_EQ(run.all<OpEvent::Totals>()[0].files, c.total_files);
        ASSERT_EQ(run.errors().size(), c.errors.size());
        for (std::size_t i = 0; i < c.errors.size(); ++i) EXPECT_NE(run.errors()[i].find(c.errors[i]), std::string::npos) << run.errors()[i];
        std::set<std::string> stored;
        for (const auto& [path, node] : state->nodes) {
            // Folders are left out: the expected sets name files.
            if (!node.is_dir) stored.insert(path);
        }
        EXPECT_EQ(stored, c.stored);
    }
}

// The walk of an upload reads the items of a large local folder with helpers, and they are the
// job's own: every thread the run started by then came from the task service it runs on.
TEST_F(RemoteTransferJobs, AnUploadsPlanListsALargeFolderWithHelpersOfItsTask) {
    // With a single thread no helper could be started, and the count checked at the end could not
    // be reached.
    if (worker_threads() < 2) GTEST_SKIP() << "a folder's items are read by one thread here";
    fs::create_directories(at("src/big"));
    // Empty files are enough: the number of names is what makes the listing large.
    for (int i = 0; i < 6000; ++i) std::ofstream(at("src/big/f" + std::to_string(i)));
    // Both counters are atomic because they are touched from the task's threads and read from this
    // one.
    std::atomic<int> started{0};
    std::atomic<int> started_by_the_first_folder{0};
    // The first folder made on the server marks the moment by which the listing has used its
    // helpers. The count is fixed there, so threads started later for other work cannot help the
    // test to pass.
    state->made_dir = [&](std::string_view path) {
        if (path == "/big") started_by_the_first_folder = started.load();
    };
    // The service is given its own way of starting threads, which counts each one first. A helper
    // started around the service would not be counted, and the test would fail.
    TaskService tasks([&](std::function<void()> work) {
        ++started;
        return start_system_thread(std::move(work));
    });
    auto events = make_channel<OpEvent>();
    auto answers = make_channel<OpAnswer>();
    // Held through a shared pointer so that the lambda stays copyable. The job itself is moved out
    // of it when the task runs.
    auto job = std::make_shared<UploadJob>(
        UploadJob{std::move(events.sender), std::move(answers.receiver), {}, {local("src/big")}, "/", connector_of(state)});
    tasks.start({"upload", TaskGroup{}, [job](TaskContext& task) { upload_worker(std::move(*job), task); }});
    // This thread lets go of its share, so that the end of the channel, which ends the loop below,
    // hangs on the task alone.
    job.reset();
    std::optional<OpEvent::Finished> finished;
    while (std::optional<OpEvent> e = events.receiver.recv()) {
        if (const auto* f = e->get_if<OpEvent::Finished>()) finished = *f;
    }
    ASSERT_TRUE(finished);
    EXPECT_EQ(finished->done, 6000u);
    EXPECT_EQ(finished->errors, 0u);
    // The job's own thread, then at least one helper of the listing.
    EXPECT_GE(started_by_the_first_folder.load(), 2);
}

TEST_F(RemoteTransferJobs, AnUnreadableLocalFolderIsAnErrorNotASuccessWithMissingFiles) {
    write_file(at("src/pack/closed/x"), "x");
    write_file(at("src/pack/open"), "o");
    fs::permissions(at("src/pack/closed"), fs::perms::none);
    // Root reads every folder: the upload then runs in a child that is nobody.
    auto counts = [&]() -> std::pair<std::uint64_t, std::uint64_t> {
        const RunEvents run = upload({local("src/pack")}, "/");
        // 99 stands for a run without a Finished. Along with the 98 and 97 below, it makes a
        // failure tell at which step it happened.
        return run.finished() ? std::pair{run.finished()->done, run.finished()->errors} : std::pair<std::uint64_t, std::uint64_t>{99, 99};
    };
    std::pair<std::uint64_t, std::uint64_t> got{};
    if (::geteuid() != 0) {
        got = counts();
    } else {
        // The child runs as another user and must get through these folders to the files. "closed"
        // is left as it is, since refusing it is the point of the test.
        for (const fs::path& p : {dir_.path(), at("src"), at("src/pack")}) fs::permissions(p, fs::perms::all);
        fs::permissions(at("src/pack/open"), fs::perms::all);
        // The child has its own copy of memory after the fork, so its two counts have to come back
        // through a pipe.
        int pipe_fds[2];
        ASSERT_EQ(::pipe(pipe_fds), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(pipe_fds[0]);
            // Sent back as they are when the child cannot change its user.
            std::uint64_t out[2] = {98, 98};
            // The group goes first: once the user is no longer root, the process may not change
            // its group.
            if (::setgid(65534) == 0 && ::setuid(65534) == 0) {
                const auto [done, errors] = counts();
                out[0] = done;
                out[1] = errors;
            }
            (void)!::write(pipe_fds[1], out, sizeof out);
            ::_exit(0);
        }
        ::close(pipe_fds[1]);
        // Left at 97 when nothing could be read from the pipe.
        std::uint64_t in[2] = {97, 97};
        EXPECT_EQ(::read(pipe_fds[0], in, sizeof in), static_cast<ssize_t>(sizeof in));
        ::close(pipe_fds[0]);
        int status = 0;
        ::waitpid(child, &status, 0);
        got = {in[0], in[1]};
    }
    // Opened again so that the temporary folder can be removed at the end.
    fs::permissions(at("src/pack/closed"), fs::perms::owner_all);
    EXPECT_EQ(got.first, 1u);   // the file beside it went up
    EXPECT_EQ(got.second, 1u);  // the folder that could not be read is an error
}

//-----------------------------------------------------------------------------
// Uploads of several files at once
//-----------------------------------------------------------------------------

// A server that takes several uploads at once, over as many connections as it lets open. Each
// upload stores half of its file, then waits at a gate until `gate` uploads are midway together (or
// a second has passed), checks the cancel, and stores the rest. The upload that opens the gate calls
// `midway` first.
struct SharedServer {
    // Guards the table, the counters and the call of `midway`. A test thread that looks at the
    // table during a run has to take it too.
    std::mutex mutex;
    std::condition_variable changed;
    std::map<std::string, MemoryState::Node> nodes{{"/", {true, {}}}};
    // Final names, not those of temporaries: upload_file puts the path it is given through
    // final_of before it looks here.
    std::set<std::string> failing;               // remote paths whose upload fails midway
    std::chrono::milliseconds failing_after{0};  // how long a failing upload holds its half before it fails
    int connections_allowed = 8;
    // Counts every attempt, refused ones included, and never goes down. With 2 allowed, the third
    // attempt and those after it are refused.
    int connections = 0;
    std::size_t gate = 4;
    // Goes up when an upload has stored its half, and down when it leaves the gate by whichever
    // way it ends, so it must be 0 after a run.
    std::size_t midway_now = 0;
    std::size_t most_midway = 0;    // the most uploads seen midway at once
    std::set<std::string> started;  // the files whose upload began, by their own names
    // Called with the mutex held, so it must not lock it again.
    std::function<void(OperationControl&)> midway;
};

// A connection for uploads that run side by side. Each method that touches the server takes its
// mutex, and upload_file gives it up while it waits, sleeps or checks for a pause.
class SharedConnection final : public RemoteFileSystem {
public:
    explicit SharedConnection(std::shared_ptr<SharedServer> server) : s_(std::move(server)) {}

    Result<std::vector<RemoteEntry>> list_dir(std::string_view) override { return make_error("not used"); }
    Status make_dir(std::string_view path) override {
        std::lock_guard lock(s_->mutex);
        // emplace looks and inserts in one step, and its `second` is false when the path was
        // already there.
        if (!s_->nodes.emplace(std::string(path), MemoryState::Node{true, {}}).second) return make_error("550 exists");
        return {};
    }
    Status remove_file(std::string_view path) override {
        std::lock_guard lock(s_->mutex);
        if (s_->nodes.erase(std::string(path)) == 0) return make_error("550 not found");
        return {};
    }
    Status remove_dir(std::string_view) override { return make_error("no"); }
    Status rename(std::string_view from, std::string_view to) override {
        std::lock_guard lock(s_->mutex);
        // move_node takes no lock of its own, so the caller holds it across both the check and the
        // move.
        return move_node(s_->nodes, from, to);
    }
    TransferResult download(std::string_view, const LocalPath&, ProgressCounter&, const TaskContext&) override {
        return TransferResult::failed("not used");
    }
    TransferResult upload_file(const LocalPath& local, std::string_view remote, ProgressCounter& progress, const TaskContext& cancel,
                               UploadCreate) override {
        const std::string path(remote);
        // Read before the lock is taken, so that the uploads do not hold each other up while
        // reading.
        std::ifstream in(local.str(), std::ios::binary);
        const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        {
            std::unique_lock lock(s_->mutex);
            // A file sent before its folder was made fails here, which is how the tests notice a
            // wrong order among the lanes.
            auto parent = s_->nodes.find(parent_of_remote(path));
            if (parent == s_->nodes.end() || !parent->second.is_dir) return TransferResult::failed("553 no folder");
            s_->nodes[path] = {false, data.substr(0, data.size() / 2)};
            s_->started.insert(final_of(path));
            progress.add(data.size() / 2);
            // Raised first and then compared, so the fourth upload to arrive sets the maximum to
            // 4.
            s_->most_midway = std::max(s_->most_midway, ++s_->midway_now);
            // Equality makes the upload that brings the count up to the gate the caller. It can
            // happen again once the count has fallen and risen, for instance with the next four
            // files, so a hook that should act once has to see to that itself.
            if (s_->midway_now == s_->gate && s_->midway) s_->midway(cancel.control());
            s_->changed.notify_all();
            // The wait gives up the mutex, or the other uploads could never arrive. When too few
            // files are left to fill the gate, the second runs out and the upload simply goes on.
            s_->changed.wait_for(lock, std::chrono::seconds(1), [&] { return s_->midway_now >= s_->gate; });
        }
        // Asked without the mutex: during a pause this call does not return until the resume, and
        // the pause test needs the lock to look at the table meanwhile.
        const bool stop = cancel.control().stop_here();
        std::unique_lock lock(s_->mutex);
        // Done before any of the returns below, so that a canceled or failing upload is no longer
        // counted either.
        --s_->midway_now;
        if (stop) return TransferResult::canceled();
        if (s_->failing.count(final_of(path)) > 0) {
            // The sleep must not hold up the other uploads. It gives the sampler time to count the
            // half of a file that will fail.
            lock.unlock();
            std::this_thread::sleep_for(s_->failing_after);
            return TransferResult::failed("552 disk full");
        }
        s_->nodes[path].data = data;
        progress.add(data.size() - data.size() / 2);
        return TransferResult::completed();
    }
    // The limit the connection reports to the job. With eight files it leads to two rounds of
    // four.
    std::size_t upload_files_at_once() const override { return 4; }

private:
    std::shared_ptr<SharedServer> s_;
};

// Adds eight local files and a server that lets uploads overlap. The files are made in the
// constructor, while each test sets up `server_` before it calls run_upload.
class SeveralUploadsAtOnce : public RemoteTransferJobs {
protected:
    // Eight files of 100 bytes in two folders below "up": "up/a/1".."up/a/4", "up/b/5".."up/b/8".
    SeveralUploadsAtOnce() {
        // File `i` is filled with its own digit, so data that ended up under another file's name
        // would be noticed too.
        for (int i = 1; i <= 8; ++i)
            write_file(at(std::string("up/") + (i <= 4 ? "a/" : "b/") + std::to_string(i)), std::string(100, char('0' + i)));
    }
    static std::string remote_of(int i) { return std::string("/up/") + (i <= 4 ? "a/" : "b/") + std::to_string(i); }

    RunEvents run_upload() {
        auto events = make_channel<OpEvent>();
        auto answers = make_channel<OpAnswer>();
        answers_ = answers.sender;
        RemoteConnector connect = [server = server_](const ConnectionParams&, const CancelToken&) -> Result<std::unique_ptr<RemoteFileSystem>> {
            std::lock_guard lock(server->mutex);
            // The lanes may connect from several threads, so the count is raised and compared
            // under the lock.
            if (++server->connections > server->connections_allowed) return make_error("421 too many connections");
            return std::unique_ptr<RemoteFileSystem>(std::make_unique<SharedConnection>(server));
        };
        UploadJob job{std::move(events.sender), std::move(answers.receiver), {}, {local("up")}, "/", std::move(connect)};
        return run_job(std::move(job), events, answers,
                       [](UploadJob j) {
                           const TaskContext task = TaskContext::outside_services();
                           upload_worker(std::move(j), task);
                       },
                       {});
    }
    // Half a file or a missing one gives false. It takes no lock, so it is for use after the run
    // has ended.
    bool whole(int i) {
        auto it = server_->nodes.find(remote_of(i));
        return it != server_->nodes.end() && it->second.data == std::string(100, char('0' + i));
    }

    std::shared_ptr<SharedServer> server_ = std::make_shared<SharedServer>();
};

// The events the queue relies on: Totals first, Progress never going down, the end last. A sample
// may count part of a file that then fails or is canceled: after a failure or a cancel the last
// count, which is exact, may be lower.
void expect_ordered_events(const RunEvents& run) {
    ASSERT_FALSE(run.events.empty());
    EXPECT_TRUE(run.events.front().get_if<OpEvent::Totals>());
    std::uint64_t files = 0;
    std::uint64_t bytes = 0;
    const auto progress = run.all<OpEvent::Progress>();
    // A failed or canceled file may have been counted in part by a sample. With seven files of 100
    // bytes and half of the failing one, a sample can say 750 and the last count then 700.
    const bool cut_short = !run.all<OpEvent::Error>().empty() || !run.all<OpEvent::Canceled>().empty();
    for (std::size_t i = 0; i < progress.size(); ++i) {
        const auto& p = progress[i];
        EXPECT_GE(p.done_files, files);
        // When the run was cut short, the last Progress alone is let off. The samples before it
        // must still never go down.
        if (!cut_short || i + 1 < progress.size()) {
            EXPECT_GE(p.done_bytes, bytes);
        }
        EXPECT_LE(p.done_bytes, p.total_bytes);
        files = p.done_files;
        bytes = p.done_bytes;
    }
    EXPECT_TRUE(run.events.back().get_if<OpEvent::Finished>() || run.events.back().get_if<OpEvent::Canceled>());
    // One end event and no more, whichever of the two it is.
    EXPECT_EQ(run.all<OpEvent::Finished>().size() + run.all<OpEvent::Canceled>().size(), 1u);
}

TEST_F(SeveralUploadsAtOnce, AFailingFileIsReportedOnceAndTheOthersGoUpWhole) {
    // `gate` is set to the number of uploads expected side by side. A higher one would make each
    // upload wait out its second, a lower one would open before they had all met.
    struct Case {
        const char* name;
        int connections_allowed;
        std::size_t gate;
        std::size_t most_midway;
        std::chrono::milliseconds failing_after{0};
    };
    // The limits decide how many lanes work: with 2 connections the lanes that get none drop out,
    // and the two left do all eight files. A refused extra connection is not reported as an error.
    const std::vector<Case> cases{
        {"four connections", 8, 4, 4},
        {"only two connections open: two lanes do the work", 2, 2, 2},
        {"only the job's connection opens: one file at a time", 1, 1, 1},
        // Progress samples count the failing file's first half before it fails.
        {"the failing file is sampled midway", 8, 4, 4, std::chrono::milliseconds(400)},
        {"the failing file is sampled midway, one file at a time", 1, 1, 1, std::chrono::milliseconds(400)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server_ = std::make_shared<SharedServer>();
        server_->connections_allowed = c.connections_allowed;
        server_->gate = c.gate;
        // File 3 lies in the first folder, so other files are running beside it and after it when
        // it fails.
        server_->failing = {remote_of(3)};
        server_->failing_after = c.failing_after;
        const RunEvents run = run_upload();
        expect_ordered_events(run);
        ASSERT_TRUE(run.finished());
        EXPECT_EQ(run.finished()->done, 7u);
        EXPECT_EQ(run.finished()->errors, 1u);
        const auto errors = run.all<OpEvent::Error>();
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0].path, local("up/a/3").str());
        EXPECT_EQ(errors[0].message, "552 disk full");
        // The failing file must not be whole, and the other seven must be.
        for (int i = 1; i <= 8; ++i) EXPECT_EQ(whole(i), i != 3) << i;  // every folder was made before its files
        EXPECT_EQ(server_->most_midway, c.most_midway);
        const auto progress = run.all<OpEvent::Progress>();
        ASSERT_FALSE(progress.empty());
        EXPECT_EQ(progress.back().done_files, 7u);
        // Seven files of 100 bytes. The 50 bytes that file 3 had sent before it failed must be
        // taken off again.
        EXPECT_EQ(progress.back().done_bytes, 700u);
    }
}

TEST_F(SeveralUploadsAtOnce, ACancelWithFourFilesMidwayStopsEveryOneOfThem) {
    // Called by the fourth upload as it opens the gate, so the cancel falls when four files are
    // half-sent.
    server_->midway = [](OperationControl& control) { control.cancel(); };
    const RunEvents run = run_upload();
    expect_ordered_events(run);
    EXPECT_TRUE(run.canceled());
    EXPECT_EQ(server_->most_midway, 4u);
    // The four running files all saw the cancel: none was finished and none reported done.
    for (const auto& p : run.all<OpEvent::Progress>()) EXPECT_EQ(p.done_files, 0u);
    for (int i = 1; i <= 8; ++i) EXPECT_FALSE(whole(i)) << i;
    // Four of eight: the lanes must look at the cancel before they take the next file.
    EXPECT_EQ(server_->started.size(), 4u);  // no file was started after the cancel
    for (const auto& [path, node] : server_->nodes) EXPECT_EQ(final_of(path), path) << "a temporary is left";
    EXPECT_EQ(server_->midway_now, 0u) << "every upload ended before the job did";
}

TEST_F(SeveralUploadsAtOnce, APauseHoldsEveryRunningFileUntilResume) {
    // Both are atomic because they are written on an upload's thread and read on the one that
    // resumes.
    std::atomic<bool> paused{false};
    std::atomic<OperationControl*> held{nullptr};
    server_->midway = [&paused, &held](OperationControl& control) {
        // The gate opens again for the second four files. Without this line the job would be
        // paused a second time, with nobody left to resume it.
        if (paused) return;
        control.pause();
        // Set before `paused`, which the other thread waits for, so that the pointer is there when
        // it is used.
        held = &control;
        paused = true;
    };
    std::jthread resume([&] {
        while (!paused) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // Time enough for an upload that ignored the pause to store its second half and be
        // noticed.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        // Paused: the four files stay half-sent.
        {
            std::lock_guard lock(server_->mutex);
            // Half of 100 bytes. A file of any other size has either moved on during the pause or
            // been started by mistake.
            for (const auto& [path, node] : server_->nodes) EXPECT_TRUE(node.is_dir || node.data.size() == 50u) << path;
        }
        held.load()->resume();
    });
    const RunEvents run = run_upload();
    // Joined first, so that what the other thread checks belongs to this test before the final
    // counts are read.
    resume.join();
    expect_ordered_events(run);
    ASSERT_TRUE(run.finished());
    EXPECT_EQ(run.finished()->done, 8u);
    EXPECT_EQ(run.finished()->errors, 0u);
    for (int i = 1; i <= 8; ++i) EXPECT_TRUE(whole(i)) << i;
}

//-----------------------------------------------------------------------------
// Remote deletions
//-----------------------------------------------------------------------------

TEST_F(RemoteTransferJobs, RemoteDeletionReportsEachItemInOrder) {
    struct Case {
        const char* name;
        std::string refuse_connect;
        std::vector<std::string> items;
        // The done count of each Progress, in order. An item that fails sends none: with one
        // missing item and one file the list is {1}, not {1, 2}.
        std::vector<std::uint64_t> progress_done;
        OpEvent::Finished finished;
        std::vector<PathString> error_paths;
    };
    // The counts are of the items asked for, not of what lies inside them: "/d" holds "/d/in", yet
    // it adds one.
    const std::vector<Case> cases{
        {"a file and a folder", "", {"/f", "/d"}, {1, 2}, {2, 0}, {}},
        {"a missing item fails alone", "", {"/nothing", "/f"}, {1}, {1, 1}, {"/nothing"}},
        {"no connection", "421 go away", {"/f"}, {}, {0, 1}, {""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        state = std::make_shared<MemoryState>();
        state->file("/f", "f");
        state->dir("/d");
        // Makes "/d" a folder with something in it, so that deleting it means going through a
        // tree.
        state->file("/d/in", "i");
        state->refuse_connect = c.refuse_connect;
        auto events = make_channel<OpEvent>();
        auto answers = make_channel<OpAnswer>();
        std::vector<LocationPath> items;
        // The cases use plain absolute paths, so the parsed path is taken out without a check.
        for (const std::string& item : c.items) items.emplace_back(*RemotePath::from_text(item));
        RemoveTreesJob job{std::move(events.sender), std::move(answers.receiver), remote_file_system_maker({}), std::move(items),
                           FileSystemServices{.connect = connector_of(state), .archive_reader = {}}};
        // A deletion asks nothing here, so no answerer is given.
        const RunEvents run = run_job(std::move(job), events, answers,
                                      [](RemoveTreesJob j) {
                                          const TaskContext task = TaskContext::outside_services();
                                          remove_trees_worker(std::move(j), task);
                                      },
                                      {});
        std::vector<std::uint64_t> done;
        for (const auto& p : run.all<OpEvent::Progress>()) done.push_back(p.done_files);
        EXPECT_EQ(done, c.progress_done);
        ASSERT_TRUE(run.finished());
        EXPECT_EQ(run.finished()->done, c.finished.done);
        EXPECT_EQ(run.finished()->errors, c.finished.errors);
        std::vector<PathString> paths;
        for (const auto& e : run.all<OpEvent::Error>()) paths.push_back(e.path);
        EXPECT_EQ(paths, c.error_paths);
    }
}

}  // namespace
}  // namespace quennel::test
