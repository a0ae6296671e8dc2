// The Batch rename dialog in the App: Ctrl+M and its refusals, the preview recomputed in the frame
// of a change, the numbering fields, conflicts that keep Apply disabled, and Apply through the
// confirmed dialog with its journal entry and undo, the failure message, and the question at
// start-up about a batch a run did not finish.
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <grp.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <map>
#include <tuple>

#include "app/app.h"
#include "app/app_fixture.h"
#include "app/batch_rename_requests.h"
#include "app/palette.h"
#include "fs/fs_texts.h"
#include "fs/local_file_system.h"
#include "pane/listing.h"
#include "pane/pane_fixture.h"
#include "pane/selection.h"
#include "tools/batch_rename_apply.h"
#include "tools/tools_texts.h"

namespace quennel::test {
namespace {

namespace fs = std::filesystem;

const std::string dialog = "Batch rename";

PathString plan_location() { return *batch_rename_plans_folder(); }

class BatchRenameDialog : public AppFixture {
protected:
    App& start_in(const std::vector<std::string>& files) {
        for (const std::string& name : files) write_file(fs::path(home_) / "work" / name, name);
        AppConfig config = base_config();
        config.left_path = (fs::path(home_) / "work").string();
        set_ui_language_flag(1);  // the fixture puts the earlier language back
        return start(config, std::nullopt, 2);
    }
    Tab& left() { return active_tab(app().left_pane); }
    std::string at(const std::string& name) const { return (fs::path(home_) / "work" / name).string(); }
    void select(std::initializer_list<const char*> names) {
        for (const char* name : names) left().selection.insert(at(name));
    }
    BatchRenameState& state() { return std::get<ModalDialog::BatchRename>(app().modal->value).state; }
    bool has_dialog() { return app().modal && app().modal->is<ModalDialog::BatchRename>(); }
    // A click on the title row's text: no field has the keys (a field being edited keeps its own
    // text over the state's).
    void leave_the_fields() {
        ImGuiWindow* window = dialog_window("Batch rename");
        ASSERT_NE(window, nullptr);
        click(ImVec2(window->Pos.x + window->Size.x * 0.5f, window->Pos.y + ImGui::GetStyle().WindowPadding.y + 6.0f));
        ASSERT_FALSE(ImGui::GetIO().WantTextInput);
    }
    void answer_unfinished_batch_at_start_up(bool finish);
    void position_is_not_cut(float scale);
    bool question_comes();
    std::size_t items_asked_about();
    void rename_three_to_upper_case();
    // The plan files of the data folder.
    std::set<PathString> plan_files() const {
        std::set<PathString> out;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(plan_location(), ec)) out.insert(e.path().string());
        return out;
    }
    // The start's search for unfinished batches is over.
    bool search_done() {
        return frames_until([&] { return !app().unfinished_batch_renames.search; });
    }
    std::set<std::string> names() const {
        std::set<std::string> out;
        for (const auto& e : fs::directory_iterator(fs::path(home_) / "work")) out.insert(e.path().filename().string());
        return out;
    }
};

TEST_F(BatchRenameDialog, CtrlMOpensItForTheSelectionOrNothing) {
    App& a = start_in({"a.txt", "b.txt", "c.txt"});
    // Nothing selected, the cursor on "..": nothing at all.
    left().cursor = 0;
    ASSERT_TRUE(left().entries[0].is_parent);
    press(ImGuiMod_Ctrl | ImGuiKey_M);
    EXPECT_FALSE(a.modal);
    // The selection, in listing order, with its preview.
    select({"c.txt", "a.txt"});
    press(ImGuiMod_Ctrl | ImGuiKey_M);
    ASSERT_TRUE(has_dialog());
    EXPECT_EQ(state().items, (std::vector<PathString>{at("a.txt"), at("c.txt")}));
    ASSERT_EQ(state().preview.size(), 2u);
    EXPECT_EQ(state().preview[0].new_name, "a.txt");
    EXPECT_FALSE(state().preview[0].conflict);
    frames();
    ImGuiWindow* window = dialog_window(dialog);
    ASSERT_NE(window, nullptr);
    EXPECT_FALSE(window->Flags & ImGuiWindowFlags_NoResize);
    EXPECT_GE(window->SizeFull.x, 640.0f);
    EXPECT_FLOAT_EQ(window->SizeFull.y, 540.0f);
    EXPECT_GE(window->ContentSize.x, 600.0f);
    // Wide enough for its longest row of rules: the numbering row on one line.
    const std::optional<RecordedItem> numbering_start = find_item(in_dialog(dialog, "##start"));
    const std::optional<RecordedItem> numbering_position = find_item(in_dialog(dialog, "Position"));
    ASSERT_TRUE(numbering_start && numbering_position);
    EXPECT_FLOAT_EQ(numbering_start->min.y, numbering_position->min.y);
    // Cancel closes it and touches nothing; the palette's row opens it too.
    const std::set<std::string> before = names();
    ASSERT_TRUE(click_item(in_dialog(dialog, "Cancel")));
    EXPECT_FALSE(a.modal);
    EXPECT_EQ(names(), before);
    carry_out_palette_action(a, PaletteAction{PaletteAction::Command::BatchRename});
    EXPECT_TRUE(has_dialog());
}

TEST_F(BatchRenameDialog, RefusedInArchiveAndRemoteTabs) {
    App& a = start_in({"a.txt"});
    Tab archive_tab = new_tab(home_, false);
    ArchiveIndex index{*LocalPath::from_text(home_ + "/pack.zip"), next_archive_virtual_root(), {ArchiveEntry{"x.txt", 5, std::nullopt, false}}};
    enter_archive(archive_tab, std::move(index), false);
    a.left_pane.tabs.push_back(std::move(archive_tab));
    a.left_pane.active = 1;
    left().cursor = 0;
    open_batch_rename(a);
    ASSERT_TRUE(a.modal && a.modal->is<ModalDialog::Message>());
    EXPECT_EQ(std::get<ModalDialog::Message>(a.modal->value).title, "Action not allowed");
    EXPECT_EQ(std::get<ModalDialog::Message>(a.modal->value).text, fs_texts::archive_read_only.en);

    a.modal.reset();
    auto fake = std::make_unique<FakeRemote>();
    fake->folders["/home/ann"] = {RemoteEntry{"file.txt", 10, std::nullopt, false}};
    a.left_pane.tabs.push_back(new_remote_tab(remote_location(std::move(fake)), false));
    a.left_pane.active = 2;
    left().cursor = 0;
    open_batch_rename(a);
    ASSERT_TRUE(a.modal && a.modal->is<ModalDialog::Message>());
    EXPECT_EQ(std::get<ModalDialog::Message>(a.modal->value).text, tools_texts::batch_rename_local_only.en);
}

TEST_F(BatchRenameDialog, AChangeRecomputesThePreviewInItsFrame) {
    start_in({"a.txt", "b.txt"});
    select({"a.txt", "b.txt"});
    press(ImGuiMod_Ctrl | ImGuiKey_M);
    frames();
    ASSERT_TRUE(click_item(in_dialog(dialog, "##find")));
    ui_.type_text("a");
    frames();
    EXPECT_EQ(state().find, "a");
    EXPECT_EQ(state().preview[0].new_name, ".txt");
    // Numbering: the number fields are greyed until it is on; Digits stays within 1 to 8.
    ASSERT_TRUE(click_item(in_dialog(dialog, "Numbering")));
    EXPECT_TRUE(state().numbering);
    EXPECT_EQ(state().preview[1].new_name, "b02.txt");
    for (const auto& [typed, kept] : {std::pair<const char*, std::uint64_t>{"20", 8}, {"0", 1}, {"3", 3}}) {
        const std::optional<RecordedItem> digits = find_item(in_dialog(dialog, "##digits"));
        ASSERT_TRUE(digits);
        ui_.set_mods(ImGuiMod_Ctrl);
        ASSERT_TRUE(click_item(in_dialog(dialog, "##digits")));
        ui_.set_mods(0);
        ui_.key_down(ImGuiKey_A);  // select the field's text, then replace it
        ui_.set_mods(ImGuiMod_Ctrl);
        frames();
        ui_.key_up(ImGuiKey_A);
        ui_.set_mods(0);
        ui_.type_text(typed);
        frames();
        ui_.press(ImGuiKey_Enter, *callbacks_);
        frames();
        EXPECT_EQ(state().digits, kept) << typed;
    }
    EXPECT_EQ(state().preview[1].new_name, "b002.txt");
    // The position list.
    ASSERT_TRUE(click_item(in_dialog(dialog, "Position")));
    frames();
    ImGuiWindow* popup = nullptr;
    for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows) {
        if (w->Active && (w->Flags & ImGuiWindowFlags_Popup)) popup = w;
    }
    ASSERT_NE(popup, nullptr);
    ASSERT_TRUE(click_item(in_window(popup->Name, "Before the name")));
    EXPECT_EQ(state().position, NumberPosition::Before);
    EXPECT_EQ(state().preview[1].new_name, "002b.txt");
    // Case: the chips.
    ASSERT_TRUE(click_item(in_dialog(dialog, "UPPERCASE")));
    EXPECT_EQ(state().case_mode, CaseMode::Upper);
    EXPECT_EQ(state().preview[1].new_name, "002B.txt");
}

