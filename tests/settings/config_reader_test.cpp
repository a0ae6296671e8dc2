/*
 * Feeds literal JSON text to parse_config_text and checks whether a config comes back and which
 * values it holds. The helpers build that text in layers: a tab goes into a pane, a pane into a
 * session, and with() wraps members in an object whose theme is already valid, so a refused case
 * built with it fails because of its own member. One table lists text the parser must refuse,
 * another pairs accepted text with a check on the result, and the other tests cover missing keys,
 * default_config() and the number of session slots. The fixture supplies home(), against which the
 * path defaults are compared.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "settings/config_file.h"
#include "settings/isolated_home.h"

namespace quennel {
namespace {

using test::IsolatedHome;

// A file with theme Dark plus the given members.
std::string with(const std::string& members) { return R"({"theme": "Dark", )" + members + "}"; }

// Leaves out pinned, which the reader accepts. The other three members are needed: a tab without
// sort_order is among the refused cases below.
const std::string tab_a = R"({"path": "/a", "sort_column": "Name", "sort_order": "Asc"})";
const std::string pane_a = R"({"tabs": [)" + tab_a + R"(], "active": 0})";
// The two panes differ on purpose, one tab on the left and none on the right, so a reader that
// swapped them would be noticed. The name is pasted in without escaping, so it must not contain
// quotes or backslashes.
std::string session(const std::string& name) {
    return R"({"name": ")" + name + R"(", "left": )" + pane_a + R"(, "right": {"tabs": [], "active": 0}, )" +
           R"("active_side": "Right", "view_mode": "Icons", "saved_at": "01/02/2024 10:00"})";
}
const std::string remote_sftp = R"({"label": "me@host", "protocol": "Sftp", "host": "host", "port": 22, "username": "me", "root_path": "/"})";

using ConfigReader = IsolatedHome;

// One bad member makes the whole file unreadable: parse_config_text returns no value instead of a
// config with that member defaulted. This holds for unknown keys too. Their values are ignored,
// but they must still be well-formed JSON without duplicate keys and within the nesting limit.
// Type checks are strict as well: 1 is no bool, 2.0 and 1e0 are no index, and enum names must
// match in case.
TEST_F(ConfigReader, RejectsMalformedOrMistypedFiles) {
    // The text is a std::string because some cases hold bytes a C string can't carry. In the NUL
    // case the explicit length 18 covers the 17 characters of the object plus the NUL, and leaves
    // out the brace after it. The overlong positional record has 16 elements for 15 fields.
    // Numeric cases sit just past a limit: 65536 for a port, and 18446744073709551616, which is
    // 2^64, for a 64-bit index.
    const std::pair<const char*, std::string> cases[] = {
        {"empty", ""},
        {"white space only", " \n\t"},
        {"byte-order mark", "\xEF\xBB\xBF{\"theme\": \"Dark\"}"},
        {"form feed is not white space", "\f{\"theme\": \"Dark\"}"},
        {"not UTF-8", with("\"left_path\": \"/a\xFF\"")},
        {"root is a string", "\"Dark\""},
        {"root is null", "null"},
        {"no theme", "{}"},
        {"no theme, positional", "[]"},
        {"theme in lower case", R"({"theme": "light"})"},
        {"theme wrong case", R"({"theme": "dark"})"},
        {"duplicate key", R"({"theme": "Dark", "theme": "Zidov"})"},
        {"duplicate unknown key", with(R"("x": 1, "x": 2)")},
        {"duplicate key in a nested record",
         with(
             R"("remote_favorites": [{"label": "a", "label": "b", "protocol": "Ftp", "host": "h", "port": 21, "username": "u", "root_path": "/"}])")},
        {"comma after the last member", R"({"theme": "Dark",})"},
        {"comment", "// settings\n{\"theme\": \"Dark\"}"},
        {"text after the value", R"({"theme": "Dark"} x)"},
        {"second value", R"({"theme": "Dark"}{})"},
        {"unknown key with malformed value", with(R"("x": [1,])")},
        {"unknown key with bare word", with(R"("x": NaN)")},
        {"enum object with a value", R"({"theme": {"Dark": 1}})"},
        {"enum object with two members", R"({"theme": {"Dark": null, "Zidov": null}})"},
        {"enum as number", R"({"theme": 0})"},
        {"bool as number", with(R"("show_hidden": 1)")},
        {"bool as string", with(R"("show_hidden": "true")")},
        {"bool null", with(R"("verify_after_copy": null)")},
        {"font_size null", with(R"("font_size": null)")},
        {"font_size string", with(R"("font_size": "15")")},
        {"float beyond double range", with(R"("scale": 1e400)")},
        {"leading zero", with(R"("scale": 01)")},
        {"fraction without digits", with(R"("scale": 1.)")},
        {"leading dot", with(R"("scale": .5)")},
        {"plus sign", with(R"("scale": +1)")},
        {"window_size with one number", with(R"("window_size": [1440])")},
        {"window_size with three numbers", with(R"("window_size": [1, 2, 3])")},
        {"window_size with a string", with(R"("window_size": [1440, "880"])")},
        {"favorites not a list", with(R"("favorites": "/a")")},
        {"favorite not a string", with(R"("favorites": [1])")},
        {"active_session negative", with(R"("active_session": -1)")},
        {"active_session with fraction", with(R"("active_session": 2.0)")},
        {"active_session with exponent", with(R"("active_session": 1e0)")},
        {"active_session beyond 64 bits", with(R"("active_session": 18446744073709551616)")},
        {"port 65536",
         with(R"("remote_favorites": [{"label": "a", "protocol": "Ftp", "host": "h", "port": 65536, "username": "u", "root_path": "/"}])")},
        {"remote favorite without port",
         with(R"("remote_favorites": [{"label": "a", "protocol": "Ftp", "host": "h", "username": "u", "root_path": "/"}])")},
        {"protocol in lower case",
         with(R"("remote_favorites": [{"label": "a", "protocol": "sftp", "host": "h", "port": 22, "username": "u", "root_path": "/"}])")},
        {"session without saved_at", with(R"("sessions": [{"name": "S", "left": )" + pane_a + R"(, "right": )" + pane_a +
                                          R"(, "active_side": "Left", "view_mode": "List"}])")},
        {"tab without sort_order",
         with(R"("sessions": [{"name": "S", "left": {"tabs": [{"path": "/a", "sort_column": "Name"}], "active": 0}, "right": )" + pane_a +
              R"(, "active_side": "Left", "view_mode": "List", "saved_at": ""}])")},
        {"positional record too long", R"(["Dark", [], "/l", "/r", false, [1, 2], 15, [], "List", false, [], null, "Fr", false, 1, 0])"},
        {"positional tab too long", with(R"("sessions": [["S", [[["/a", "Name", "Asc", false, 1]], 0], [[], 0], "Left", "List", ""]])")},
        {"unpaired surrogate escape", with(R"("left_path": "\ud800")")},
        {"lone low surrogate escape", with(R"("left_path": "\udc00x")")},
        {"raw control character in a string", with("\"left_path\": \"a\tb\"")},
        {"unknown escape", with(R"("left_path": "\q")")},
        {"nesting too deep", with("\"x\": " + std::string(100, '[') + std::string(100, ']'))},
        {"NUL byte after the value", std::string("{\"theme\": \"Dark\"}\0{", 18)},
        {"number beyond every float range in a float field", with(R"("scale": 1e5000)")},
    };
    for (const auto& [name, text] : cases) {
        // A non-fatal check, so one wrongly accepted text doesn't hide the cases after it. The
        // label says which row failed.
        EXPECT_FALSE(parse_config_text(text).has_value()) << name;
    }
}

// theme is the one top-level key a file must have; "{}" is refused above. Each other key may be
// absent and then takes the value checked here.
TEST_F(ConfigReader, MinimalFileTakesTheMissingKeyDefaults) {
    // Uses Zidov because default_config() has Dark, so the check on theme shows that the value was
    // read from the text.
    const auto config = parse_config_text(R"({"theme": "Zidov"})");
    ASSERT_TRUE(config);
    EXPECT_EQ(config->theme, Theme::Zidov);
    EXPECT_TRUE(config->favorites.empty());  // unlike default_config()
    // The path defaults are not constants: they follow the home directory in force, which is why
    // this test needs the fixture.
    EXPECT_EQ(config->left_path, home());
    EXPECT_EQ(config->right_path, home());
    EXPECT_FALSE(config->show_hidden);
    EXPECT_EQ(config->window_size[0], 1440.0f);
    EXPECT_EQ(config->window_size[1], 880.0f);
    EXPECT_EQ(config->font_size, 15.0f);
    EXPECT_TRUE(config->remote_favorites.empty());
    EXPECT_EQ(config->view_mode, ViewMode::List);
    EXPECT_FALSE(config->verify_after_copy);
    // An absent sessions key still gives nine slots, all empty, so code that indexes slots 0 to 8
    // needs no size check after a load.
    EXPECT_EQ(config->sessions.size(), 9u);
    for (const auto& slot : config->sessions) EXPECT_FALSE(slot.has_value());
    EXPECT_FALSE(config->active_session.has_value());
    EXPECT_EQ(config->lang, UiLanguage::Fr);
    EXPECT_FALSE(config->hide_about_on_startup);
    EXPECT_EQ(config->scale, 1.0f);
}

// The defaults for a new config and those for missing keys differ in one place: here favorites
// holds the home directory, while a file without that key gives an empty list. Keep the two apart
// when changing either.
TEST_F(ConfigReader, DefaultConfigHasHomeAsFavorite) {
    const AppConfig config = default_config();
    EXPECT_EQ(config.theme, Theme::Dark);
    EXPECT_EQ(config.lang, UiLanguage::Fr);
    EXPECT_EQ(config.favorites, std::vector<PathString>{home()});
    EXPECT_EQ(config.left_path, home());
    EXPECT_EQ(config.right_path, home());
    EXPECT_EQ(config.sessions.size(), 9u);
    EXPECT_EQ(config.window_size, (std::array<float, 2>{1440.0f, 880.0f}));
    EXPECT_EQ(config.font_size, 15.0f);
    EXPECT_EQ(config.scale, 1.0f);
}

TEST_F(ConfigReader, AcceptsValidVariants) {
    using Check = std::function<void(const AppConfig&)>;
    // Each row holds a label, the text and a check that runs on the parsed config. Rows with an
    // empty check only require that the text is accepted, for instance 1e400 under an unknown key,
    // although the same number is refused in a float field. The 40 nested arrays pass and the 100
    // in the refused table don't, so the depth limit lies somewhere between the two.
    const std::tuple<const char*, std::string, Check> cases[] = {
        {"white space around", " \t\r\n{\"theme\": \"Dark\"}\r\n\t ", [](const AppConfig& c) { EXPECT_EQ(c.theme, Theme::Dark); }},
        {"enum object form", R"({"theme": {"Zidov": null}, "lang": {"En": null}})",
         [](const AppConfig& c) {
             // An enum may be written as its name or as an object with that name as the single key
             // and null as the value. Any other value, or a second member, is refused above.
             EXPECT_EQ(c.theme, Theme::Zidov);
             EXPECT_EQ(c.lang, UiLanguage::En);
         }},
        {"unknown keys at every level",
         with(
             R"("x": {"a": [1, 2.5e3, {"b": null}], "c": "d"}, "remote_favorites": [{"label": "a", "protocol": "Ftp", "host": "h", "port": 21, "username": "u", "root_path": "/", "y": [true]}], )"
             R"("sessions": [{"name": "S", "z": 0, "left": {"tabs": [{"path": "/a", "sort_column": "Size", "sort_order": "Desc", "w": {}}], "active": 0, "v": false}, "right": {"tabs": [], "active": 3}, "active_side": "Left", "view_mode": "List", "saved_at": ""}])"),
         [](const AppConfig& c) {
             // A failed ASSERT inside a check leaves only that lambda. It stands before the
             // indexing below so that a short list gives a test failure and not an out-of-range
             // access.
             ASSERT_EQ(c.remote_favorites.size(), 1u);
             EXPECT_EQ(c.remote_favorites[0].protocol, Protocol::Ftp);
             // Each slot is an optional, so it must be known to hold a session before it is
             // dereferenced.
             ASSERT_TRUE(c.sessions[0]);
             EXPECT_EQ(c.sessions[0]->left.tabs[0].sort_column, SortColumn::Size);
             EXPECT_EQ(c.sessions[0]->left.tabs[0].sort_order, SortOrder::Desc);
             EXPECT_EQ(c.sessions[0]->right.active, 3u);  // not range-checked
         }},
        {"active_session 12 kept", with(R"("active_session": 12)"), [](const AppConfig& c) { EXPECT_EQ(c.active_session, 12u); }},
        {"active_session null", with(R"("active_session": null)"), [](const AppConfig& c) { EXPECT_FALSE(c.active_session); }},
        {"active_session at 64-bit maximum", with(R"("active_session": 18446744073709551615)"),
         [](const AppConfig& c) { EXPECT_EQ(c.active_session, 18446744073709551615u); }},
        {"port 65535 and default optional fields",
         with(R"("remote_favorites": [{"label": "a", "protocol": "WebDav", "host": "h", "port": 65535, "username": "u", "root_path": "/r"}])"),
         [](const AppConfig& c) {
             // The row gives neither insecure_http nor password_protected. Both are optional and
             // come back as false and as no value, while a missing port makes the file unreadable.
             ASSERT_EQ(c.remote_favorites.size(), 1u);
             EXPECT_EQ(c.remote_favorites[0].port, 65535);
             EXPECT_FALSE(c.remote_favorites[0].insecure_http);
             EXPECT_FALSE(c.remote_favorites[0].password_protected);
         }},
        {"floats: integers, fractions, exponents, out of float range", with(R"("window_size": [1280, 7.2e2], "font_size": 1e39, "scale": -0.5)"),
         [](const AppConfig& c) {
             // Float fields take any JSON number form: the integer 1280 becomes 1280.0 and 7.2e2
             // becomes 720.0. A value such as 1e39 fits a double but not a float and turns into
             // infinity, whereas 1e400, beyond a double, is refused.
             EXPECT_EQ(c.window_size[0], 1280.0f);
             EXPECT_EQ(c.window_size[1], 720.0f);
             EXPECT_TRUE(std::isinf(c.font_size));  // kept as read, not clamped
             EXPECT_EQ(c.scale, -0.5f);
         }},
        {"float rounded to the nearest 32-bit value", with(R"("scale": 0.1)"), [](const AppConfig& c) { EXPECT_EQ(c.scale, 0.1f); }},
        {"tiny float becomes zero", with(R"("scale": 1e-400)"), [](const AppConfig& c) { EXPECT_EQ(c.scale, 0.0f); }},
        {"negative zero keeps its sign", with(R"("scale": -0, "font_size": -0.0, "window_size": [-1e-400, 0])"),
         [](const AppConfig& c) {
             // 0.0f == -0.0f is true, so the equality alone would miss a lost sign and signbit is
             // needed. The text -0 has no fraction, so going through an integer would drop the
             // sign. -1e-400 is too small for a double and must underflow to negative zero.
             EXPECT_TRUE(c.scale == 0.0f && std::signbit(c.scale));
             EXPECT_TRUE(c.font_size == 0.0f && std::signbit(c.font_size));
             EXPECT_TRUE(c.window_size[0] == 0.0f && std::signbit(c.window_size[0]));
             EXPECT_FALSE(std::signbit(c.window_size[1]));
         }},
        {"integer beyond 64 bits as a float", with(R"("scale": 18446744073709551616, "font_size": -9223372036854775809)"),
         [](const AppConfig& c) {
             // 2^64 doesn't fit a 64-bit integer, but as a power of two it is exact in a float.
             // The second number is -2^63 - 1, which rounds to -2^63.
             EXPECT_EQ(c.scale, 18446744073709551616.0f);
             EXPECT_EQ(c.font_size, -9223372036854775808.0f);
         }},
        {"numbers beyond the 64-bit float range in an unknown key", with(R"("x": [1e400, -1e400, 1e4000])"), [](const AppConfig&) {}},
        {"escapes decoded", with(R"("left_path": "\"\\\/\b\f\n\r\t\u00e9\u65E5\ud83d\ude00", "right_path": "")"),
         [](const AppConfig& c) {
             EXPECT_EQ(c.left_path, "\"\\/\b\f\n\r\t\xC3\xA9\xE6\x97\xA5\xF0\x9F\x98\x80");
             EXPECT_EQ(c.right_path, "");
         }},
        {"positional record", R"(["Zidov", ["/f"], "/l"])",
         [this](const AppConfig& c) {
             // An array fills the fields in order, here theme, favorites and left_path. Fields
             // past its end take the same defaults as missing keys, so an empty array fails for
             // lack of a theme.
             EXPECT_EQ(c.theme, Theme::Zidov);
             EXPECT_EQ(c.favorites, std::vector<PathString>{"/f"});
             EXPECT_EQ(c.left_path, "/l");
             EXPECT_EQ(c.right_path, home());
             EXPECT_EQ(c.sessions.size(), 9u);
         }},
        {"positional nested records",
         with(
             R"("remote_favorites": [["l", "Ftp", "h", 21, "u", "/"]], "sessions": [["S", [[["/a", "Name", "Asc"]], 0], {"tabs": [], "active": 0}, "Left", "List", "t"]])"),
         [](const AppConfig& c) {
             // Array and object forms may be mixed at each level: the session and its left pane
             // are arrays, the right pane an object. Trailing optional fields may be dropped, so
             // the three-element tab reads as not pinned.
             ASSERT_EQ(c.remote_favorites.size(), 1u);
             EXPECT_EQ(c.remote_favorites[0].port, 21);
             EXPECT_FALSE(c.remote_favorites[0].password_protected);
             ASSERT_TRUE(c.sessions[0]);
             ASSERT_EQ(c.sessions[0]->left.tabs.size(), 1u);
             EXPECT_EQ(c.sessions[0]->left.tabs[0].path, "/a");
             EXPECT_FALSE(c.sessions[0]->left.tabs[0].pinned);
             EXPECT_EQ(c.sessions[0]->saved_at, "t");
         }},
        {"positional record with every field", R"(["Dark", [], "/l", "/r", true, [1, 2], 15, [], "Icons", false, [], 3, "En", false, 2])",
         [](const AppConfig& c) {
             // All 15 fields in order. Adding, removing or moving a field of the record shifts
             // these positions and changes how existing positional files are read.
             EXPECT_TRUE(c.show_hidden);
             EXPECT_EQ(c.view_mode, ViewMode::Icons);
             EXPECT_EQ(c.active_session, 3u);
             EXPECT_EQ(c.scale, 2.0f);
         }},
        {"nesting within the limit", with("\"x\": " + std::string(40, '[') + std::string(40, ']')), [](const AppConfig&) {}},
        {"password kept",
         with(
             R"("remote_favorites": [{"label": "a", "protocol": "Sftp", "host": "h", "port": 22, "username": "u", "root_path": "/", "insecure_http": true, "password_protected": "QUJD"}])"),
         [](const AppConfig& c) {
             // The password text comes back exactly as it stood in the file; the reader doesn't
             // decode it.
             EXPECT_TRUE(c.remote_favorites[0].insecure_http);
             EXPECT_EQ(c.remote_favorites[0].password_protected, "QUJD");
         }},
    };
    for (const auto& [name, text, check] : cases) {
        SCOPED_TRACE(name);
        const auto config = parse_config_text(text);
        // Unlike the loop over refused texts, a failure here ends the whole test, because check()
        // needs a config to look at. SCOPED_TRACE adds the row's label to failures reported from
        // inside the lambda.
        ASSERT_TRUE(config.has_value());
        check(*config);
    }
}

// The reader brings the slot list to nine entries in both directions: extra slots are cut from the
// end and missing ones are added there as empty.
TEST_F(ConfigReader, SessionSlotsAreNormalisedToNine) {
    std::string twelve;
    // Even positions get a session named after its index and odd ones get null, so each kept slot
    // shows whether it stayed in place. Slots 9 to 11 must vanish, including the session S10.
    for (int i = 0; i < 12; ++i) twelve += (i ? ", " : "") + (i % 2 ? std::string("null") : session("S" + std::to_string(i)));
    const auto cut = parse_config_text(with(R"("active_session": 11, "sessions": [)" + twelve + "]"));
    ASSERT_TRUE(cut);
    ASSERT_EQ(cut->sessions.size(), 9u);
    EXPECT_EQ(cut->sessions[0]->name, "S0");
    EXPECT_FALSE(cut->sessions[7]);
    EXPECT_EQ(cut->sessions[8]->name, "S8");
    // Index 11 now points past the nine slots, and 12 is kept in the table above as well. Code
    // that uses active_session must therefore check it against the slot count first.
    EXPECT_EQ(cut->active_session, 11u);  // not touched

    const auto padded = parse_config_text(with(R"("sessions": [null, )" + session("B") + "]"));
    ASSERT_TRUE(padded);
    ASSERT_EQ(padded->sessions.size(), 9u);
    EXPECT_FALSE(padded->sessions[0]);
    ASSERT_TRUE(padded->sessions[1]);
    // Right and Icons come from session(). They differ from the Left and List that a new
    // TabSession has, so a reader that skipped these members would fail here.
    EXPECT_EQ(padded->sessions[1]->active_side, Side::Right);
    EXPECT_EQ(padded->sessions[1]->view_mode, ViewMode::Icons);
    ASSERT_EQ(padded->sessions[1]->left.tabs.size(), 1u);
    for (std::size_t i = 2; i < 9; ++i) EXPECT_FALSE(padded->sessions[i]);
}

}  // namespace
}  // namespace quennel
