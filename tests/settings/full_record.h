// A settings record with every field set to a non-default value, for round-trip tests.
#pragma once

#include "settings/app_config.h"

namespace quennel::test {

// Must match full_record_text member for member: the writer test compares the saved text byte for
// byte and then compares the parsed record with this one. Change both together.
inline AppConfig full_record() {
    AppConfig c;
    c.theme = Theme::Zidov;
    // Covers what the writer must escape, quotes and a backslash, and what it must leave alone,
    // UTF-8 sequences of two, three and four bytes.
    c.favorites = {"/home/u/Docs", "/data/\"q\"\\b", "/tmp/\xC3\xA9\xE6\x97\xA5\xE6\x9C\xAC\xF0\x9F\x98\x80"};
    c.left_path = "/home/u/a\tb";
    // The length 10 counts each escape as one byte: two plain characters, three control bytes, a
    // slash and four more control bytes. Change it along with the text.
    c.right_path = std::string("/x\x01\x1f\x7f/\b\f\n\r", 10);
    c.show_hidden = true;
    c.window_size = {1280.5f, 720.0f};
    c.font_size = 17.25f;
    // One entry has a password and the other has none, which the text shows as null. Values are
    // given by position, so reordering the struct's fields breaks this.
    c.remote_favorites = {
        {"me@host", Protocol::Sftp, "host", 22, "me", "/srv", false, std::string("QUJDRA==")},
        {"dav", Protocol::WebDav, "dav.example", 8080, "", "/", true, std::nullopt},
    };
    c.view_mode = ViewMode::LargeIcons;
    c.verify_after_copy = true;
    // The slots must exist before slots 0 and 4 are assigned below. Those left empty are written
    // as null.
    c.sessions.resize(session_slot_count);
    TabSession work;
    work.name = "Travail";
    work.left.tabs = {{"/a", SortColumn::Extension, SortOrder::Desc, true}, {"/b", SortColumn::Modified, SortOrder::Asc, false}};
    // Selects "/b", the second tab. The right pane stays empty to cover "tabs": [] on one line.
    work.left.active = 1;
    work.active_side = Side::Right;
    work.view_mode = ViewMode::Icons;
    work.saved_at = "02/03/2024 09:15";
    c.sessions[0] = work;
    // Name, active side and view mode are left at their defaults, so the text shows "", Left and
    // List for this session.
    TabSession other;
    other.left.tabs = {{"/c", SortColumn::Size, SortOrder::Asc, false}};
    other.right.tabs = {{"/d", SortColumn::Name, SortOrder::Desc, false}};
    other.saved_at = "x";
    c.sessions[4] = other;
    c.active_session = 4;
    c.lang = UiLanguage::En;
    c.hide_about_on_startup = true;
    // 1.1 has no exact float value, so this also checks that the shortest form is written and not
    // a longer run of digits.
    c.scale = 1.1f;
    return c;
}

inline const char* const full_record_text = R"({
  "theme": "Zidov",
  "favorites": [
    "/home/u/Docs",
    "/data/\"q\"\\b",
    "/tmp/é日本😀"
  ],
  "left_path": "/home/u/a\tb",
  "right_path": "/x\u0001\u001f)"
                                            "\x7f"
                                            R"(/\b\f\n\r",
  "show_hidden": true,
  "window_size": [
    1280.5,
    720.0
  ],
  "font_size": 17.25,
  "remote_favorites": [
    {
      "label": "me@host",
      "protocol": "Sftp",
      "host": "host",
      "port": 22,
      "username": "me",
      "root_path": "/srv",
      "insecure_http": false,
      "password_protected": "QUJDRA=="
    },
    {
      "label": "dav",
      "protocol": "WebDav",
      "host": "dav.example",
      "port": 8080,
      "username": "",
      "root_path": "/",
      "insecure_http": true,
      "password_protected": null
    }
  ],
  "view_mode": "LargeIcons",
  "verify_after_copy": true,
  "sessions": [
    {
      "name": "Travail",
      "left": {
        "tabs": [
          {
            "path": "/a",
            "sort_column": "Extension",
            "sort_order": "Desc",
            "pinned": true
          },
          {
            "path": "/b",
            "sort_column": "Modified",
            "sort_order": "Asc",
            "pinned": false
          }
        ],
        "active": 1
      },
      "right": {
        "tabs": [],
        "active": 0
      },
      "active_side": "Right",
      "view_mode": "Icons",
      "saved_at": "02/03/2024 09:15"
    },
    null,
    null,
    null,
    {
      "name": "",
      "left": {
        "tabs": [
          {
            "path": "/c",
            "sort_column": "Size",
            "sort_order": "Asc",
            "pinned": false
          }
        ],
        "active": 0
      },
      "right": {
        "tabs": [
          {
            "path": "/d",
            "sort_column": "Name",
            "sort_order": "Desc",
            "pinned": false
          }
        ],
        "active": 0
      },
      "active_side": "Left",
      "view_mode": "List",
      "saved_at": "x"
    },
    null,
    null,
    null,
    null
  ],
  "active_session": 4,
  "lang": "En",
  "hide_about_on_startup": true,
  "scale": 1.1
})";

}  // namespace quennel::test