TEST_F(BatchRenameDialog, ConflictsKeepApplyDisabled) {
    start_in({"a.txt", "b.txt", "c.txt"});
    select({"a.txt", "b.txt"});
    press(ImGuiMod_Ctrl | ImGuiKey_M);
    leave_the_fields();
    state().find = "a";
    state().replace = "c";  // c.txt exists
    compute_batch_rename(state());
    frames();
    ASSERT_TRUE(state().preview[0].conflict);
    ASSERT_TRUE(click_item(in_dialog(dialog, "Apply")));
    EXPECT_TRUE(has_dialog());  // nothing happened
    EXPECT_TRUE(fs::exists(at("a.txt")));
    // Two items given one name: both rows in conflict.
    state().find = ".";
    state().replace = "x";
    state().use_regex = true;
    compute_batch_rename(state());
    EXPECT_TRUE(state().preview[0].conflict);
    EXPECT_TRUE(state().preview[1].conflict);
}

TEST_F(BatchRenameDialog, ApplyRenamesJournalsAndUndoes) {
    App& a = start_in({"a.txt", "b.txt"});
    select({"a.txt", "b.txt"});
    // The default rules change nothing: the pane is reloaded, no journal entry, no message.
    press(ImGuiMod_Ctrl | ImGuiKey_M);
    frames();
    ASSERT_TRUE(click_item(in_dialog(dialog, "Apply")));
    EXPECT_FALSE(a.modal);
    EXPECT_TRUE(a.journal.empty());

    select({"a.txt", "b.txt"});
    press(ImGuiMod_Ctrl | ImGuiKey_M);
    frames();
    ASSERT_TRUE(click_item(in_dialog(dialog, "UPPERCASE")));
    ASSERT_TRUE(click_item(in_dialog(dialog, "Apply")));
    EXPECT_FALSE(a.modal);
    EXPECT_EQ(names(), (std::set<std::string>{"A.txt", "B.txt"}));
    ASSERT_EQ(a.journal.size(), 1u);
    EXPECT_EQ(a.journal[0].label, "Batch rename \u00B7 2 file(s)");
    EXPECT_EQ(a.journal[0].detail, "a.txt \u2192 A.txt (+1 more)");
    // The tab was reloaded: it lists the new names.
    finish_listings();
    bool listed = false;
    for (const FileEntry& e : left().entries) listed = listed || e.name == "A.txt";
    EXPECT_TRUE(listed);
    frames();
    press(ImGuiMod_Ctrl | ImGuiKey_Z);
    EXPECT_EQ(names(), (std::set<std::string>{"a.txt", "b.txt"}));

    // A failure is told in one message box, the others still done.
    apply_confirmed_dialog(a, DialogOutcome(DialogOutcome::BatchRename{{{at("a.txt"), "c.txt"}, {at("gone.txt"), "d.txt"}}, Side::Left}));
    ASSERT_TRUE(a.modal && a.modal->is<ModalDialog::Message>());
    const auto& box = std::get<ModalDialog::Message>(a.modal->value);
    EXPECT_EQ(box.title, "Batch rename: errors occurred");
    EXPECT_EQ(box.text.rfind(at("gone.txt") + " : ", 0), 0u) << box.text;
    EXPECT_NE(box.text.find("The other renames were done: Ctrl+Z puts them back."), std::string::npos) << box.text;
    EXPECT_EQ(names(), (std::set<std::string>{"c.txt", "b.txt"}));

    // A name taken by another item: the message names that target.
    a.modal.reset();
    apply_confirmed_dialog(a, DialogOutcome(DialogOutcome::BatchRename{{{at("c.txt"), "b.txt"}}, Side::Left}));
    ASSERT_TRUE(a.modal && a.modal->is<ModalDialog::Message>());
    const std::string blocked = std::get<ModalDialog::Message>(a.modal->value).text;
    EXPECT_EQ(blocked, at("c.txt") + " : cannot take the name " + at("b.txt") + ": " + os_error_text(EEXIST)) << blocked;
    EXPECT_EQ(names(), (std::set<std::string>{"c.txt", "b.txt"}));
}

