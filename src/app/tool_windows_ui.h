// The tools' windows in the drawing pass, each followed by the carrying out of its request record
// (main_window.h, ToolWindowFrame). The pass shows them in the order of the tool table (app_tools.h).
#pragma once

#include "app/app_tools.h"
#include "platform/window_host.h"
#include "ui/window_shell.h"

namespace quennel {

struct App;

struct ToolWindowContext {
    ShellResources& resources;
    WindowHost& host;
};

// The tool's window while its state is in the App (nothing for ToolWindow::None).
void show_tool_window(ToolWindow window, App& app, ToolWindowContext& context);

// Every tool's window, in table order.
void show_tool_windows(App& app, ToolWindowContext& context);

}  // namespace quennel
