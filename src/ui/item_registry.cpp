/*
 * Keeps a table of the items the interface submits in a frame, filled by the toolkit's test-engine
 * hooks and readable in memory or as a file of JSON lines. The recorder hangs on the context
 * itself: switching recording on creates it, context hooks empty it as a new frame begins and free
 * it at shutdown. Within a frame an item must first be added with its rectangle; its label and
 * further status flags are then merged into that entry by id.
 */
#include "ui/item_registry.h"

#include <imgui_internal.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <unordered_map>

#include "core/temporary_names.h"

namespace quennel {

namespace {

// Kept in the context's test-engine slot while the context lives.
struct ItemRecorder {
    std::vector<RecordedItem> items;
    // Holds positions rather than pointers, since the vector moves its items as it grows.
    std::unordered_map<ImGuiID, std::size_t> index;  // id -> position in items
};

constexpr ImGuiID hook_owner = 0x51495452;

// The cast relies on the slot holding either null or an ItemRecorder.
ItemRecorder* recorder_of(ImGuiContext* context) { return context ? static_cast<ItemRecorder*>(context->TestEngine) : nullptr; }

// Runs before the new frame starts, so a finished frame's items stay readable until then. It also
// runs while recording is off, which empties the table one frame after the switch.
void on_new_frame(ImGuiContext* context, ImGuiContextHook*) {
    if (ItemRecorder* recorder = recorder_of(context)) {
        recorder->items.clear();
        recorder->index.clear();
    }
}

// Clearing the slot and the flag keeps later hook calls from reaching the freed recorder.
void on_shutdown(ImGuiContext* context, ImGuiContextHook*) {
    delete recorder_of(context);
    context->TestEngine = nullptr;
    context->TestEngineHookItems = false;
}

}  // namespace

// Aims at the visible part: an item from 0 to 100 clipped to 40 to 60 gives 50. When nothing is
// visible, as with 0 to 10 clipped to 20 to 30, the middle of the whole item is used, here 5.
ImVec2 RecordedItem::centre() const {
    ImVec2 a(std::max(min.x, clip_min.x), std::max(min.y, clip_min.y));
    ImVec2 b(std::min(max.x, clip_max.x), std::min(max.y, clip_max.y));
    if (a.x > b.x || a.y > b.y) {
        a = min;
        b = max;
    }
    return ImVec2((a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f);
}

void set_item_recording(ImGuiContext* context, bool on) {
    if (context == nullptr) return;
    // The recorder and its two hooks are installed once per context; switching off and on again
    // reuses them.
    if (on && context->TestEngine == nullptr) {
        context->TestEngine = new ItemRecorder();
        ImGuiContextHook frame_hook;
        frame_hook.Type = ImGuiContextHookType_NewFramePre;
        frame_hook.Owner = hook_owner;
        frame_hook.Callback = on_new_frame;
        // The context stores its own copy of the hook, so a local variable will do.
        ImGui::AddContextHook(context, &frame_hook);
        ImGuiContextHook shutdown_hook;
        shutdown_hook.Type = ImGuiContextHookType_Shutdown;
        shutdown_hook.Owner = hook_owner;
        shutdown_hook.Callback = on_shutdown;
        ImGui::AddContextHook(context, &shutdown_hook);
    }
    context->TestEngineHookItems = on;
}

// The reference shows live data: its contents change as items are added and vanish at the next
// frame. A context without a recorder gives an empty list.
const std::vector<RecordedItem>& recorded_items(ImGuiContext* context) {
    static const std::vector<RecordedItem> none;
    const ItemRecorder* recorder = recorder_of(context);
    return recorder ? recorder->items : none;
}

// Writes one JSON object per line to a temporary file, then renames it, so that path never holds a
// half-written table.
bool write_item_table(ImGuiContext* context, const std::string& path) {
    const std::string tmp = temporary_path_beside(path);
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        if (!out) return false;
        for (const RecordedItem& item : recorded_items(context)) {
            nlohmann::json ids = nlohmann::json::array();
            for (std::size_t i = 0; i < item.id_stack_size; ++i) ids.push_back(item.id_stack[i]);
            const nlohmann::json line = {
                {"id", item.id},
                {"label", item.label},
                {"window", item.window},
                {"rect", {item.min.x, item.min.y, item.max.x, item.max.y}},
                {"clip", {item.clip_min.x, item.clip_min.y, item.clip_max.x, item.clip_max.y}},
                {"status", item.status},
                {"ids", ids},
            };
            // Labels hold file names, which need not be valid UTF-8.
            out << line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
        }
        // Buffered output may fail only here, for instance on a full disk, so success is judged
        // after the flush.
        if (!out.flush()) {
            std::remove(tmp.c_str());
            return false;
        }
    }
    // The block above has closed the stream by now, so the complete file is what gets renamed.
    return std::rename(tmp.c_str(), path.c_str()) == 0;
}

}  // namespace quennel