// A batch cut short: items under temporary names, its plan in the data folder. The next start asks,
// and each answer puts every name in place.
void BatchRenameDialog::answer_unfinished_batch_at_start_up(bool finish) {
    {
        const fs::path work = fs::path(home_) / "work";
        write_file(work / "one", "one");
        write_file(work / "two", "two");
        // "one" → "uno" done, "two" → "dos" at its temporary name.
        BatchRenamePlan plan;
        for (const auto& [old_name, new_name, temporary] :
             {std::tuple{"one", "uno", ".quennel_tmp_0"}, std::tuple{"two", "dos", ".quennel_tmp_1"}}) {
            struct stat st {};
            ASSERT_EQ(::stat((work / old_name).c_str(), &st), 0);
            plan.items.push_back(BatchRenamePlanItem{work.string(), old_name, temporary, new_name, st.st_dev, st.st_ino});
        }
        fs::rename(work / "one", work / "uno");
        fs::rename(work / "two", work / ".quennel_tmp_1");
        // The single plan file of earlier versions.
        ASSERT_TRUE(earlier_batch_rename_plan_file());
        ASSERT_TRUE(write_batch_rename_plan(*earlier_batch_rename_plan_file(), plan));

        App& a = start_in({});
        ASSERT_TRUE(question_comes());
        const std::string title = "Unfinished batch rename";
        ASSERT_TRUE(click_item(in_dialog(title, finish ? "finish the renames" : "put the old names back")));
        EXPECT_FALSE(a.modal);
        EXPECT_EQ(names(), finish ? (std::set<std::string>{"dos", "uno"}) : (std::set<std::string>{"one", "two"}));
        EXPECT_EQ(read_file(work / (finish ? "dos" : "two")), "two");
        EXPECT_FALSE(fs::exists(*earlier_batch_rename_plan_file()));
        EXPECT_TRUE(plan_files().empty());
    }
}

