/*
 * Pins down path handling done on text alone, then the percent encoding and file URIs built from
 * such paths. The path tests cover cleaning, comparison by component and splitting into parent and
 * name. The encoding tests work on raw bytes, so names that are not UTF-8 or hold control
 * characters are covered too.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/path_text.h"

namespace quennel {
namespace {

TEST(PathText, CleanPathTable) {
    const std::pair<const char*, const char*> cases[] = {
        {"/a//b", "/a/b"},
        {"/a/./b/", "/a/b"},
        {"/a/dirA/..", "/a"},
        {"/a/b/../../c", "/c"},
        {"/..", "/"},
        {"/../a/..", "/"},
        {"//", "/"},
        {"/a/b/.", "/a/b"},
        {"a/../..", ".."},
        {"a/..", "."},
        {".", "."},
        {"./x", "x"},
        {"../x/./y", "../x/y"},
        {"", ""},
        {"REMOTE/sftp/h_22/d/..", "REMOTE/sftp/h_22"},
        {"/a/..b/c", "/a/..b/c"},  // a name that only starts with ".." stays
    };
    // A ".." removes the component before it: "/a/b/../../c" loses b, then a, and leaves "/c".
    // With nothing left to remove, it is dropped at the root but kept in a relative path, so
    // "a/../.." gives "..".
    for (const auto& [typed, clean] : cases) EXPECT_EQ(clean_path(typed), clean) << typed;
}

TEST(PathText, ComponentWiseTable) {
    EXPECT_TRUE(paths_equal("/a/b", "/a//b/"));
    EXPECT_TRUE(paths_equal("/a/./b", "/a/b"));
    EXPECT_FALSE(paths_equal("/a/B", "/a/b"));  // letter case matters
    EXPECT_FALSE(paths_equal("a/b", "/a/b"));
    EXPECT_TRUE(path_starts_with("/a/b/c", "/a/b/"));
    // The prefix must end at a component boundary: "bc" begins with the text "b" but is another
    // name.
    EXPECT_FALSE(path_starts_with("/a/bc", "/a/b"));
    EXPECT_TRUE(path_starts_with("/x", "/"));
    EXPECT_FALSE(path_starts_with("REMOTE/sftp/h_22", "/"));
    EXPECT_EQ(normalize_path("//a///b/"), "/a/b");
    EXPECT_EQ(normalize_path("/"), "/");
    EXPECT_TRUE(is_normalized_path("/a/b"));
    EXPECT_FALSE(is_normalized_path("/a//b"));
    EXPECT_FALSE(is_normalized_path("/a/"));
    EXPECT_EQ(path_parent("/a/b/"), "/a");
    EXPECT_EQ(path_parent("/a"), "/");
    EXPECT_EQ(path_parent("/"), std::nullopt);
    EXPECT_EQ(path_parent("ARCHIVE/3"), "ARCHIVE");
    // A single relative component has no parent, while "/a" above still has the root.
    EXPECT_EQ(path_parent("ARCHIVE"), std::nullopt);
    EXPECT_EQ(path_file_name("/a/b.txt"), "b.txt");
    EXPECT_EQ(path_file_name("/"), "");
    EXPECT_EQ(path_file_name("/a/.."), "");
    EXPECT_EQ(join_path("/", "x"), "/x");
    EXPECT_EQ(join_path("/a/", "x"), "/a/x");
    EXPECT_EQ(path_text_plain_name("/a/b.txt"), "b.txt");
    EXPECT_EQ(path_text_plain_name("/a/b//"), "b");
    EXPECT_EQ(path_text_plain_name("name"), "name");
    EXPECT_EQ(path_text_plain_name("/a/."), "");  // not the folder's name, unlike path_file_name
    EXPECT_EQ(path_text_plain_name("/a/.."), "");
    EXPECT_EQ(path_text_plain_name("//"), "");
}

TEST(PercentEncoding, KeptSetAndDecoding) {
    EXPECT_EQ(percent_encode("/a b/~x", "/"), "/a%20b/~x");
    // With no extra characters kept, the slash is encoded as well; "~" stays in both calls.
    EXPECT_EQ(percent_encode("/a b/~x", ""), "%2Fa%20b%2F~x");
    // The length is given because the string would otherwise end at the zero byte.
    EXPECT_EQ(percent_encode(std::string("\0\xFF", 2), "/"), "%00%FF");
    const std::pair<std::string, std::string> decoded[] = {
        {"%41%4a%4A", "AJJ"},          {"100%", "100%"},       {"%4", "%4"}, {"%zz%", "%zz%"}, {"%%41", "%A"},
        {"%00", std::string("\0", 1)}, {"%C3%A9", "\xC3\xA9"},
    };
    // A "%" without two hex digits after it stays as it is. In "%%41" the first one is kept and
    // "%41" becomes "A", giving "%A", which is not decoded again.
    for (const auto& [text, bytes] : decoded) EXPECT_EQ(percent_decode(text), bytes) << text;
}

TEST(FileUri, EncodesEveryByteButUnreservedCharactersAndSlashes) {
    struct Case {
        std::string path;
        std::string uri;
    };
    const Case cases[] = {
        {"/home/ann/notes.txt", "file:///home/ann/notes.txt"},
        {"/a b", "file:///a%20b"},
        {"/issue #12", "file:///issue%20%2312"},
        {"/100%", "file:///100%25"},
        {"/%41", "file:///%2541"},  // an existing escape is not taken for one
        {std::string("/line\nbreak\r", 12), "file:///line%0Abreak%0D"},
        {std::string("/raw\xFF\xFE", 6), "file:///raw%FF%FE"},  // not UTF-8: the bytes themselves
        {"/caf\xC3\xA9", "file:///caf%C3%A9"},
        {"/a?b=c&d+e;f", "file:///a%3Fb%3Dc%26d%2Be%3Bf"},
        {"/x:y@z'(1)!*,$", "file:///x%3Ay%40z%27%281%29%21%2A%2C%24"},
        {"/Az09-._~/", "file:///Az09-._~/"},
        {"/back\\slash\"q", "file:///back%5Cslash%22q"},
        {std::string("/nul\0x", 6), "file:///nul%00x"},
    };
    for (const Case& c : cases) EXPECT_EQ(file_uri(c.path), c.uri) << c.path;
}

TEST(FileUri, ListHasOneUriPerLineEndedByCrLf) {
    // An empty list gives empty text, not a lone line end.
    EXPECT_EQ(uri_list({}), "");
    // The newline inside the second name becomes %0A, so a name cannot break the one-per-line
    // form. The last entry ends with CR LF too.
    EXPECT_EQ(uri_list({"/a b", "/c\n"}), "file:///a%20b\r\nfile:///c%0A\r\n");
}

}  // namespace
}  // namespace quennel
