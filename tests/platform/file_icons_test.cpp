/*
 * Checks the way from a file extension to an icon's pixels against a small MIME database and icon
 * themes written to a temporary folder. The extension gives a MIME type, the type gives a list of
 * icon names, and those names are looked for along the theme chain and then among the unthemed
 * pixmaps. Most pictures differ in side length, so the size of the result tells which file was
 * found. Other tests cover theme names, the search paths taken from the environment, and the
 * installed theme where there is one.
 */
#include <gtest/gtest.h>

#include <stb_image_write.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/file_icons.h"
#include "support/temp_dir.h"

namespace quennel::test {
namespace {

namespace fs = std::filesystem;

// A PNG of side x side pixels whose first pixel has the given alpha (the others are opaque).
void write_png(const fs::path& path, int side, std::uint8_t first_alpha = 255) {
    // stbi_write_png opens the file but creates no folders, so the parents must exist first.
    fs::create_directories(path.parent_path());
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(side) * side * 4, 200);
    // Every fourth byte from index 3 is an alpha value. All are made opaque here, then the first
    // pixel gets its own, so a reader that drops or shifts alpha shows up.
    for (std::size_t i = 3; i < rgba.size(); i += 4) rgba[i] = 255;
    rgba[3] = first_alpha;
    ASSERT_NE(stbi_write_png(path.c_str(), side, side, 4, rgba.data(), side * 4), 0);
}

// Writes the text of an index.theme file. The folder list ends in a comma, as in
// "Directories=16x16/mimetypes,32x32/mimetypes,", so the parser also meets an empty last entry. An
// empty inherits leaves the Inherits line out altogether.
std::string index_theme(const std::string& inherits, const std::vector<std::pair<std::string, int>>& folders) {
    std::string text = "[Icon Theme]\nName=Test\n";
    if (!inherits.empty()) text += "Inherits=" + inherits + "\n";
    text += "Directories=";
    for (const auto& [folder, size] : folders) text += folder + ",";
    text += "\n\n";
    for (const auto& [folder, size] : folders) {
        text += "[" + folder + "]\nSize=" + std::to_string(size) + "\nContext=MimeTypes\n";
        // rfind with position 0 can match only at the start, so this tests for the prefix
        // "scalable".
        if (folder.rfind("scalable", 0) == 0) text += "Type=Scalable\nMinSize=8\nMaxSize=512\n";
        text += "\n";
    }
    return text;
}

// A MIME database and three themes: Fake inherits Base (which inherits Fake back), then hicolor.
class FakeIconTheme : public ::testing::Test {
protected:
    void SetUp() override {
        // Fields are weight, type, pattern and optional flags. For txt the weight 50 entry must
        // beat the weight 40 one that stands before it, and "cs" makes *.C case-sensitive, so that
        // C and c give different types. The comment, the wildcard pattern and the malformed line
        // must do no harm to the entries around them.
        write_file(tmp / "data/mime/globs2",
                   "# comment\n"
                   "50:image/png:*.png\n"
                   "50:text/x-csrc:*.c\n"
                   "50:text/x-c++src:*.C:cs\n"
                   "40:text/x-low:*.txt\n"
                   "50:text/plain:*.txt\n"
                   "50:application/zip:*.zip\n"
                   "50:image/x-wild:*.im?\n"
                   "malformed line\n");
        // The two small files act differently: generic-icons replaces the fallback name made from
        // the type, while icons adds a name that is tried before the usual ones.
        write_file(tmp / "data/mime/generic-icons", "application/zip:package-x-generic\n");
        write_file(tmp / "data/mime/icons", "text/plain:my-text-icon\n");
        write_file(tmp / "icons/Fake/index.theme",
                   index_theme("Base", {{"16x16/mimetypes", 16}, {"32x32/mimetypes", 32}, {"96x96/places", 96}, {"scalable/mimetypes", 48}}));
        // Base names Fake again, which would loop, and a path that leads out of the icon folders.
        // Neither may add an entry to the chain.
        write_file(tmp / "icons/Base/index.theme", index_theme("Fake,../../escape", {{"48x48/mimetypes", 48}}));
        write_file(tmp / "icons/hicolor/index.theme", index_theme("", {{"32x32/mimetypes", 32}}));
        write_png(tmp / "icons/Fake/16x16/mimetypes/image-png.png", 16);
        write_png(tmp / "icons/Fake/32x32/mimetypes/image-png.png", 32, 0);
        // The only folder picture, so a request for 32 pixels must still come back with 96.
        write_png(tmp / "icons/Fake/96x96/places/folder.png", 96);
        write_png(tmp / "icons/Base/48x48/mimetypes/package-x-generic.png", 48);
        write_png(tmp / "icons/hicolor/32x32/mimetypes/application-x-generic.png", 32);
        // With only an SVG under this name in the themes, the txt case has to go on to the pixmap,
        // whose side of 24 occurs nowhere else.
        write_file(tmp / "icons/Fake/scalable/mimetypes/text-plain.svg", "<svg/>");
        write_png(tmp / "pixmaps/my-text-icon.png", 24);
    }