// The numbering row's last control, the position combo and its caption, whole inside the dialog at
// its default size in both languages.
void BatchRenameDialog::position_is_not_cut(float scale) {
    write_file(fs::path(home_) / "work" / "a.txt", "a");
    AppConfig config = base_config();
    config.left_path = (fs::path(home_) / "work").string();
    config.scale = scale;
    start(config, std::nullopt, 2);
    for (const bool english : {true, false}) {
        SCOPED_TRACE(english ? "English" : "French");
        set_ui_language_flag(english ? 1 : 0);
        select({"a.txt"});
        press(ImGuiMod_Ctrl | ImGuiKey_M);
        ASSERT_TRUE(has_dialog());
        frames(2);
        const std::string title = english ? "Batch rename" : "Renommage par lot";
        const std::optional<RecordedItem> window = ui_.find_window(title + "##modal_dialog");
        ASSERT_TRUE(window);
        for (const char* id : {"Position", "##digits", "##step", "##start"}) {
            const std::optional<RecordedItem> item = find_item(in_dialog(title, id));
            ASSERT_TRUE(item) << id;
            EXPECT_LE(item->max.x, item->clip_max.x + 0.5f) << id;
            EXPECT_LE(item->max.x, window->max.x) << id;
            EXPECT_GE(item->min.x, window->min.x) << id;
        }
        app().modal.reset();
        frames(1);
    }
}

TEST_F(BatchRenameDialog, PositionIsWholeAtTheDefaultSize) { position_is_not_cut(1.0f); }
TEST_F(BatchRenameDialog, PositionIsWholeAtTheDefaultSizeAt200Percent) { position_is_not_cut(2.0f); }

// n files "f<i>" of `folder` to be renamed "g<i>".
std::vector<std::pair<LocalPath, std::string>> numbered_renames(const fs::path& folder, int n) {
    std::vector<std::pair<LocalPath, std::string>> renames;
    for (int i = 0; i < n; ++i) {
        write_file(folder / ("f" + std::to_string(i)), "f" + std::to_string(i));
        renames.emplace_back(*LocalPath::from_text((folder / ("f" + std::to_string(i))).string()), "g" + std::to_string(i));
    }
    return renames;
}

