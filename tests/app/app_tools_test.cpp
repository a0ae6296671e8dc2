#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include "app/app_tools.h"

namespace quennel {
namespace {

// The index of the first row for which `is` holds; the size when none.
template <class Row, class Is>
std::size_t index_of(std::span<const Row> rows, Is is) {
    return static_cast<std::size_t>(std::find_if(rows.begin(), rows.end(), is) - rows.begin());
}

// A row naming a place that is not in the list would land at its end unnoticed: each is found
// before the row it names, and each action of a tool is one tool's only.
TEST(ToolTable, EveryToolRowStandsBeforeTheRowItNamesAndBelongsToOneTool) {
    const std::span<const ShortcutBinding> bindings = main_shortcut_table();
    const std::span<const PaletteCommandRow> commands = palette_command_rows();
    const std::span<const ShortcutHelpRow> help = shortcut_help_rows();
    std::set<ShortcutAction> actions;
    std::set<PaletteAction::Command> palette;
    std::set<ContextCommand> menu;
    for (const AppTool& tool : app_tools()) {
        for (const ToolShortcut& s : tool.shortcuts) {
            const std::size_t at = index_of(bindings, [&](const ShortcutBinding& b) { return b.action == s.binding.action; });
            const std::size_t before = index_of(bindings, [&](const ShortcutBinding& b) { return b.action == s.before; });
            EXPECT_LT(before, bindings.size()) << tool.name;
            EXPECT_LT(at, before) << tool.name;
            EXPECT_EQ(tool_shortcut(s.binding.action), &s) << tool.name;
            EXPECT_TRUE(actions.insert(s.binding.action).second) << tool.name;
        }
        for (const ToolPaletteRow& p : tool.palette_rows) {
            const std::size_t at = index_of(commands, [&](const PaletteCommandRow& r) { return r.command == p.row.command; });
            const std::size_t before = index_of(commands, [&](const PaletteCommandRow& r) { return r.command == p.before; });
            EXPECT_LT(before, commands.size()) << tool.name;
            EXPECT_LT(at, before) << tool.name;
            EXPECT_EQ(tool_palette_row(p.row.command), &p) << tool.name;
            EXPECT_TRUE(palette.insert(p.row.command).second) << tool.name;
        }
        for (const ToolHelpRow& h : tool.help_rows) {
            const std::string description(h.row.description.en);
            const std::size_t at = index_of(help, [&](const ShortcutHelpRow& r) { return r.description.en == description; });
            const std::size_t before = index_of(help, [&](const ShortcutHelpRow& r) { return r.description.en == h.before.en; });
            EXPECT_LT(before, help.size()) << tool.name << " " << description;
            EXPECT_LT(at, before) << tool.name << " " << description;
        }
        for (const ToolContextCommand& c : tool.context_commands) {
            EXPECT_EQ(tool_context_command(c.command), &c) << tool.name;
            EXPECT_TRUE(menu.insert(c.command).second) << tool.name;
        }
    }
    // The main window's own rows are not taken for a tool's.
    EXPECT_EQ(tool_shortcut(ShortcutAction::NewFolder), nullptr);
    EXPECT_EQ(tool_palette_row(PaletteAction::Command::NewFolder), nullptr);
    EXPECT_EQ(tool_context_command(ContextCommand::Rename), nullptr);
}

}  // namespace
}  // namespace quennel