    // Every path leads into the temporary folder, so the icons and types installed on the machine
    // have no part in the results.
    IconThemeSearch search() const {
        IconThemeSearch s;
        s.data_dirs = {(tmp / "data").string()};
        s.icon_dirs = {(tmp / "icons").string()};
        s.pixmap_dirs = {(tmp / "pixmaps").string()};
        s.theme = "Fake";
        return s;
    }

    TempDir tmp;
};

TEST_F(FakeIconTheme, MimeTypeOfExtension) {
    FileTypeIconLookup lookup(search());
    struct Case {
        const char* extension;
        const char* mime;
    };
    // PNG falls back to the lower-case pattern, while C finds its case-sensitive one. im1 would
    // match only the wildcard *.im?, which is not used for extensions, so it gets the default
    // type.
    for (const Case& c : {Case{"png", "image/png"}, Case{"PNG", "image/png"}, Case{"c", "text/x-csrc"}, Case{"C", "text/x-c++src"},
                          Case{"txt", "text/plain"}, Case{"zip", "application/zip"}, Case{"", "application/octet-stream"},
                          Case{"xyz", "application/octet-stream"}, Case{"im1", "application/octet-stream"}}) {
        SCOPED_TRACE(c.extension);
        EXPECT_EQ(lookup.mime_type_for_extension(c.extension), c.mime);
    }
}

TEST_F(FakeIconTheme, IconNamesOfType) {
    FileTypeIconLookup lookup(search());
    using Names = std::vector<std::string>;
    // The order matters, since earlier names are preferred. Without an entry in generic-icons the
    // last name comes from the part before the slash, as image/png gives image-x-generic.
    EXPECT_EQ(lookup.icon_names(true, "inode/directory"), (Names{"folder", "inode-directory"}));
    EXPECT_EQ(lookup.icon_names(false, "image/png"), (Names{"image-png", "image-x-generic"}));
    EXPECT_EQ(lookup.icon_names(false, "application/zip"), (Names{"application-zip", "package-x-generic"}));
    EXPECT_EQ(lookup.icon_names(false, "text/plain"), (Names{"my-text-icon", "text-plain", "text-x-generic"}));
    EXPECT_EQ(lookup.icon_names(false, "application/octet-stream"), (Names{"application-octet-stream", "application-x-generic"}));
}

TEST_F(FakeIconTheme, ThemeChainFollowsInheritanceWithoutLoopsAndEndsWithHicolor) {
    FileTypeIconLookup lookup(search());
    EXPECT_EQ(lookup.theme_chain(), (std::vector<std::string>{"Fake", "Base", "hicolor"}));
    // An unknown theme adds nothing, not even its own name, yet hicolor still ends the chain.
    IconThemeSearch missing = search();
    missing.theme = "Absent";
    EXPECT_EQ(FileTypeIconLookup(missing).theme_chain(), std::vector<std::string>{"hicolor"});
}

TEST_F(FakeIconTheme, PngOfTheNearestSizeThroughTheChain) {
    FileTypeIconLookup lookup(search());
    struct Case {
        bool is_dir;
        const char* extension;
        int size;
        int expected_side;  // 0: no icon
    };
    // With sides 16 and 32 to choose from, 28 gives 32 (4 away against 12), 15 gives 16, and 96
    // gives the largest. The picture comes back in its stored size and is not scaled to the
    // request.
    for (const Case& c :
         {Case{false, "png", 16, 16}, Case{false, "png", 32, 32}, Case{false, "png", 28, 32}, Case{false, "png", 96, 32},
          Case{false, "PNG", 15, 16}, Case{true, "", 32, 96}, Case{false, "zip", 96, 48},  // generic icon, from the inherited theme
          Case{false, "xyz", 96, 32},                                                      // unknown type: hicolor's generic icon
          Case{false, "", 32, 32},                                                         // no extension: likewise
          Case{false, "txt", 32, 24}})                                                     // the SVG is skipped; the unthemed pixmap is found
    {
        SCOPED_TRACE(std::string(c.extension) + " @" + std::to_string(c.size));
        const auto pixels = lookup.file_type_icon(c.is_dir, c.extension, c.size);
        if (c.expected_side == 0) {
            EXPECT_FALSE(pixels);
            continue;
        }
        ASSERT_TRUE(pixels);
        EXPECT_EQ(pixels->width, c.expected_side);
        EXPECT_EQ(pixels->height, c.expected_side);
        EXPECT_EQ(pixels->rgba.size(), static_cast<std::size_t>(c.expected_side) * c.expected_side * 4);
    }
}

TEST_F(FakeIconTheme, TransparencyIsKeptAndTypesWithoutIconGiveNone) {
    FileTypeIconLookup lookup(search());
    // Size 32 picks the one picture that was written with a first alpha of 0.
    const auto png = lookup.file_type_icon(false, "png", 32);
    ASSERT_TRUE(png);
    EXPECT_EQ(png->rgba[3], 0);    // the transparent pixel stays transparent
    EXPECT_EQ(png->rgba[7], 255);  // its neighbour is opaque

    // The MIME data stays in place, so the type is still known and only the pictures are lacking.
    IconThemeSearch bare = search();
    bare.icon_dirs = {(tmp / "nothing").string()};
    bare.pixmap_dirs = {};
    FileTypeIconLookup none(bare);
    EXPECT_FALSE(none.file_type_icon(false, "png", 32));
    EXPECT_FALSE(none.file_type_icon(true, "", 32));
}

// A theme name becomes a folder name below the icon folders, so separators and the dot names are
// refused, while spaces and hyphens are allowed.
TEST(FileIcons, ThemeNamesThatCouldLeaveTheIconFoldersAreRefused) {
    struct Case {
        const char* name;
        bool valid;
    };
    for (const Case& c : {Case{"Adwaita", true}, Case{"Papirus-Dark", true}, Case{"My Theme", true}, Case{"", false}, Case{".", false},
                          Case{"..", false}, Case{"../etc", false}, Case{"a/b", false}, Case{"bad\nname", false}}) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(is_valid_theme_name(c.name), c.valid);
    }
}