// Another run of the program: a process that applies the batch and stops at its rename `hold_at`
// until let go (or killed).
class OtherRun {
public:
    OtherRun(const std::vector<std::pair<LocalPath, std::string>>& renames, int hold_at) {
        if (::pipe(ready_) != 0 || ::pipe(gate_) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            int count = 0;
            const BatchRenameCall held = [&](const LocalPath& from, const LocalPath& to) -> Status {
                if (++count == hold_at) {
                    char c = 0;
                    if (::write(ready_[1], "x", 1) != 1 || ::read(gate_[0], &c, 1) < 0) ::_exit(3);
                }
                return local_file_system().rename(from, to);
            };
            apply_batch_renames(renames, plan_location(), held);
            ::_exit(0);
        }
        char c = 0;
        if (pid_ < 0 || ::read(ready_[0], &c, 1) != 1) pid_ = -1;
    }
    ~OtherRun() { kill(); }
    OtherRun(const OtherRun&) = delete;
    OtherRun& operator=(const OtherRun&) = delete;
    bool ok() const { return pid_ > 0; }
    void kill() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
        for (int fd : {ready_[0], ready_[1], gate_[0], gate_[1]}) ::close(fd);
    }

private:
    pid_t pid_ = -1;
    int ready_[2] = {-1, -1};
    int gate_[2] = {-1, -1};
};

bool BatchRenameDialog::question_comes() {
    return frames_until([&] { return app().modal && app().modal->is<ModalDialog::UnfinishedBatchRename>(); });
}

std::size_t BatchRenameDialog::items_asked_about() { return std::get<ModalDialog::UnfinishedBatchRename>(app().modal->value).plan.items.size(); }

// Three files batch-renamed through the dialog.
void BatchRenameDialog::rename_three_to_upper_case() {
    select({"a.txt", "b.txt", "c.txt"});
    press(ImGuiMod_Ctrl | ImGuiKey_M);
    frames();
    ASSERT_TRUE(click_item(in_dialog(dialog, "UPPERCASE")));
    ASSERT_TRUE(click_item(in_dialog(dialog, "Apply")));
    EXPECT_FALSE(app().modal);
    EXPECT_EQ(names(), (std::set<std::string>{"A.txt", "B.txt", "C.txt", "big"}));
}

// A batch killed with its 40 items under temporary names; the question closed with its × (no
// answer); another batch of three files done; at the next start, the question comes again about
// the 40 items, and finishing them gives every name.
TEST_F(BatchRenameDialog, ABatchAfterAnUnfinishedOneLeavesItsPlanAndQuestion) {
    const fs::path big = fs::path(home_) / "work" / "big";
    const std::vector<std::pair<LocalPath, std::string>> renames = numbered_renames(big, 40);
    {
        OtherRun killed(renames, 41);
        ASSERT_TRUE(killed.ok());
    }
    App& a = start_in({"a.txt", "b.txt", "c.txt"});
    ASSERT_TRUE(question_comes());
    EXPECT_EQ(items_asked_about(), 40u);
    ASSERT_TRUE(click_item(in_dialog("Unfinished batch rename", "##dialog_close")));
    EXPECT_FALSE(a.modal);
    rename_three_to_upper_case();

    start_in({});
    ASSERT_TRUE(question_comes());
    EXPECT_EQ(items_asked_about(), 40u);
    ASSERT_TRUE(click_item(in_dialog("Unfinished batch rename", "finish the renames")));
    std::set<std::string> expected, now;
    for (int i = 0; i < 40; ++i) expected.insert("g" + std::to_string(i));
    for (const auto& e : fs::directory_iterator(big)) now.insert(e.path().filename().string());
    EXPECT_EQ(now, expected);
}

