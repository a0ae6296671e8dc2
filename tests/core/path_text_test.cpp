#include <gtest/gtest.h>

#include "core/format.h"
#include "core/path_text.h"
#include "core/unicode_text.h"

namespace quennel {
namespace {

TEST(PathText, ComponentWiseTable) {
    EXPECT_TRUE(paths_equal("/a/b", "/a//b/"));
    EXPECT_TRUE(paths_equal("/a/./b", "/a/b"));
    EXPECT_FALSE(paths_equal("/a/B", "/a/b"));  // letter case matters
    EXPECT_FALSE(paths_equal("a/b", "/a/b"));
    EXPECT_TRUE(path_starts_with("/a/b/c", "/a/b/"));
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

TEST(CaseFold, LowerAndContain) {
    EXPECT_EQ(unicode_lower("ÉTÉ Abc"), "été abc");
    EXPECT_EQ(unicode_lower("İ"), "i\xCC\x87");
    EXPECT_EQ(unicode_lower("a\xff"), "a\xff");
    EXPECT_TRUE(contains_lowered("Holiday_PHOTO.jpg", "photo"));
    EXPECT_TRUE(contains_lowered("Été", "été"));
    EXPECT_FALSE(contains_lowered("abc", "abcd"));
    EXPECT_EQ(ascii_lower("ZIP.Tar\xC3\x89"), "zip.tar\xC3\x89");  // only A-Z
}

TEST(FileTimes, UnixRoundTripAndLocalText) {
    EXPECT_EQ(file_time_from_unix(0), file_time_unix_epoch);
    EXPECT_EQ(unix_seconds_of(file_time_from_unix(1700000000, 999999999)), 1700000000);
    EXPECT_EQ(unix_seconds_of(file_time_from_unix(-1, 500000000)), -1);
    EXPECT_EQ(format_modified_time(file_time_from_unix(1700000000)).size(), 16u);  // "%d/%m/%Y %H:%M"
}

}  // namespace
}  // namespace quennel
