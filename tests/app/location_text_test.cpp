// What the user reads for a path of a remote or archive tab: the path bar's form, never the tab's
// internal key, in the confirmations and in the fields the tools fill in.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/app.h"
#include "app/app_fixture.h"
#include "app/file_requests.h"
#include "app/search_requests.h"
#include "fs/location_text.h"
#include "pane/listing.h"
#include "pane/pane_fixture.h"

namespace quennel::test {
namespace {

namespace fs = std::filesystem;

using LocationText = AppFixture;

// Two tabs of one server with different roots: each dialog names its own folder.
TEST_F(LocationText, TheConfirmationsOfARemoteTabShowItsAddress) {
    App& a = start(base_config(), std::nullopt, 2);
    struct Case {
        const char* root;
        const char* shown;
    };
    const Case cases[] = {
        {"/srv/hostile", "sftp://ann@127.0.0.1:22222/srv/hostile/x.txt"},
        {"/srv/other", "sftp://ann@127.0.0.1:22222/srv/other/x.txt"},
    };
    for (const Case& c : cases) {
        auto fake = std::make_unique<FakeRemote>();
        fake->folders[c.root] = {RemoteEntry{"x.txt", 10, std::nullopt, false}};
        a.left_pane.tabs.push_back(new_remote_tab(remote_location(std::move(fake), c.root, "127.0.0.1", 22222), false));
        a.left_pane.active = a.left_pane.tabs.size() - 1;
        a.active_side = Side::Left;
        Tab& tab = active_tab(a.left_pane);
        finish_listings();
        ASSERT_EQ(tab.entries.size(), 1u) << c.root;
        tab.cursor = 0;

        request_delete(a, false);
        ASSERT_TRUE(a.modal && a.modal->is<ModalDialog::ConfirmDelete>());
        const auto& confirm = std::get<ModalDialog::ConfirmDelete>(a.modal->value);
        EXPECT_EQ(confirm.shown_paths, std::vector<std::string>{c.shown});
        EXPECT_TRUE(confirm.permanent);
        frames();  // drawn with the shown paths
        a.modal.reset();

        request_rename(a);
        ASSERT_TRUE(a.modal && a.modal->is<ModalDialog::Rename>());
        EXPECT_EQ(std::get<ModalDialog::Rename>(a.modal->value).shown_path, c.shown);
        EXPECT_EQ(std::get<ModalDialog::Rename>(a.modal->value).new_name, "x.txt");
        frames();
        a.modal.reset();
        EXPECT_EQ(location_path_text(tab.location, tab.path).find("REMOTE/"), std::string::npos);
    }
}

TEST_F(LocationText, TheSearchFromAnArchiveTabPrefillsNoFolderItWouldRefuse) {
    App& a = start(base_config(), std::nullopt, 2);
    Tab archive_tab = new_tab(home_, false);
    enter_archive(archive_tab,
                  ArchiveIndex{*LocalPath::from_text(home_ + "/pack.zip"),
                               next_archive_virtual_root(),
                               {ArchiveEntry{"docs", 0, std::nullopt, true}, ArchiveEntry{"docs/x.txt", 5, std::nullopt, false}}},
                  false);
    a.left_pane.tabs.push_back(std::move(archive_tab));
    a.left_pane.active = a.left_pane.tabs.size() - 1;
    a.active_side = Side::Left;
    Tab& tab = active_tab(a.left_pane);
    EXPECT_EQ(location_path_text(tab.location, tab.path), "pack.zip:/");
    EXPECT_EQ(location_path_text(tab.location, join_path(tab.path, "docs")), "pack.zip:/docs");

    // The search walks local folders only: the field is left for the user to fill, never with the
    // archive's text (which the search would refuse) nor its internal path.
    open_search_dialog(a);
    ASSERT_TRUE(a.search);
    EXPECT_EQ(a.search->folder_text, "");
    EXPECT_EQ(a.search->folder_text.find("ARCHIVE"), std::string::npos);
    // A local tab's folder is its path.
    a.left_pane.active = 0;
    open_search_dialog(a);
    EXPECT_EQ(a.search->folder_text, active_tab(a.left_pane).path);
}

}  // namespace
}  // namespace quennel::test