// Two instances on one data folder: B does not offer the batch that A has under way, and B's own
// batch leaves A's plan; once A is killed, B's next start offers it.
TEST_F(BatchRenameDialog, AnotherInstancesBatchUnderWayIsLeftToIt) {
    const fs::path big = fs::path(home_) / "work" / "big";
    const std::vector<std::pair<LocalPath, std::string>> renames = numbered_renames(big, 40);
    OtherRun instance_a(renames, 11);
    ASSERT_TRUE(instance_a.ok());
    const std::set<PathString> plans_of_a = plan_files();
    ASSERT_EQ(plans_of_a.size(), 1u);

    App& b = start_in({"a.txt", "b.txt", "c.txt"});
    ASSERT_TRUE(search_done());
    EXPECT_FALSE(b.modal);
    rename_three_to_upper_case();
    EXPECT_EQ(plan_files(), plans_of_a);

    instance_a.kill();
    start_in({});
    ASSERT_TRUE(question_comes());
    EXPECT_EQ(items_asked_about(), 40u);
}

// Two unfinished batches: asked about one after the other. The second one's folder is away when it
// is answered: the answer says so and keeps its plan, and the next start asks again.
TEST_F(BatchRenameDialog, UnfinishedBatchesAreAskedAboutInTurn) {
    const fs::path first = fs::path(home_) / "work" / "first";
    const fs::path second = fs::path(home_) / "work" / "second";
    for (const fs::path& folder : {first, second}) {
        OtherRun killed(numbered_renames(folder, 4), 6);  // one item under its new name, three temporary
        ASSERT_TRUE(killed.ok());
    }
    const auto names_in = [](const fs::path& folder) {
        std::set<std::string> out;
        for (const auto& e : fs::directory_iterator(folder)) out.insert(e.path().filename().string());
        return out;
    };
    const std::string title = "Unfinished batch rename";
    App& a = start_in({});
    std::set<PathString> asked;
    for (int question = 0; question < 2; ++question) {
        ASSERT_TRUE(question_comes());
        const auto& dialog_state = std::get<ModalDialog::UnfinishedBatchRename>(a.modal->value);
        const PathString folder = dialog_state.plan.items.front().folder;
        asked.insert(folder);
        if (folder == second.string()) fs::rename(second, fs::path(home_) / "away");
        ASSERT_TRUE(click_item(in_dialog(title, "finish the renames")));
        if (folder == first.string()) {
            EXPECT_EQ(names_in(first), (std::set<std::string>{"g0", "g1", "g2", "g3"}));
            continue;
        }
        ASSERT_TRUE(a.modal && a.modal->is<ModalDialog::Message>());
        const std::string& text = std::get<ModalDialog::Message>(a.modal->value).text;
        EXPECT_EQ(text.rfind(second.string() + " : folder not there", 0), 0u) << text;
        EXPECT_NE(text.find("The batch's plan is kept: the question comes again at the next start."), std::string::npos) << text;
        a.modal.reset();
    }
    EXPECT_EQ(asked, (std::set<PathString>{first.string(), second.string()}));
    frames(3);
    EXPECT_FALSE(a.modal);

    fs::rename(fs::path(home_) / "away", second);
    start_in({});
    ASSERT_TRUE(question_comes());
    EXPECT_EQ(std::get<ModalDialog::UnfinishedBatchRename>(app().modal->value).plan.items.front().folder, second.string());
    ASSERT_TRUE(click_item(in_dialog(title, "put the old names back")));
    EXPECT_FALSE(app().modal);
    EXPECT_EQ(names_in(second), (std::set<std::string>{"f0", "f1", "f2", "f3"}));
    EXPECT_TRUE(plan_files().empty());
}

// A plan of another machine, or of another PID namespace of this one: its run cannot be judged from
// here, so it is told and left as it is, never offered.
TEST_F(BatchRenameDialog, APlanOfAnotherSystemIsToldAndLeft) {
    const fs::path work = fs::path(home_) / "work";
    write_file(work / ".quennel_tmp_0", "one");
    RunOwner other_machine = this_run();
    other_machine.machine = "0123456789abcdef0123456789abcdef";
    RunOwner other_namespace = this_run();
    other_namespace.pid_namespace += 1;
    for (const RunOwner& owner : {other_machine, other_namespace}) {
        SCOPED_TRACE(owner.machine == this_run().machine ? "another PID namespace" : "another machine");
        const BatchRenamePlan plan{{BatchRenamePlanItem{work.string(), "one", ".quennel_tmp_0", "uno", 0, 0}}, owner};
        const Result<PathString> file = write_first_batch_rename_plan(plan_location(), plan);
        ASSERT_TRUE(file);
        const std::string before = read_file(file.value());
        App& a = start_in({});
        ASSERT_TRUE(frames_until([&] { return a.modal && a.modal->is<ModalDialog::Message>(); }));
        const auto& box = std::get<ModalDialog::Message>(a.modal->value);
        EXPECT_EQ(box.title, "Batch rename of another system");
        EXPECT_NE(box.text.find(file.value()), std::string::npos) << box.text;
        a.modal.reset();
        frames(3);
        EXPECT_FALSE(a.modal);
        EXPECT_EQ(read_file(file.value()), before);
        EXPECT_EQ(read_file(work / ".quennel_tmp_0"), "one");
        fs::remove(file.value());
    }
}

