// The pieces a pane is drawn from. Each draws into the current window this frame from the pane or
// tab it is given and the context, changes nothing beyond them and its own caches, and reports
// what the user asked for in a request record; the main window's drawing pass applies it.
#pragma once

#include <imgui.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/channel.h"
#include "pane/entry_commands.h"
#include "pane/folder_size.h"
#include "pane/listing_items.h"
#include "pane/navigation.h"
#include "pane/tab.h"
#include "settings/app_config.h"
#include "ui/appearance.h"
#include "ui/file_type_icons.h"
#include "ui/picture_textures.h"
#include "view/preview_content.h"
#include "view/thumbnail_cache.h"

namespace quennel {

// What the views read besides the pane, and the caches they fill while drawing.
struct PaneViewContext {
    bool show_hidden = false;
    const std::vector<PathString>& favorites;
    FolderSizeCache& folder_sizes;
    const RepaintHandle& repaint;  // the frames that tooltips and folder sizes ask for
    HoverPreviewCache& hover_preview;
    FileIconTextures* file_icons = nullptr;  // the desktop theme's icons; none: line icons only
    ThumbnailCache* thumbnails = nullptr;    // none: no pictures (icon cells keep their icons)
    PictureTextures* pictures = nullptr;     // the textures made of the thumbnails
};

// The areas of the side being drawn this frame (see last_pane_hit_areas).
PaneHitAreas& pane_hit_areas_for_drawing(Side side);
RowRect row_rect(ImVec2 min, ImVec2 max);

// Tab strip: one button per tab of the pane and the new-tab button.
struct TabStripRequests {
    bool new_tab = false;  // a tab on the active tab's folder
    std::optional<std::size_t> activate;
    std::optional<std::size_t> toggle_pin;
    std::optional<std::size_t> close;
    bool strip_clicked = false;
};
TabStripRequests show_tab_strip(const Pane& pane, bool active_side, const ThemePalette& palette, const RepaintHandle& repaint);

// Pane toolbar: the button clicked, if any.
enum class PaneToolbarCommand : std::uint8_t {
    Back,
    Forward,
    Parent,
    Refresh,
    NewFolder,
    NewFile,
    Rename,
    Delete,
    CopyToOtherPane,
    MoveToOtherPane,
    CompressToZip,
    OpenConnection,
};
std::optional<PaneToolbarCommand> show_pane_toolbar(const ThemePalette& palette, bool back_possible, bool forward_possible, bool wide,
                                                    std::string_view other_pane_name, const RepaintHandle& repaint);

// Path bar and quick-filter row. The field edits the tab's path text; Enter in it goes there.
struct PathBarResult {
    bool field_clicked = false;
    std::optional<PathBarMessage> message;
};
PathBarResult show_path_bar(std::size_t item_count, Tab& tab, bool focus_request, bool show_hidden, const ThemePalette& palette);
void show_quick_filter_row(const Tab& tab, std::size_t shown, std::size_t total, const ThemePalette& palette);

// Placeholder of an empty or unreadable folder. A failed listing is headed by what failed: the
// folder's access, or the connection to its server.
enum class FailureHeading : std::uint8_t { AccessDenied, ConnectionFailed };
struct PlaceholderResult {
    bool back_to_parent = false;
    bool new_folder = false;
};
PlaceholderResult show_empty_folder_placeholder(const std::optional<std::string>& error_text, FailureHeading heading,
                                                const ThemePalette& palette, bool has_parent, bool archive);

// The loading state of a tab that waits for its folder's listing: a turning arc and "Loading...",
// centred.
void show_loading_placeholder(const ThemePalette& palette);

// What a listing reports: the rows' events and the modifiers held while they were built.
struct ListingRequests {
    RowEvents events;
    bool ctrl = false;
    bool shift = false;
};

// The details listing of the tab (header, rows); the header's sort is applied after the table.
ListingRequests show_details_listing(Tab& tab, Side side, const ThemePalette& palette, PaneViewContext& context);
// The height, in pixels, the details view keeps however short its pane: its header and three rows.
float details_listing_min_height();

// The icon views.
struct IconGridMetrics {
    float icon_size = 32.0f;
    float cell_width = 92.0f;
    float cell_height = 70.0f;
    bool thumbnails = false;
};
IconGridMetrics icon_grid_metrics(ViewMode mode);
ListingRequests show_icon_view(Tab& tab, Side side, const IconGridMetrics& metrics, PaneViewContext& context);

// What a row or cell reports from its interaction this frame, shared by both kinds of view.
struct ListingItemResponse {
    bool clicked = false;
    bool double_clicked = false;
    bool secondary_clicked = false;
    bool hovered = false;
    bool held = false;
    ImVec2 min, max;
};

// Writes the item's reports into events (click, secondary click, double click, drag start, drop
// target), attaches the context menu (not "..") and the hover tooltip (files). The tooltip shows
// full_name first when it is given (a name cut short in the cell). drag_state: storage of the
// listing for its drag detection. Call right after the item, while it is the last item.
void report_listing_item(PaneViewContext& context, const Tab& tab, std::size_t position, const FileEntry& entry, bool favorite,
                         const ListingItemResponse& response, const ThemePalette& palette, ImGuiID drag_state, RowEvents& events,
                         std::string_view full_name = {});

// The last item's tooltip, shown after the toolkit's hover delay: begin_item_tooltip opens it
// (then EndTooltip) and asks for the frames the delay needs when no input comes.
bool begin_item_tooltip(const RepaintHandle& repaint);
void item_hover_text(const RepaintHandle& repaint, std::string_view text);

// The entry context menu's content; a chosen item fills events.context_command and closes it.
void show_entry_context_menu(const ThemePalette& palette, std::size_t position, const ContextMenuEntry& entry, RowEvents& events);

// The hover tooltip's content for a file of the tab (view/hover_preview_view.h).
void show_entry_hover_preview(PaneViewContext& context, const Tab& tab, const FileEntry& entry, const ThemePalette& palette);

// Whether the entry is one of the favorites.
bool entry_is_favorite(const std::vector<PathString>& favorites, const FileEntry& entry);

// Text drawn with an ellipsis when it does not fit up to max_x; true when it was cut.
bool draw_text_ellipsis(ImDrawList* draw_list, ImFont* font, ImVec2 pos, float max_x, ImU32 colour, std::string_view text);

}  // namespace quennel
