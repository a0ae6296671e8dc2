/*
 * Checks how a copy or move from one pane to the other is decided, refused and queued. The first
 * tests build tabs in memory and look at the plan made from the two locations, the mode and the
 * selection, which is either a refusal text or the data for one kind of operation. The next group
 * uses real folders and links to test which local requests would put an item into or onto itself.
 * The last test queues real operations on one disk and follows them through their workers,
 * including the wait of the second for the first.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "archive/extract_items.h"
#include "core/path_text.h"
#include "ops/local_copy_move.h"
#include "ops/local_operations.h"
#include "ops/operation_queue.h"
#include "ops/other_pane_request.h"
#include "pane/pane_fixture.h"
#include "pane/selection.h"
#include "platform/mounts.h"
#include "support/local_paths.h"
#include "support/temp_dir.h"

namespace quennel {
namespace {

namespace fs = std::filesystem;
using test::entry;
using test::ScopedLanguage;
using test::TempDir;
using test::write_file;

// The numbers show up in failure labels: "1->0 copy" is a copy from a remote tab to a local one.
enum class Kind { Local, Remote, Archive };

// A tab of `folder` with ".." and the entries a (folder) and f.txt, the cursor on the row given.
Tab tab_of(Kind kind, PathString folder, std::size_t cursor = 1) {
    Tab tab;
    tab.path = folder;
    // Fixed rows: 0 is "..", 1 the folder a, 2 the file f.txt. The default cursor therefore makes
    // a the item to act on when nothing is selected.
    tab.entries.push_back(make_parent_entry("/"));
    tab.entries.push_back(entry(folder, "a", true, 0));
    tab.entries.push_back(entry(folder, "f.txt", false, 12));
    tab.cursor = cursor;
    // The connection is the same whatever `folder` says, so a label or remote path in a plan comes
    // from here, not from the tab's path. With Kind::Local the location keeps its default.
    if (kind == Kind::Remote) tab.location = test::remote_location(std::make_unique<test::FakeRemote>(), "/home/ann", "example", 2222);
    if (kind == Kind::Archive) {
        // The index has no entries, which is enough for tests that look at the kind of plan; the
        // extraction test builds its own.
        ArchiveIndex archive{test::lp("/data/pack.zip"), folder, {}};
        tab.location = std::move(archive);
    }
    return tab;
}

// Gives "(queued)" for whatever is not a refusal, so comparing with an expected text fails
// readably instead of throwing.
std::string refusal_of(const OtherPanePlan& plan) {
    const auto* refused = std::get_if<OtherPanePlan::Refused>(&plan.value);
    return refused ? refused->text : std::string("(queued)");
}

// Goes through pairs of locations in both languages. Between two local tabs both modes work; with
// one local side a copy may go out to a remote tab or come in from a remote tab or an archive,
// while the move is refused. Copying or moving into an archive is refused, and so is any pair
// without a local side.
TEST(OtherPaneRequest, KindsAndRefusalsByLocationsAndMode) {
    struct Case {
        Kind from;
        Kind to;
        bool move;
        std::size_t index;  // in OtherPanePlan::Value, or 1 (Refused) with the text
        TextPair refusal;
    };
    const TextPair none{};
    // The indices 2 to 5 are the local copy or move, the upload, the download and the extraction,
    // in the order of the variant. Reordering its alternatives means renumbering this table.
    const Case cases[] = {
        {Kind::Local, Kind::Local, false, 2, none},
        {Kind::Local, Kind::Local, true, 2, none},
        {Kind::Local, Kind::Remote, false, 3, none},
        {Kind::Local, Kind::Remote, true, 1, ops_texts::move_across_refusal},
        {Kind::Local, Kind::Archive, false, 1, ops_texts::into_archive_refusal},
        {Kind::Local, Kind::Archive, true, 1, ops_texts::into_archive_refusal},
        {Kind::Archive, Kind::Local, false, 5, none},
        {Kind::Archive, Kind::Local, true, 1, ops_texts::move_across_refusal},
        {Kind::Archive, Kind::Remote, false, 1, ops_texts::both_non_local_refusal},
        {Kind::Archive, Kind::Archive, true, 1, ops_texts::both_non_local_refusal},
        {Kind::Remote, Kind::Local, false, 4, none},
        {Kind::Remote, Kind::Local, true, 1, ops_texts::move_across_refusal},
        {Kind::Remote, Kind::Remote, false, 1, ops_texts::both_non_local_refusal},
        {Kind::Remote, Kind::Archive, true, 1, ops_texts::both_non_local_refusal},
    };
    for (bool english : {true, false}) {
        ScopedLanguage language(english);
        for (const Case& c : cases) {
            const std::string label =
                std::to_string(static_cast<int>(c.from)) + "->" + std::to_string(static_cast<int>(c.to)) + (c.move ? " move" : " copy");
            const Tab source = tab_of(c.from, c.from == Kind::Local    ? "/src"
                                              : c.from == Kind::Remote ? "REMOTE/sftp/example_2222"
                                                                       : "ARCHIVE/1");
            // The folders differ from the source's in every pair, remote and archive ones
            // included; otherwise the refusal for the same folder would come first and hide the
            // one expected here.
            const Tab destination = tab_of(c.to, c.to == Kind::Local ? "/dst" : c.to == Kind::Remote ? "REMOTE/sftp/other_22" : "ARCHIVE/2");
            const OtherPanePlan plan = plan_copy_move_to_other_pane(source, destination, c.move);
            EXPECT_EQ(plan.value.index(), c.index) << label;
            // The text is compared for refusals alone; for the other plans the index is the whole
            // check.
            if (c.index == 1) {
                EXPECT_EQ(refusal_of(plan), std::string(english ? c.refusal.en : c.refusal.fr)) << label;
            }
        }
    }
}

// Shows the order of the checks: no sources ends the matter, then the same folder is refused, and
// the rules about locations come after that.
TEST(OtherPaneRequest, NothingWithoutSourcesAndTheSameFolderIsRefusedFirst) {
    ScopedLanguage english(true);
    // The cursor on "..", nothing selected: nothing at all.
    EXPECT_TRUE(std::holds_alternative<OtherPanePlan::Nothing>(
        plan_copy_move_to_other_pane(tab_of(Kind::Local, "/src", 0), tab_of(Kind::Local, "/dst"), false).value));
    // The same folder, written differently; even for two archive tabs.
    EXPECT_EQ(refusal_of(plan_copy_move_to_other_pane(tab_of(Kind::Local, "/src"), tab_of(Kind::Local, "/src/./"), true)),
              ops_texts::same_folder_refusal.en);
    // Two archive tabs would be refused anyway, but the text must be the one for the same folder.
    EXPECT_EQ(refusal_of(plan_copy_move_to_other_pane(tab_of(Kind::Archive, "ARCHIVE/1"), tab_of(Kind::Archive, "ARCHIVE/1"), false)),
              ops_texts::same_folder_refusal.en);
    // Letter case makes another folder.
    const OtherPanePlan plan = plan_copy_move_to_other_pane(tab_of(Kind::Local, "/Data"), tab_of(Kind::Local, "/data"), false);
    const auto* local = std::get_if<OtherPanePlan::LocalCopyMove>(&plan.value);
    // Fatal, since the pointer is read right below.
    ASSERT_NE(local, nullptr);
    EXPECT_EQ(test::texts_of(local->sources), (std::vector<PathString>{"/Data/a"}));
    EXPECT_EQ(local->destination.str(), "/data");
    // The selection in listing order wins over the cursor.
    Tab source = tab_of(Kind::Local, "/src");
    // Inserted in the reverse of the listing order, so the sources can come out as a, f.txt only
    // if the plan follows the listing.
    source.selection.insert("/src/f.txt");
    source.selection.insert("/src/a");
    const OtherPanePlan both = plan_copy_move_to_other_pane(source, tab_of(Kind::Local, "/dst"), true);
    EXPECT_EQ(test::texts_of(std::get<OtherPanePlan::LocalCopyMove>(both.value).sources), (std::vector<PathString>{"/src/a", "/src/f.txt"}));
    EXPECT_TRUE(std::get<OtherPanePlan::LocalCopyMove>(both.value).is_move);
}

// One plan for each way across a location border: sending to a remote tab, receiving from one, and
// extracting from an archive.
TEST(OtherPaneRequest, UploadDownloadAndExtractionCarryTheirLabelsAndItems) {
    ScopedLanguage english(true);
    const OtherPanePlan upload =
        plan_copy_move_to_other_pane(tab_of(Kind::Local, "/src"), tab_of(Kind::Remote, "REMOTE/sftp/example_2222/www"), false);
    const auto& up = std::get<OtherPanePlan::Upload>(upload.value);
    // Port 2222 is spelled out in the label; the download below uses 22, the standard port of
    // SFTP, and its label leaves it out.
    EXPECT_EQ(up.label, "Send to sftp://example:2222");
    EXPECT_EQ(up.remote_folder.str(), "/home/ann/www");
    EXPECT_EQ(test::texts_of(up.sources), (std::vector<PathString>{"/src/a"}));

    Tab remote = tab_of(Kind::Remote, "REMOTE/sftp/example_2222", 2);
    remote.selection.insert("REMOTE/sftp/example_2222/gone.txt");  // no longer listed: no item
    remote.selection.insert("REMOTE/sftp/example_2222/f.txt");
    // Changes the label alone: the tab's path still says example_2222, and its items must be found
    // under it all the same.
    std::get<RemoteLocation>(remote.location).params.port = 22;
    {
        ScopedLanguage french(false);
        const OtherPanePlan download = plan_copy_move_to_other_pane(remote, tab_of(Kind::Local, "/dst"), false);
        const auto& down = std::get<OtherPanePlan::Download>(download.value);
        EXPECT_EQ(down.label, "Recevoir depuis sftp://example");
        // Two paths are selected but one is listed, so one item remains. Fatal, as the item is
        // read next.
        ASSERT_EQ(down.items.size(), 1u);
        EXPECT_EQ(down.items[0].remote_path.str(), "/home/ann/f.txt");
        // Size 12 is the one in the tab's listing, carried along with the item.
        EXPECT_EQ(down.items[0].size, 12u);
        EXPECT_EQ(down.destination.str(), "/dst");
    }

    // The folder photos with photos/a.jpg and photos/trip/b.jpg: three pairs in index order.
    Tab archive_tab;
    archive_tab.path = "ARCHIVE/7";
    archive_tab.entries = {make_parent_entry("/data"), entry("ARCHIVE/7", "photos", true), entry("ARCHIVE/7", "z.txt")};
    // The cursor is on photos and nothing is selected, so the folder is the one thing to extract.
    archive_tab.cursor = 1;
    // The index mixes in z.txt, which is not selected, and photosx/c.jpg, which begins with the
    // same letters as photos but is not inside it. A comparison without the slash would take it
    // along.
    archive_tab.location = ArchiveIndex{test::lp("/data/pack.zip"),
                                        "ARCHIVE/7",
                                        {{"photos/", 0, {}, true},
                                         {"z.txt", 1, {}, false},
                                         {"photos/a.jpg", 5, {}, false},
                                         {"photosx/c.jpg", 5, {}, false},
                                         {"photos/trip/b.jpg", 5, {}, false}}};
    TempDir out;
    const OtherPanePlan extract = plan_copy_move_to_other_pane(archive_tab, tab_of(Kind::Local, out.str()), false);
    const auto& ex = std::get<OtherPanePlan::Extract>(extract.value);
    EXPECT_EQ(ex.label, "Extract to " + out.str());
    EXPECT_EQ(ex.destination.str(), out.str());
    // What the copy-out then writes for the tab's selection: the folder, then its entries in index order.
    std::vector<SelectedArchiveItem> selected;
    // Takes the same route from cursor or selection to inner paths, so the items checked below
    // belong to the request planned above.
    for (ArchiveSelectionEntry& e : selected_archive_entries(archive_tab.entries, selected_or_cursor_paths(archive_tab), "ARCHIVE/7")) {
        selected.push_back({e.inner_path.str(), e.name, e.is_dir});
    }
    const std::vector<ExtractItem> items = copy_out_items(*archive_of(archive_tab), selected);
    // Three of the five index entries: the folder itself, its file and the one in the subfolder.
    ASSERT_EQ(items.size(), 3u);
    // Stored as "photos/" in the index, but the item carries the name without the closing slash.
    EXPECT_EQ(items[0].inner_name, "photos");
    EXPECT_EQ(items[0].relative, "photos");
    EXPECT_TRUE(items[0].is_dir);
    EXPECT_EQ(items[1].inner_name, "photos/a.jpg");
    EXPECT_EQ(items[1].relative, "photos/a.jpg");
    EXPECT_EQ(items[2].inner_name, "photos/trip/b.jpg");
    // The relative path keeps the folder photos, so extraction recreates the tree instead of
    // flattening it.
    EXPECT_EQ(items[2].relative, "photos/trip/b.jpg");
    EXPECT_FALSE(items[2].is_dir);
    EXPECT_EQ(ex.archive.str(), "/data/pack.zip");
    EXPECT_FALSE(ex.disk_keys.empty());
    // The keys depend on the disks of the machine, so the test checks that there are some and that
    // they are sorted, not their text.
    EXPECT_TRUE(std::is_sorted(ex.disk_keys.begin(), ex.disk_keys.end()));
}

// Lays out a/b/c and a/f.txt next to a folder `other` that holds a link to a/b, so one folder can
// be reached by two different paths.
class IntoItself : public ::testing::Test {
protected:
    IntoItself() {
        fs::create_directories(dir_ / "a/b/c");
        fs::create_directories(dir_ / "other");
        write_file(dir_ / "a/f.txt", "f");
        fs::create_directory_symlink(dir_ / "a/b", dir_ / "other/link_to_b");
    }
    PathString p(const std::string& relative) const { return (dir_ / relative).string(); }
    TempDir dir_;
};

// Three rules are at work: a folder may not go into itself or below, an item may not be moved onto
// itself, and a folder may not be copied onto itself either. Paths are compared by what they lead
// to, not by their text.
TEST_F(IntoItself, FoldersIntoThemselvesAndItemsOntoThemselvesAreRefused) {
    ScopedLanguage english(true);
    struct Case {
        std::vector<std::string> sources;
        std::string destination;
        const char* refused;  // the start of the text, or null
        bool is_move = false;
    };
    const char* into = "A folder cannot be copied or moved into itself";
    const char* same = "The source and the target are the same item";
    // Moving a/f.txt into a would land on a/f.txt itself and is refused, while copying it there is
    // let through. For a/b into "a//" the target is again a/b, a folder, so even the copy is
    // refused. The name a/bc_missing starts with the text a/b without being inside it. In lists
    // with several sources the offending one stands last, which the check of the text below relies
    // on.
    const Case cases[] = {
        {{"a"}, "a", into},
        {{"a"}, "a/b/c", into},
        {{"a/b"}, "other/link_to_b", into},  // the same folder by a link
        {{"a/f.txt"}, "a", same, true},
        {{"a/b"}, "a//", same},
        {{"other", "a/f.txt"}, "a", same, true},  // any one item refuses
        {{"a/f.txt"}, "a/b", nullptr},
        {{"a/b/c"}, "other", nullptr},
        {{"a/b"}, "a/bc_missing", nullptr},  // left to the worker
        {{"missing"}, "missing", nullptr},
        // A copy follows a link given as a source; a move takes the link itself.
        {{"other/link_to_b"}, "a/b/c", into},
        {{"other/link_to_b"}, "a/b/c", nullptr, true},
        // A file copied into its own folder is asked about by the worker (Rename makes the copy).
        {{"a/f.txt"}, "a", nullptr},
        {{"other", "a/f.txt"}, "a", nullptr},
    };
    for (const Case& c : cases) {
        std::vector<PathString> sources;
        for (const std::string& s : c.sources) sources.push_back(p(s));
        const std::optional<std::string> refusal = copy_move_into_itself(test::local_paths(sources), test::local(p(c.destination)), c.is_move);
        const std::string label = c.sources[0] + " -> " + c.destination + (c.is_move ? " (move)" : " (copy)");
        // For accepted cases the label also prints the unexpected refusal, if there is one.
        if (c.refused == nullptr) {
            EXPECT_FALSE(refusal) << label << ": " << refusal.value_or("");
        } else {
            // Fatal, because the text is read through the optional in the next lines.
            ASSERT_TRUE(refusal) << label;
            // A search backwards from position 0 can match just at the start, so this tests for a
            // prefix.
            EXPECT_EQ(refusal->rfind(c.refused, 0), 0u) << *refusal;
            // The message has to name the offending item. Just the part below the temporary folder
            // is looked for, for example "/a/f.txt".
            EXPECT_NE(refusal->find(sources.back().substr(dir_.str().size())), std::string::npos) << *refusal;
        }
    }
    ScopedLanguage french(false);
    EXPECT_EQ(copy_move_into_itself({test::local(p("a"))}, test::local(p("a/b")), false)->rfind("Un dossier ne peut pas etre copie", 0), 0u);
}

// Runs the operation's worker to its end; the Progress texts it sent.
std::vector<PathString> run_to_end(Operation& op) {
    std::vector<PathString> texts;
    for (;;) {
        // The ten seconds are for each event, not for the whole run, so a slow worker that keeps
        // reporting is not cut off.
        std::optional<OpEvent> event = op.handle->events.recv_timeout(std::chrono::seconds(10));
        if (!event) {
            // A fatal assertion needs a function returning void, so the failure is recorded and
            // the texts so far are returned.
            ADD_FAILURE() << "no end";
            return texts;
        }
        if (const auto* progress = event->get_if<OpEvent::Progress>()) texts.push_back(progress->current);
        // Finished and Canceled are the two events that end the wait. Others are passed over, and
        // a question would go unanswered until the timeout, so this suits operations without
        // conflicts.
        if (event->get_if<OpEvent::Finished>() || event->get_if<OpEvent::Canceled>()) return texts;
    }
}

// Recognizes the verifying pass by the start of its progress text, in either language.
bool verified(const std::vector<PathString>& progress) {
    return std::any_of(progress.begin(), progress.end(),
                       [](const PathString& t) { return t.rfind("Verifying: ", 0) == 0 || t.rfind("Verification : ", 0) == 0; });
}

// What a request fixes when it is queued, namely label, disk keys, record and verification, is
// checked first. Then both operations are run in turn, which shows that two requests on the same
// disk do not overlap.
TEST(QueueCopyMove, LabelKeysJournalRecordAndVerifyTakenAtTheRequest) {
    ScopedLanguage english(true);
    TempDir dir;
    fs::create_directories(dir / "b");
    write_file(dir / "x.txt", "x");
    write_file(dir / "y.txt", "y");
    TaskService tasks;
    OperationQueue queue;
    // A copy queued with the setting on verifies; a move never does, even with it on.
    queue_copy_move(queue, tasks, false, {test::local((dir / "x.txt").string())}, test::local((dir / "b").string()), true);
    queue_copy_move(queue, tasks, true, {test::local((dir / "y.txt").string())}, test::local((dir / "b").string()), true);
    ASSERT_EQ(queue.operations.size(), 2u);
    Operation& copy = queue.operations[0];
    EXPECT_EQ(copy.kind, OperationKind::Copy);
    EXPECT_EQ(copy.label, "Copy to " + (dir / "b").string());
    EXPECT_EQ(copy.disk_keys, (std::vector<std::string>{*volume_key((dir / "b").string())}));  // one disk, once
    // The record is there from the start, before the operation has run, and holds the paths as
    // they were requested.
    const auto& record = std::get<JournalRecord::Copy>(copy.journal_record->value);
    EXPECT_EQ(record.sources, (std::vector<PathString>{(dir / "x.txt").string()}));
    EXPECT_EQ(record.destination, (dir / "b").string());
    Operation& move = queue.operations[1];
    EXPECT_EQ(move.kind, OperationKind::Move);
    EXPECT_TRUE(std::holds_alternative<JournalRecord::Move>(move.journal_record->value));

    // The copy runs first; the move waits for the disk and starts once the copy is taken in.
    ASSERT_TRUE(copy.handle);
    EXPECT_TRUE(verified(run_to_end(copy)));
    // run_to_end has taken the events itself, so no frame marks the copy as finished. The test
    // does it by hand; otherwise the copy would still hold the disk and the move would not start.
    copy.finished = true;
    schedule_operations(queue.operations);
    // The handle appears when a worker is started, so this shows that the scheduler has let the
    // move go. Fatal, since run_to_end reads from it.
    ASSERT_TRUE(move.handle);
    EXPECT_FALSE(verified(run_to_end(move)));
    // Both sides are checked: the file has arrived in b and is gone from its old place.
    EXPECT_TRUE(fs::exists(dir / "b/y.txt"));
    EXPECT_FALSE(fs::exists(dir / "y.txt"));

    ScopedLanguage french(false);
    EXPECT_EQ(copy_move_label(true, "/c/b"), "Deplacer vers /c/b");
    EXPECT_EQ(copy_move_label(false, "/c/b"), "Copier vers /c/b");
}

}  // namespace
}  // namespace quennel
