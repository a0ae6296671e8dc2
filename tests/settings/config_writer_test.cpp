/*
 * Checks the text that serialize_config produces, byte for byte where the layout matters, and that
 * parse_config_text reads it back to the intended record. The float and string tests go one level
 * lower, to format_json_float32, json_number_to_float32 and dump_settings_json, and need no home
 * directory. The last tests feed in values that JSON can't hold, namely non-finite floats and
 * bytes that aren't UTF-8, and fix what is saved in their place.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "core/unicode_text.h"
#include "settings/config_file.h"
#include "settings/full_record.h"
#include "settings/isolated_home.h"
#include "settings/settings_json.h"

namespace quennel {
namespace {

using test::IsolatedHome;
using ConfigWriter = IsolatedHome;

// Moves past the inserted text after each replacement, so a replacement that itself contains the
// search text, such as a home path with HOME in it, isn't expanded again. The search text must not
// be empty, or the loop would never end.
std::string replace_all(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t pos = 0; (pos = text.find(from, pos)) != std::string::npos; pos += to.size()) text.replace(pos, from.size(), to);
    return text;
}

TEST_F(ConfigWriter, FullRecordIsWrittenByteExactAndReadsBack) {
    const AppConfig record = test::full_record();
    const std::string text = serialize_config(record);
    EXPECT_EQ(text, test::full_record_text);

    // Comparing the text alone would miss a reader and writer that disagree, so the record must
    // come back equal, and saving it again must give the same bytes.
    const auto back = parse_config_text(text);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, record);
    EXPECT_EQ(serialize_config(*back), text);
}

TEST_F(ConfigWriter, DefaultRecordLayout) {
    // Fixes the file layout: two-space indent, fixed key order, [] for empty lists, absent values
    // written as null, and no newline at the end. The home path is pasted in unescaped, so it must
    // hold no character that JSON escapes.
    const std::string expected = replace_all(R"({
  "theme": "Dark",
  "favorites": [
    "HOME"
  ],
  "left_path": "HOME",
  "right_path": "HOME",
  "show_hidden": false,
  "window_size": [
    1440.0,
    880.0
  ],
  "font_size": 15.0,
  "remote_favorites": [],
  "view_mode": "List",
  "verify_after_copy": false,
  "sessions": [
    null,
    null,
    null,
    null,
    null,
    null,
    null,
    null,
    null
  ],
  "active_session": null,
  "lang": "Fr",
  "hide_about_on_startup": false,
  "scale": 1.0
})",
                                             "HOME", home());
    EXPECT_EQ(serialize_config(default_config()), expected);
}

TEST(JsonFloat, ShortestTextWithFractionOrExponent) {
    // The digits are the fewest that read back as the same float, padded with zeros if needed.
    // 123456789 is stored as 123456792, and 1.2345679e8 is enough to find it again, hence
    // 123456790.0. Plain notation still holds at 0.00001 and 1e15; 1e-7 and 1e16 use an exponent,
    // written without a plus sign.
    const std::pair<float, const char*> cases[] = {
        {15.0f, "15.0"},
        {1440.0f, "1440.0"},
        {1.0f, "1.0"},
        {0.0f, "0.0"},
        {-0.0f, "-0.0"},
        {-2.5f, "-2.5"},
        {0.1f, "0.1"},
        {1.1f, "1.1"},
        {17.25f, "17.25"},
        {0.00001f, "0.00001"},
        {1e-7f, "1e-7"},
        {1.5e-7f, "1.5e-7"},
        {123456789.0f, "123456790.0"},
        {1e15f, "1000000000000000.0"},
        {1e16f, "1e16"},
        {1e20f, "1e20"},
        {std::numeric_limits<float>::max(), "3.4028235e38"},
        {std::numeric_limits<float>::denorm_min(), "1e-45"},
    };
    for (const auto& [value, text] : cases) EXPECT_EQ(format_json_float32(value), text) << value;
}

TEST(JsonFloat, EveryWrittenFloatReadsBackExactly) {
    std::mt19937 random(12345);
    for (int i = 0; i < 200000; ++i) {
        // Random bit patterns reach tiny and huge floats alike, and the fixed seed keeps failures
        // repeatable. The cast is needed because the generator's result type may be wider than 32
        // bits, which bit_cast to float would not accept.
        const auto value = std::bit_cast<float>(static_cast<std::uint32_t>(random()));
        if (!std::isfinite(value)) continue;
        const std::string text = format_json_float32(value);
        ASSERT_TRUE(text.find_first_of(".e") != std::string::npos) << text;
        const auto back = json_number_to_float32(text);
        ASSERT_TRUE(back.has_value()) << text;
        // Compares bits because == would treat 0.0 and -0.0 as equal.
        ASSERT_EQ(std::bit_cast<std::uint32_t>(*back), std::bit_cast<std::uint32_t>(value)) << text;
    }
}

TEST(JsonString, EscapesQuotesBackslashesAndControlCharacters) {
    std::string all_controls;
    for (int c = 0; c < 0x20; ++c) all_controls.push_back(static_cast<char>(c));
    // Only the quote, the backslash and characters below 0x20 are escaped, with the short form
    // where JSON has one and lower-case hex otherwise. The slash, 0x7f and UTF-8 bytes pass
    // through unchanged.
    const std::string out = dump_settings_json(nlohmann::ordered_json(all_controls + "\"\\/\x7f\xC3\xA9"));
    EXPECT_EQ(out,
              "\"\\u0000\\u0001\\u0002\\u0003\\u0004\\u0005\\u0006\\u0007\\b\\t\\n\\u000b\\f\\r\\u000e\\u000f"
              "\\u0010\\u0011\\u0012\\u0013\\u0014\\u0015\\u0016\\u0017\\u0018\\u0019\\u001a\\u001b\\u001c\\u001d\\u001e\\u001f"
              "\\\"\\\\/\x7f\xC3\xA9\"");
}

// JSON has no NaN or infinity, and the reader refuses null for font_size, so writing null there
// would make the whole file unreadable. Each bad number gets its own default instead: only the
// first window_size element becomes 1440.0, and 600.0 stays.
TEST_F(ConfigWriter, NonFiniteFloatsAreWrittenAsTheirDefaults) {
    AppConfig record = default_config();
    record.scale = std::numeric_limits<float>::quiet_NaN();
    record.font_size = std::numeric_limits<float>::infinity();
    record.window_size = {-std::numeric_limits<float>::infinity(), 600.0f};
    const std::string text = serialize_config(record);
    EXPECT_NE(text.find("\"scale\": 1.0"), std::string::npos);
    EXPECT_NE(text.find("\"font_size\": 15.0"), std::string::npos);
    EXPECT_NE(text.find("\"window_size\": [\n    1440.0,\n    600.0\n  ]"), std::string::npos);

    const auto back = parse_config_text(text);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->scale, 1.0f);
    EXPECT_EQ(back->font_size, 15.0f);
    EXPECT_EQ(back->window_size, (std::array<float, 2>{1440.0f, 600.0f}));

    record.window_size = {1000.0f, std::numeric_limits<float>::quiet_NaN()};
    EXPECT_EQ(parse_config_text(serialize_config(record))->window_size, (std::array<float, 2>{1000.0f, 880.0f}));
}

TEST_F(ConfigWriter, PathsThatAreNotUtf8DoNotStopTheSave) {
    AppConfig record = default_config();
    // Bad entries are dropped from lists while their neighbours stay in order. A bad left_path has
    // nothing to drop and comes back as home().
    record.favorites = {"/ok", "/bad\xFF", "/also ok"};
    record.left_path = "/left\xC3";
    record.right_path = "/right";
    TabSession session;
    session.name = "S";
    // Tabs 0 and 2 are lost. The active index must then move from 3 to 1, one step for each
    // dropped tab before it, to stay on the same tab.
    session.left.tabs = {{"/x\xFE", SortColumn::Name, SortOrder::Asc, false},
                         {"/y", SortColumn::Size, SortOrder::Asc, false},
                         {"/z\x80", SortColumn::Name, SortOrder::Asc, false},
                         {"/w", SortColumn::Name, SortOrder::Desc, true}};
    session.left.active = 3;  // "/w"
    session.right.tabs = {{"/r\xFF", SortColumn::Name, SortOrder::Asc, false}};
    session.right.active = 0;
    record.sessions[2] = session;
    record.show_hidden = true;
    const AppConfig before = record;

    const std::string text = serialize_config(record);
    EXPECT_TRUE(is_valid_utf8(text));
    EXPECT_EQ(record, before);  // the record in memory keeps its values

    const auto back = parse_config_text(text);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->favorites, (std::vector<PathString>{"/ok", "/also ok"}));
    EXPECT_EQ(back->left_path, home());
    EXPECT_EQ(back->right_path, "/right");
    EXPECT_TRUE(back->show_hidden);
    ASSERT_TRUE(back->sessions[2]);
    const PaneSnapshot& left = back->sessions[2]->left;
    ASSERT_EQ(left.tabs.size(), 2u);
    EXPECT_EQ(left.tabs[0].path, "/y");
    EXPECT_EQ(left.tabs[1].path, "/w");
    EXPECT_EQ(left.active, 1u);  // still "/w"
    EXPECT_TRUE(back->sessions[2]->right.tabs.empty());
}

TEST_F(ConfigWriter, InvalidBytesInOtherTextsAreReplaced) {
    AppConfig record = default_config();
    // Texts outside the local paths, root_path included, keep their entry: each bad byte becomes
    // U+FFFD, the bytes EF BF BD.
    record.remote_favorites = {{"lab\xFF", Protocol::Ftp, "h", 21, "u", "/r\xFE", false, std::nullopt}};
    const auto back = parse_config_text(serialize_config(record));
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->remote_favorites[0].label, "lab\xEF\xBF\xBD");
    EXPECT_EQ(back->remote_favorites[0].root_path, "/r\xEF\xBF\xBD");
}

}  // namespace
}  // namespace quennel
