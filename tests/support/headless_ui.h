// Headless ImGui frames: a GUI context without window or GL. Tests feed key, mouse and text events
// through the toolkit's input queue, run frames and inspect the state; the items of the last frame
// are recorded (ui/item_registry.h) so that tests find widgets by label or id.
//
// The contexts of a test program share their font atlases, one after another: the program's
// appearance is rasterised once, not once per test (a second harness alive at the same time gets
// atlases of its own).
#pragma once

#include <imgui.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "settings/app_config.h"
#include "support/item_lookup.h"
#include "ui/item_registry.h"
#include "ui/window_shell.h"

namespace quennel::test {

class HeadlessUi final : public WindowHost {
public:
    explicit HeadlessUi(float width = 1440.0f, float height = 880.0f);
    ~HeadlessUi() override;
    HeadlessUi(const HeadlessUi&) = delete;
    HeadlessUi& operator=(const HeadlessUi&) = delete;

    ImGuiContext* context() const { return context_; }

    // The window's new inner size, from the next frame on.
    void resize(float width, float height);

    // Installs the program's appearance (fonts, icons, style) into the context, as the application
    // does at creation.
    void install_appearance(Theme theme = Theme::Dark, float font_size = 15.0f, float scale = 1.0f);

    // One frame: NewFrame, draw, Render (frame_seconds apart).
    void frame(const std::function<void()>& draw);
    // The time between two frames, as the toolkit is told it; a slow window's frames are longer.
    float frame_seconds = 1.0f / 60.0f;
    // on_start once (first call), then the given number of frames of the handler.
    void run(FrameHandler& handler, int frames = 1);
    // The next run starts its handler again, even one made at the address of the last one.
    void forget_handler() { started_handler_ = nullptr; }

    // Input, queued for the next frame.
    void key_down(ImGuiKey key);
    void key_up(ImGuiKey key);
    void set_mods(ImGuiKeyChord mods);  // e.g. ImGuiMod_Ctrl | ImGuiMod_Shift
    void type_text(std::string_view utf8);
    void mouse_move(float x, float y);
    void mouse_button(int button, bool down);
    void mouse_wheel(float dy);

    // A press then a release of key with the modifiers held, one frame each, through draw.
    void press(ImGuiKeyChord chord, const std::function<void()>& draw);
    void press(ImGuiKeyChord chord, FrameHandler& handler);
    // Moves to pos, presses and releases the left button, one frame each.
    void click(ImVec2 pos, const std::function<void()>& draw, int button = 0);
    void click(ImVec2 pos, FrameHandler& handler, int button = 0);

    // The items drawn in the last frame, and the one a query names (see support/item_lookup.h).
    const std::vector<RecordedItem>& items() const { return recorded_items(context_); }
    std::optional<RecordedItem> find_item(const ItemQuery& query) const;
    std::optional<RecordedItem> find_window(std::string_view name) const { return find_recorded_window(items(), name); }
    // The pointer moved to the middle of the item's visible part, one frame (more while the item
    // moves, following it), then for a click the button pressed and released, one frame each. False,
    // and a test failure, when the last frame drew no such item.
    bool click_item(const ItemQuery& query, const std::function<void()>& draw, int button = 0);
    bool click_item(const ItemQuery& query, FrameHandler& handler, int button = 0);
    bool hover_item(const ItemQuery& query, const std::function<void()>& draw);
    bool hover_item(const ItemQuery& query, FrameHandler& handler);

    // WindowHost
    void request_repaint() override { ++repaint_requests; }
    void request_repaint_after(std::chrono::milliseconds delay) override { repaint_after_requests.push_back(delay); }
    // Requests of any thread are recorded in cross_thread_repaints().
    RepaintHandle repaint_handle() override;
    bool is_minimized() const override { return minimized; }
    bool is_occluded() const override { return occluded; }
    bool is_focused() const override { return focused; }
    std::uint64_t native_handle() const override { return window_handle; }
    void monitor_size(float& width, float& height) const override {
        width = monitor_width;
        height = monitor_height;
    }
    std::optional<WindowRect> outer_rect() const override { return window_rect; }
    void set_inner_size(float width, float height) override { inner_size_requests.push_back({width, height}); }
    void set_outer_position(float x, float y) override { outer_position_requests.push_back({x, y}); }
    std::vector<std::string> take_dropped_files() override { return std::move(dropped_files); }
    void request_close() override { close_requested = true; }

    // What the application asked of the window, and what the test sets.
    int repaint_requests = 0;
    std::vector<std::chrono::milliseconds> repaint_after_requests;
    std::vector<ImVec2> inner_size_requests;
    std::vector<ImVec2> outer_position_requests;
    std::vector<std::string> dropped_files;
    bool close_requested = false;
    bool minimized = false;
    bool occluded = false;
    bool focused = true;
    std::uint64_t window_handle = 0;
    float monitor_width = 1920.0f;
    float monitor_height = 1080.0f;
    std::optional<WindowRect> window_rect;  // the constructor's size at (100, 100)
    int frame_count = 0;

    // The delays asked for through repaint_handle(), from any thread, in order.
    std::vector<std::chrono::milliseconds> cross_thread_repaints() const;

private:
    struct CrossThreadLog {
        std::mutex mutex;
        std::vector<std::chrono::milliseconds> delays;
    };
    std::shared_ptr<CrossThreadLog> cross_thread_ = std::make_shared<CrossThreadLog>();
    // Moves the context to the shared atlas of the appearance (when it uses the shared ones).
    void use_appearance_atlas();
    bool point_at_item(const ItemQuery& query, const std::function<void()>& draw);

    ImGuiContext* context_ = nullptr;
    ImGuiContext* previous_ = nullptr;
    bool shared_atlases_ = false;
    bool started_ = false;
    FrameHandler* started_handler_ = nullptr;
};

}  // namespace quennel::test