// The toolkit's test-engine hooks (compiled in with IMGUI_ENABLE_TEST_ENGINE; called only while
// the context's TestEngineHookItems is set). Every program linked with the toolkit asks for the
// symbol below (cmake/imgui.cmake), which brings them in.

extern "C" const int quennel_item_hooks = 1;

void ImGuiTestEngineHook_ItemAdd(ImGuiContext* ctx, ImGuiID id, const ImRect& bb, const ImGuiLastItemData* item_data) {
    quennel::ItemRecorder* recorder = quennel::recorder_of(ctx);
    // Items with id 0 cannot be told apart, so they are left out.
    if (recorder == nullptr || id == 0) return;
    const ImGuiWindow* window = ctx->CurrentWindow;
    const ImRect rect = item_data ? item_data->Rect : bb;
    // An id submitted again in the same frame overwrites its first entry and keeps that place in
    // the order.
    auto [at, added] = recorder->index.try_emplace(id, recorder->items.size());
    if (added) recorder->items.emplace_back();
    quennel::RecordedItem& item = recorder->items[at->second];
    item.id = id;
    item.min = rect.Min;
    item.max = rect.Max;
    item.status = item_data ? item_data->StatusFlags : 0;
    if (window != nullptr) {
        if (item.window != window->Name) item.window = window->Name;
        item.clip_min = window->ClipRect.Min;
        item.clip_max = window->ClipRect.Max;
        // Ids are stored innermost first, and a stack deeper than the array loses its outermost
        // ones: A B C D with room for three gives D C B.
        const int depth = std::min<int>(window->IDStack.Size, static_cast<int>(item.id_stack.size()));
        for (int i = 0; i < depth; ++i) item.id_stack[static_cast<std::size_t>(i)] = window->IDStack[window->IDStack.Size - 1 - i];
        item.id_stack_size = static_cast<std::size_t>(depth);
    }
}

void ImGuiTestEngineHook_ItemInfo(ImGuiContext* ctx, ImGuiID id, const char* label, ImGuiItemStatusFlags flags) {
    quennel::ItemRecorder* recorder = quennel::recorder_of(ctx);
    if (recorder == nullptr) return;
    const auto at = recorder->index.find(id);
    // Information about an id not added in this frame is dropped, as there is no rectangle to
    // attach it to.
    if (at == recorder->index.end()) return;
    quennel::RecordedItem& item = recorder->items[at->second];
    if (label != nullptr) item.label = label;
    // Adds to the flags set when the item was added instead of replacing them.
    item.status |= flags;
}

// The toolkit needs this symbol to link; its log messages are discarded.
void ImGuiTestEngineHook_Log(ImGuiContext*, const char*, ...) {}

// The returned text belongs to the recorder, so use it before the table changes. An unknown id and
// an empty label both give nullptr.
const char* ImGuiTestEngine_FindItemDebugLabel(ImGuiContext* ctx, ImGuiID id) {
    const quennel::ItemRecorder* recorder = quennel::recorder_of(ctx);
    if (recorder == nullptr) return nullptr;
    const auto at = recorder->index.find(id);
    if (at == recorder->index.end() || recorder->items[at->second].label.empty()) return nullptr;
    return recorder->items[at->second].label.c_str();
}
