// What the hover preview shows of a file, and what the quick view shows.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <future>

#include "fs/local_file_system.h"
#include "view/extension_classes.h"
#include "view/fixtures.h"
#include "view/picture_decoders.h"
#include "view/preview_content.h"
#include "view/quick_view_content.h"

namespace quennel::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Checks two loaders that turn a file into something to show: a short hover preview, cut from a
// sample of bytes, and a quick view with larger limits that also decodes pictures and a PDF page.
// The first test feeds byte strings straight to the sample classifier, so it needs no disk. The
// others write files into a temporary directory and load them by path. Loads that could block on a
// named pipe run on another thread with a time limit, so a hang shows up as a failure.
TEST(ViewPreviewContent, CasesOfTheSample) {
    std::string lines;
    for (int i = 1; i <= 100; ++i) lines += "line " + std::to_string(i) + "\n";
    std::string first23;
    // Newlines go between the lines only, since the preview is expected to end without one.
    for (int i = 1; i <= 23; ++i) first23 += (i > 1 ? "\n" : "") + std::string("line ") + std::to_string(i);
    std::string controls_82(4096, 'a'), controls_81(4096, 'a');
    // Spacing of 40 keeps the last control byte at 81 * 40 = 3240, inside the 4096. The two counts
    // straddle 2 % of the sample, which is 81.92 bytes.
    for (int i = 0; i < 82; ++i) controls_82[static_cast<std::size_t>(i) * 40] = '\x01';
    for (int i = 0; i < 81; ++i) controls_81[static_cast<std::size_t>(i) * 40] = '\x01';
    struct Case {
        std::string name;
        std::string bytes;
        PreviewContent expected;
    };
    const Case cases[] = {
        {"empty", "", {}},
        {"blank", "  \n\t\r\n   \n", {}},
        {"82 control bytes", controls_82, {}},
        {"81 control bytes", controls_81, {PreviewKind::Text, controls_81.substr(0, 4096)}},
        {"tabs and line ends do not count", "a\tb\r\nc\n", {PreviewKind::Text, "a\tb\nc"}},
        {"23 lines of 100", lines, {PreviewKind::Text, first23}},
        {"malformed UTF-8", "caf\xE9!", {PreviewKind::Text, "caf\xEF\xBF\xBD!"}},
    };
    for (const Case& c : cases) {
        const auto* data = reinterpret_cast<const std::uint8_t*>(c.bytes.data());
        EXPECT_EQ(preview_content_of_sample(std::span(data, c.bytes.size())), c.expected) << c.name;
    }
}

TEST(ViewPreviewContent, FilesPicturesAndWhatIsNeverOpened) {
    TempDir dir;
    write_file(dir / "notes.txt", "first\nsecond\n");
    write_file(dir / "PHOTO.PNG", "not even read");
    write_file(dir / "big.log", std::string(10000, 'z'));
    fs::create_directory(dir / "folder");
    // Opening a pipe for reading normally waits for a writer, and none ever comes here.
    ASSERT_EQ(::mkfifo((dir / "pipe.txt").c_str(), 0600), 0);
    EXPECT_EQ(load_preview_content(local(dir / "notes.txt")), (PreviewContent{PreviewKind::Text, "first\nsecond"}));
    // The bytes are no PNG, so the kind has to come from the name, with its extension matched in
    // either case.
    EXPECT_EQ(load_preview_content(local(dir / "PHOTO.PNG")).kind, PreviewKind::Thumbnail);
    EXPECT_EQ(load_preview_content(local(dir / "big.log")).text.size(), preview_sample_bytes);
    for (const char* name : {"folder", "pipe.txt", "missing.txt"}) {
        auto content = std::async(std::launch::async, [&] { return load_preview_content(local(dir / name)); });
        ASSERT_EQ(content.wait_for(5s), std::future_status::ready) << name << " blocked";
        EXPECT_EQ(content.get().kind, PreviewKind::Unavailable) << name;
    }
}

TEST(ViewQuickViewContent, TextLimitsAndPictures) {
    TempDir dir;
    write_file(dir / "exact.txt", std::string(2'097'152, 'a'));
    write_file(dir / "over.txt", std::string(2'097'153, 'a'));
    std::string many;
    for (int i = 0; i < 300'000; ++i) many += "\xC3\xA9";  // 300,000 characters of two bytes
    write_file(dir / "many.txt", many);
    write_file(dir / "latin1.txt", "caf\xE9");
    write_file(dir / ".profile", "export A=1\n");
    write_file(dir / "letter.pdf", minimal_pdf(612, 792));
    make_picture(dir, "PHOTO.JPG", {"-size", "5000x1000", "xc:red"});
    ASSERT_EQ(::mkfifo((dir / "pipe.txt").c_str(), 0600), 0);

    PictureDecoders decoders;
    // Each call loads the file afresh; a smaller texture_side stands for a renderer with a lower
    // limit.
    const auto content = [&](const std::string& name, int texture_side = 16384) {
        auto load = std::async(std::launch::async, [&] {
            return load_quick_view_content(decoders, local_file_system(), LocationPath(local(dir / name)), preview_extension_of(name),
                                           texture_side, CancelToken{});
        });
        // EXPECT rather than ASSERT, because ASSERT returns without a value and this lambda must
        // return the load.
        EXPECT_EQ(load.wait_for(20s), std::future_status::ready) << name;
        return load.get();
    };
    EXPECT_EQ(content("exact.txt").content.kind, QuickViewKind::Text);
    EXPECT_EQ(content("exact.txt").size, 2'097'152u);
    EXPECT_EQ(content("over.txt").content.kind, QuickViewKind::Unavailable);
    // The cut counts characters, not bytes: 200,000 characters of two bytes each make 400,000.
    EXPECT_EQ(content("many.txt").content.text.size(), 400'000u);
    // The hover preview replaces a malformed byte, but here it makes the whole file unavailable.
    EXPECT_EQ(content("latin1.txt").content.kind, QuickViewKind::Unavailable);
    EXPECT_EQ(content(".profile").content.text, "export A=1\n");
    EXPECT_EQ(content("pipe.txt").content.kind, QuickViewKind::Unavailable);

    const QuickViewLoad page = content("letter.pdf");
    ASSERT_EQ(page.content.kind, QuickViewKind::Picture);
    EXPECT_EQ(page.content.picture_width, 1000);
    // The page keeps its proportions at 1000 pixels wide: 1000 * 792 / 612 = 1294.1.
    EXPECT_EQ(page.content.picture_height, 1294);
    // Pictures fit 4096 pixels, or the renderer's largest texture when smaller, and a header with
    // more pixels than that texture holds is refused.
    const QuickViewLoad photo = content("PHOTO.JPG");
    ASSERT_EQ(photo.content.kind, QuickViewKind::Picture);
    EXPECT_EQ(photo.content.picture_width, 4096);
    EXPECT_EQ(content("PHOTO.JPG", 2400).content.picture_width, 2400);
    // The photo has 5000 * 1000 = 5,000,000 pixels. A side of 2400 allows 5,760,000, so it is
    // scaled down; 2000 allows only 4,000,000, so it is refused.
    EXPECT_EQ(content("PHOTO.JPG", 2000).content.kind, QuickViewKind::NoPicture);
    write_file(dir / "broken.mp4", "no video here");
    EXPECT_EQ(content("broken.mp4").content.kind, QuickViewKind::NoPicture);
}

}  // namespace
}  // namespace quennel::test