// A FIFO, a link to /dev/zero or a sparse 4 GiB file where a plan is looked for (the file of earlier
// versions, and one in the folder of plans): the start neither waits on it nor reads it, and the
// plan beside it is still offered.
TEST_F(BatchRenameDialog, APlanThatIsNoPlanHoldsNothingUp) {
    struct Case {
        const char* what;
        std::function<void(const PathString&)> make;
    };
    const Case cases[] = {
        {"a FIFO", [](const PathString& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); }},
        {"a link to /dev/zero", [](const PathString& at) { fs::create_symlink("/dev/zero", at); }},
        {"a sparse 4 GiB file",
         [](const PathString& at) {
             write_file(at, "quennel batch rename plan 3\n");
             fs::resize_file(at, std::uint64_t{4} << 30);
         }},
    };
    const fs::path big = fs::path(home_) / "work" / "big";
    const std::vector<std::pair<LocalPath, std::string>> renames = numbered_renames(big, 5);
    {
        OtherRun killed(renames, 6);
        ASSERT_TRUE(killed.ok());
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<PathString> places = {*earlier_batch_rename_plan_file(), plan_location() + "/plan-1-2-0123456789abcdef-0"};
        for (const PathString& at : places) c.make(at);
        App& a = start_in({});
        ASSERT_TRUE(question_comes());
        EXPECT_EQ(items_asked_about(), 5u);
        ASSERT_TRUE(click_item(in_dialog("Unfinished batch rename", "##dialog_close")));
        EXPECT_FALSE(a.modal);
        for (const PathString& at : places) fs::remove(at);
    }
}

// Plan files that the start does not act on are told once, with their paths, and left as they are.
class BatchRenamePlansNotActedOn : public BatchRenameDialog {
protected:
    // The message the start shows when no question comes.
    std::string told() {
        App& a = app();
        if (!frames_until([&] { return a.modal && a.modal->is<ModalDialog::Message>(); })) return {};
        const auto& box = std::get<ModalDialog::Message>(a.modal->value);
        EXPECT_EQ(box.title, "Unfinished batch rename");
        std::string text = box.text;
        a.modal.reset();
        frames(3);
        EXPECT_FALSE(a.modal) << "told once";
        return text;
    }
};

// A plan cut in half, and one whose old name climbs out of its folder: told, kept byte for byte,
// and nothing renamed.
TEST_F(BatchRenamePlansNotActedOn, ADamagedPlanIsTold) {
    const fs::path big = fs::path(home_) / "work" / "big";
    {
        OtherRun killed(numbered_renames(big, 6), 7);  // every item under its temporary name
        ASSERT_TRUE(killed.ok());
    }
    const std::set<PathString> plans = plan_files();
    ASSERT_EQ(plans.size(), 1u);
    const PathString cut = *plans.begin();
    const std::string whole = read_file(cut);
    std::ofstream(cut, std::ios::binary | std::ios::trunc) << whole.substr(0, whole.size() / 2);
    const PathString climbing = plan_location() + "/plan-1-2-0123456789abcdef-0";
    std::ofstream(climbing, std::ios::binary) << std::string_view("quennel batch rename plan 3\nowner \n") << big.string()
                                              << std::string_view(
                                                     "\0../../escape.txt\0\0g0\0"
                                                     "1\0"
                                                     "2\0end\n",
                                                     30);
    const std::map<PathString, std::string> before = {{cut, read_file(cut)}, {climbing, read_file(climbing)}};
    const std::set<std::string> names_before = [&] {
        std::set<std::string> out;
        for (const auto& e : fs::directory_iterator(big)) out.insert(e.path().filename().string());
        return out;
    }();
    start_in({});
    const std::string text = told();
    for (const auto& [file, content] : before) {
        EXPECT_NE(text.find("A batch rename's record could not be read: " + file), std::string::npos) << text;
        EXPECT_EQ(read_file(file), content);
    }
    std::set<std::string> names_after;
    for (const auto& e : fs::directory_iterator(big)) names_after.insert(e.path().filename().string());
    EXPECT_EQ(names_after, names_before);
}

