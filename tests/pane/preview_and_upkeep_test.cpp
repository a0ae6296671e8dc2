// The hover preview never opens what is not a regular file and reuses its answer for the same file; the Size order is kept current at the
// cost of a sort only when something changed.
#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <thread>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "pane/folder_size.h"
#include "pane/listing.h"
#include "pane/listing_items.h"
#include "pane_fixture.h"
#include "platform/local_files.h"
#include "support/listing_wait.h"
#include "view/preview_content.h"

namespace quennel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A socket file bound at the path; the descriptor stays open for the test's duration.
int make_socket_file(const fs::path& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    return fd;
}

TEST(HoverPreview, OnlyRegularFilesAreEverOpened) {
    test::TempDir dir;
    test::write_file(dir / "notes.txt", "hello");
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
    fs::create_symlink(dir / "pipe", dir / "pipe-link");
    fs::create_symlink(dir / "notes.txt", dir / "notes-link");
    const int socket_fd = make_socket_file(dir / "sock");
    Tab tab = new_tab(dir.str(), false);
    test::finish_listing(tab);

    // Whatever the preview does with a FIFO, it must return without a writer on the other end.
    auto kind_of = [&](const std::string& name) {
        const FileEntry* e = nullptr;
        for (const FileEntry& x : tab.entries) {
            if (x.name == name) e = &x;
        }
        EXPECT_NE(e, nullptr) << name;
        auto result = std::async(std::launch::async, [&] { return load_preview_content(*local_path_in(tab, e->path())).kind; });
        EXPECT_EQ(result.wait_for(5s), std::future_status::ready) << name << " blocked";
        return result.get();
    };
    EXPECT_EQ(kind_of("notes.txt"), PreviewKind::Text);
    EXPECT_EQ(kind_of("notes-link"), PreviewKind::Text);
    for (const char* name : {"pipe", "pipe-link", "sock"}) EXPECT_EQ(kind_of(name), PreviewKind::Unavailable) << name;

    // Nobody holds the FIFO open for reading: a non-blocking writer finds no reader.
    const int writer = ::open((dir / "pipe").c_str(), O_WRONLY | O_NONBLOCK);
    EXPECT_EQ(writer, -1);
    EXPECT_EQ(errno, ENXIO);

    for (const fs::path& p : {dir / "pipe", dir / "pipe-link", dir / "sock", fs::path("/dev/null"), dir.path()}) {
        const Result<UniqueFd> opened = open_regular_file(*LocalPath::from_text(p.string()));
        EXPECT_FALSE(opened.ok()) << p;
    }
    const Result<UniqueFd> notes = open_regular_file(*LocalPath::from_text((dir / "notes-link").string()));
    ASSERT_TRUE(notes.ok()) << notes.error();
    char buffer[8] = {};
    EXPECT_EQ(::read(notes->get(), buffer, sizeof buffer), 5);
    ::close(socket_fd);
}

// The content of the cached preview once its background read has come back.
const PreviewContent& content_when_read(HoverPreviewCache& cache) {
    for (int i = 0; i < 2000 && cache.current && !cache.current->content; ++i) {
        take_hover_preview_content(cache);
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_TRUE(cache.current && cache.current->content);
    static const PreviewContent none;
    return cache.current && cache.current->content ? *cache.current->content : none;
}

TEST(HoverPreview, ThePairIsReusedForTheSamePathOnly) {
    test::TempDir dir;
    test::write_file(dir / "a.txt", "a");
    test::write_file(dir / "b.txt", "b");
    Tab tab = new_tab(dir.str(), false);
    test::finish_listing(tab);
    TaskService tasks;
    HoverPreviewCache cache = new_hover_preview_cache(tasks, RepaintHandle());
    const FileEntry& a = tab.entries[1];
    const auto preview_of = [&](const FileEntry& e) -> const PreviewContent& {
        hover_preview_for(cache, e.path(), local_path_in(tab, e.path()));
        return content_when_read(cache);
    };
    EXPECT_EQ(preview_of(a).kind, PreviewKind::Text);
    fs::remove(dir / "a.txt");
    fs::create_directory(dir / "a.txt");  // changed on disk: the stored pair is still used
    EXPECT_EQ(preview_of(a).kind, PreviewKind::Text);
    EXPECT_EQ(cache.current->path, (dir / "a.txt").string());
    preview_of(tab.entries[2]);
    EXPECT_EQ(cache.current->path, (dir / "b.txt").string());
    EXPECT_EQ(preview_of(a).kind, PreviewKind::Unavailable);  // looked at again

    Tab remote = new_remote_tab(test::remote_location(std::make_unique<test::FakeRemote>()), false);
    test::finish_listing(remote);
    remote.entries.push_back(test::entry(remote.path, "file.txt"));
    const FileEntry& remote_file = remote.entries.back();
    EXPECT_EQ(hover_preview_for(cache, remote_file.path(), local_path_in(remote, remote_file.path())).content->kind, PreviewKind::Unavailable);
}

TEST(SizeOrderUpkeep, SortsOnlyWhenSizesOrTheListingChange) {
    test::TempDir dir;
    const std::vector<std::pair<std::string, std::size_t>> folders{{"a", 300}, {"b", 100}, {"c", 500}, {"d", 200}, {"e", 400}};
    for (const auto& [name, size] : folders) test::write_file(dir / name / "data", std::string(size, 'x'));
    Tab tab = new_tab(dir.str(), false);
    test::finish_listing(tab);
    tab.sort_column = SortColumn::Size;
    tab.sort_order = SortOrder::Desc;
    load_location(tab, false);
    test::finish_listing(tab);
    TaskService tasks;
    FolderSizeCache cache = new_folder_size_cache(tasks);
    const RepaintHandle repaint;

    EXPECT_TRUE(resort_by_folder_size_if_changed(tab, cache, repaint));
    // (No "nothing changed" check here: a computation that ends frees a slot, which is a change.)
    // Five folders, three computations at a time: the others start as earlier ones end.
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    std::size_t known = 0;
    while (known < folders.size() && std::chrono::steady_clock::now() < deadline) {
        take_folder_size_results(cache);
        resort_by_folder_size_if_changed(tab, cache, repaint);
        known = 0;
        for (const auto& [key, size] : cache.sizes) known += size.has_value() ? 1 : 0;
        std::this_thread::sleep_for(5ms);
    }
    ASSERT_EQ(known, folders.size());
    resort_by_folder_size_if_changed(tab, cache, repaint);
    EXPECT_EQ(test::names_of(tab), (std::vector<std::string>{"..", "c", "e", "a", "d", "b"}));
    EXPECT_FALSE(resort_by_folder_size_if_changed(tab, cache, repaint));  // nothing changed: no sort

    tab.sort_column = SortColumn::Name;
    EXPECT_FALSE(resort_by_folder_size_if_changed(tab, cache, repaint));  // only the Size order is kept up
}

}  // namespace
}  // namespace quennel