TEST(FileIcons, SearchFromEnvironmentReadsTheGtkIconTheme) {
    TempDir tmp;
    ScopedEnv home("HOME", tmp.str().c_str());
    ScopedEnv data_home("XDG_DATA_HOME", (tmp / "share").c_str());
    // The relative entry must be dropped: the expected list goes straight from /opt/share to
    // /usr/share.
    ScopedEnv data_dirs("XDG_DATA_DIRS", "/opt/share:relative:/usr/share");
    ScopedEnv config("XDG_CONFIG_HOME", (tmp / "config").c_str());
    // The spaces around the equals sign must be trimmed, and the similar key gtk-theme-name must
    // not be taken for the icon theme.
    write_file(tmp / "config/gtk-3.0/settings.ini", "[Settings]\ngtk-icon-theme-name = Papirus\ngtk-theme-name=Other\n");
    IconThemeSearch s = IconThemeSearch::from_environment();
    EXPECT_EQ(s.theme, "Papirus");
    EXPECT_EQ(s.data_dirs, (std::vector<std::string>{(tmp / "share").string(), "/opt/share", "/usr/share"}));
    ASSERT_FALSE(s.icon_dirs.empty());
    EXPECT_EQ(s.icon_dirs.front(), (tmp / ".icons").string());
    EXPECT_EQ(s.icon_dirs.back(), "/usr/share/icons");

    // A refused name counts as no setting, so the default theme takes its place.
    write_file(tmp / "config/gtk-3.0/settings.ini", "[Settings]\ngtk-icon-theme-name=../../../tmp/evil\n");
    EXPECT_EQ(IconThemeSearch::from_environment().theme, "Adwaita");
}

// The icon theme installed on this machine, when there is one.
TEST(FileIcons, InstalledThemeGivesFolderAndTypeIcons) {
    if (!fs::exists("/usr/share/icons/Adwaita/index.theme") || !fs::exists("/usr/share/mime/globs2")) {
        GTEST_SKIP() << "no Adwaita icon theme or MIME database installed";
    }
    IconThemeSearch s;
    s.data_dirs = {"/usr/share"};
    s.icon_dirs = {"/usr/share/icons"};
    s.pixmap_dirs = {"/usr/share/pixmaps"};
    s.theme = "Adwaita";
    FileTypeIconLookup lookup(s);
    EXPECT_EQ(lookup.mime_type_for_extension("png"), "image/png");
    EXPECT_EQ(lookup.mime_type_for_extension("PDF"), "application/pdf");
    // The last two cases have no known type, so they pass only if a generic icon is found.
    for (const auto& [is_dir, extension] :
         {std::pair{true, ""}, std::pair{false, "png"}, std::pair{false, "zip"}, std::pair{false, "zzzz"}, std::pair{false, ""}}) {
        SCOPED_TRACE(extension);
        const auto pixels = lookup.file_type_icon(is_dir, extension, 32);
        ASSERT_TRUE(pixels);
        EXPECT_EQ(pixels->width, 32);
    }
}

}  // namespace
}  // namespace quennel::test