// A plan that another user wrote into a shared folder that the plans folder links to, naming this
// user's private file, and a plan of this user's that others may change: neither is offered, each is
// told, and the private file keeps its name.
TEST_F(BatchRenamePlansNotActedOn, APlanThatIsNotThisUsersAloneIsNotOffered) {
    const fs::path private_folder = fs::path(home_) / "private";
    fs::create_directories(private_folder);
    fs::permissions(private_folder, fs::perms::owner_all);
    write_file(private_folder / "secret.txt", "secret");
    const BatchRenamePlan planted{{BatchRenamePlanItem{private_folder.string(), "secret.txt", ".quennel_tmp_0", "stolen.txt", 0, 0}}};

    // This user's own plan, left writable by everyone.
    const Result<PathString> writable = write_first_batch_rename_plan(plan_location(), planted);
    ASSERT_TRUE(writable);
    ASSERT_EQ(::chmod(writable.value().c_str(), 0666), 0);
    start_in({});
    EXPECT_NE(told().find("A batch rename's record is not this user's, or others can change it: left as it is: " + writable.value()),
              std::string::npos);
    EXPECT_EQ(read_file(private_folder / "secret.txt"), "secret");
    fs::remove(writable.value());

    if (::geteuid() != 0) GTEST_SKIP() << "the other user's plan needs root";
    char shared_pattern[] = "/tmp/quennel-shared-XXXXXX";
    ASSERT_NE(::mkdtemp(shared_pattern), nullptr);
    const fs::path shared = shared_pattern;
    ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
    fs::remove_all(plan_location());
    fs::create_directory_symlink(shared, plan_location());
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const gid_t group = 4242;
        if (::setgroups(1, &group) != 0 || ::setgid(4242) != 0 || ::setuid(4242) != 0) ::_exit(2);
        ::_exit(write_first_batch_rename_plan(shared.string(), planted) ? 0 : 3);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    std::vector<PathString> files;
    for (const auto& e : fs::directory_iterator(shared)) files.push_back(e.path().string());
    ASSERT_EQ(files.size(), 1u);
    const PathString as_seen = plan_location() + "/" + std::string(path_file_name(files[0]));
    start_in({});
    EXPECT_NE(told().find("A batch rename's record is not this user's, or others can change it: left as it is: " + as_seen), std::string::npos);
    EXPECT_EQ(read_file(private_folder / "secret.txt"), "secret");
    EXPECT_FALSE(fs::exists(private_folder / "stolen.txt"));
    EXPECT_TRUE(fs::exists(files[0]));
    fs::remove_all(shared);
}

// Beside a plan that is offered, the damaged one is told in the question's window, once.
TEST_F(BatchRenamePlansNotActedOn, ADamagedPlanBesideAQuestionIsToldInIt) {
    {
        OtherRun killed(numbered_renames(fs::path(home_) / "work" / "big", 3), 4);
        ASSERT_TRUE(killed.ok());
    }
    const PathString damaged = plan_location() + "/plan-1-2-0123456789abcdef-0";
    write_file(damaged, "quennel batch rename plan 4\nowner \n");
    App& a = start_in({});
    ASSERT_TRUE(question_comes());
    EXPECT_EQ(a.unfinished_batch_renames.notes, std::vector<std::string>{"A batch rename's record could not be read: " + damaged});
    ASSERT_TRUE(click_item(in_dialog("Unfinished batch rename", "##dialog_close")));
    frames(3);
    EXPECT_FALSE(a.modal);
    EXPECT_TRUE(a.unfinished_batch_renames.notes.empty());
    EXPECT_TRUE(fs::exists(damaged));
}

TEST_F(BatchRenameDialog, AnUnfinishedBatchIsFinishedAtStartUp) { answer_unfinished_batch_at_start_up(true); }
TEST_F(BatchRenameDialog, AnUnfinishedBatchIsUndoneAtStartUp) { answer_unfinished_batch_at_start_up(false); }

}  // namespace
}  // namespace quennel::test
