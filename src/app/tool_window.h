// The frame of a tool window (quick view, editor, video compression, search, compare, network
// connection, host-key question, disk usage): a floating window without the toolkit's title bar
// (the content draws its own title row), whose identity text keeps its place and size across
// frames.
//
// The drawing pass shows the tool windows after the modal dialog and before the command palette,
// always in this order: quick view, editor, video compression (one window per job), search,
// compare and synchronise, network connection followed by its host-key question, disk usage. Each
// is drawn while its state exists in App; before the window the pass creates the window's request
// record, the content fills it, and right after the window the pass carries it out. A window
// joins the frame at its place in show_main_window (main_window.cpp), with its settings here.
#pragma once

#include <imgui.h>

#include <optional>
#include <string>

namespace quennel {

struct ToolWindowSettings {
    std::string identity;     // the window's identity (the toolkit keeps its place and size under it)
    ImVec2 default_size{0, 0};  // points; the first time the window is shown (resizable windows)
    ImVec2 min_size{0, 0};      // points; 0 x 0 for the toolkit's default
    bool resizable = true;      // otherwise it fits its content
    std::optional<ImU32> border;  // a 1-point border in this colour (the changed host key)
};

// Begins the window on construction and ends it on destruction; draw the content while open().
class ToolWindowFrame {
public:
    explicit ToolWindowFrame(const ToolWindowSettings& settings);
    ~ToolWindowFrame();
    ToolWindowFrame(const ToolWindowFrame&) = delete;
    ToolWindowFrame& operator=(const ToolWindowFrame&) = delete;

    bool open() const { return open_; }

private:
    bool open_ = false;
    bool bordered_ = false;
};

}  // namespace quennel
