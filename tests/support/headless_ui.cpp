/*
 * Drives an ImGui context through whole frames without a window or a renderer, so that a test can
 * queue input, draw and then inspect the result. Input goes into the toolkit's event queue and is
 * seen by the frames that follow; the press, click and hover helpers are sequences of queued
 * events and calls to frame. The overloads that take a FrameHandler wrap its on_frame in a draw
 * function and use the same path. Item lookups read the recording of the last frame, so a frame
 * has to run before an item can be found.
 */
#include "support/headless_ui.h"

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include "ui/appearance.h"

namespace quennel::test {

namespace {

// The atlases the harnesses of the program take in turn: the toolkit's default font, and the
// appearance's fonts (kept from one context to the next, see FontSet::adopt). They live as long
// as the program.
ImFontAtlas& default_atlas() {
    // Not deleted at exit, so no static destructor can free it while a context still points at it.
    static ImFontAtlas* atlas = new ImFontAtlas();
    // Only the default font: rebuilt if code under test built other fonts into it.
    if (atlas->ConfigData.Size != 1 || !atlas->IsBuilt()) {
        // Without the Clear, AddFontDefault would append to the fonts already there and the size
        // check above would fail again on the next call.
        atlas->Clear();
        atlas->AddFontDefault();
        atlas->Build();
    }
    return *atlas;
}

// Starts empty: its fonts come from the appearance that is installed, and frame builds it if
// nothing else has.
ImFontAtlas& appearance_atlas() {
    static ImFontAtlas* atlas = new ImFontAtlas();
    return *atlas;
}

// True while a living harness holds the shared atlases; the harness that set it clears it in its
// destructor.
bool shared_atlases_taken = false;

}  // namespace

HeadlessUi::HeadlessUi(float width, float height) : window_rect(WindowRect{100.0f, 100.0f, width, height}) {
    previous_ = ImGui::GetCurrentContext();
    shared_atlases_ = !shared_atlases_taken;
    shared_atlases_taken = true;
    // Given an atlas, the context uses it without owning it; given null, it creates its own and
    // frees it in DestroyContext.
    context_ = ImGui::CreateContext(shared_atlases_ ? &default_atlas() : nullptr);
    ImGui::SetCurrentContext(context_);
    ImGuiIO& io = ImGui::GetIO();
    // A null name stops the toolkit from loading or saving window layouts, so one test's layout
    // does not reach the next.
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    io.DisplaySize = ImVec2(width, height);
    io.DeltaTime = 1.0f / 60.0f;
    if (!shared_atlases_) {
        io.Fonts->AddFontDefault();
        io.Fonts->Build();
    }
    set_item_recording(context_, true);
}

HeadlessUi::~HeadlessUi() {
    ImGui::DestroyContext(context_);
    // Harnesses can be nested: the context that was current at construction becomes current again.
    ImGui::SetCurrentContext(previous_ == context_ ? nullptr : previous_);
    if (shared_atlases_) shared_atlases_taken = false;
}

// Keeps the window's position. A test that has emptied window_rect keeps it empty, and the display
// size still changes.
void HeadlessUi::resize(float width, float height) {
    context_->IO.DisplaySize = ImVec2(width, height);
    if (window_rect) {
        window_rect->width = width;
        window_rect->height = height;
    }
}

void HeadlessUi::use_appearance_atlas() {
    ImGuiIO& io = context_->IO;
    // A context that owns its atlas must keep it: DestroyContext deletes whatever io.Fonts points
    // at then, which would be the shared atlas.
    if (shared_atlases_ && io.Fonts != &appearance_atlas()) {
        io.Fonts = &appearance_atlas();
        // The old default font belongs to the atlas just left; null makes the toolkit take the
        // first font of the new one.
        io.FontDefault = nullptr;
    }
}

// The handle holds the log by shared pointer, not the harness, so it can be called from another
// thread and even after the harness is gone.
RepaintHandle HeadlessUi::repaint_handle() {
    return RepaintHandle([log = cross_thread_](std::chrono::milliseconds delay) {
        std::lock_guard lock(log->mutex);
        log->delays.push_back(delay);
    });
}

// Returns a copy taken under the lock, so other threads may go on adding delays while the caller
// reads.
std::vector<std::chrono::milliseconds> HeadlessUi::cross_thread_repaints() const {
    std::lock_guard lock(cross_thread_->mutex);
    return cross_thread_->delays;
}

// The atlas is switched first, so that the appearance finds the shared one in the context.
void HeadlessUi::install_appearance(Theme theme, float font_size, float scale) {
    use_appearance_atlas();
    apply_appearance(context_, theme, font_size, scale);
}

void HeadlessUi::frame(const std::function<void()>& draw) {
    ImGui::SetCurrentContext(context_);
    ImGuiIO& io = ImGui::GetIO();
    io.DeltaTime = frame_seconds;
    // Fonts rebuilt by the code under test get a (dummy) texture like a renderer would give them.
    if (!io.Fonts->IsBuilt()) io.Fonts->Build();
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    // The pixels are not used; asking for them makes the atlas produce its texture data as it
    // would for a renderer.
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    io.Fonts->SetTexID(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(1)));
    ImGui::NewFrame();
    if (draw) draw();
    ImGui::Render();
    ++frame_count;
}

// A handler is recognised by its address, and just the last one is remembered: running a, then b,
// then a again calls on_start on a twice. With frames at 0, a new handler is started but not
// drawn.
void HeadlessUi::run(FrameHandler& handler, int frames) {
    ImGui::SetCurrentContext(context_);
    if (!started_ || started_handler_ != &handler) {
        started_ = true;
        started_handler_ = &handler;
        // The application installs its appearance as it starts.
        use_appearance_atlas();
        handler.on_start(*this);
    }
    for (int i = 0; i < frames; ++i) frame([&] { handler.on_frame(*this); });
}

void HeadlessUi::key_down(ImGuiKey key) { ImGui::GetIO().AddKeyEvent(key, true); }
void HeadlessUi::key_up(ImGuiKey key) { ImGui::GetIO().AddKeyEvent(key, false); }

// Sends an event for each of the four modifiers, held or not, so set_mods(0) releases them all.
void HeadlessUi::set_mods(ImGuiKeyChord mods) {
    ImGuiIO& io = ImGui::GetIO();
    io.AddKeyEvent(ImGuiMod_Ctrl, (mods & ImGuiMod_Ctrl) != 0);
    io.AddKeyEvent(ImGuiMod_Shift, (mods & ImGuiMod_Shift) != 0);
    io.AddKeyEvent(ImGuiMod_Alt, (mods & ImGuiMod_Alt) != 0);
    io.AddKeyEvent(ImGuiMod_Super, (mods & ImGuiMod_Super) != 0);
}

// The copy supplies the terminating zero the toolkit needs; a zero inside the text ends it early.
void HeadlessUi::type_text(std::string_view utf8) { ImGui::GetIO().AddInputCharactersUTF8(std::string(utf8).c_str()); }

void HeadlessUi::mouse_move(float x, float y) { ImGui::GetIO().AddMousePosEvent(x, y); }
void HeadlessUi::mouse_button(int button, bool down) { ImGui::GetIO().AddMouseButtonEvent(button, down); }
void HeadlessUi::mouse_wheel(float dy) { ImGui::GetIO().AddMouseWheelEvent(0.0f, dy); }

void HeadlessUi::press(ImGuiKeyChord chord, const std::function<void()>& draw) {
    ImGui::SetCurrentContext(context_);
    // Splits the chord: ImGuiMod_Ctrl | ImGuiKey_S gives the key ImGuiKey_S and the modifier Ctrl.
    // The modifiers are queued before the key, so they are already held when it goes down.
    const ImGuiKey key = static_cast<ImGuiKey>(chord & ~ImGuiMod_Mask_);
    set_mods(chord & ImGuiMod_Mask_);
    key_down(key);
    frame(draw);
    key_up(key);
    set_mods(0);
    frame(draw);
}

void HeadlessUi::press(ImGuiKeyChord chord, FrameHandler& handler) {
    press(chord, [&] { handler.on_frame(*this); });
}

void HeadlessUi::click(ImVec2 pos, const std::function<void()>& draw, int button) {
    ImGui::SetCurrentContext(context_);
    mouse_move(pos.x, pos.y);
    // This frame lets the widget under the pointer become hovered before the button goes down.
    frame(draw);
    mouse_button(button, true);
    frame(draw);
    mouse_button(button, false);
    frame(draw);
}

void HeadlessUi::click(ImVec2 pos, FrameHandler& handler, int button) {
    click(
        pos, [&] { handler.on_frame(*this); }, button);
}

std::optional<RecordedItem> HeadlessUi::find_item(const ItemQuery& query) const { return find_recorded_item(items(), query); }

bool HeadlessUi::point_at_item(const ItemQuery& query, const std::function<void()>& draw) {
    std::optional<RecordedItem> item = find_item(query);
    // An item that moves (a dialog that is still taking its size) is followed until it stands still.
    for (int attempt = 0; item && attempt < 10; ++attempt) {
        ImGui::SetCurrentContext(context_);
        const ImVec2 at = item->centre();
        mouse_move(at.x, at.y);
        frame(draw);
        const std::optional<RecordedItem> now = find_item(query);
        // The pointer was aimed at the old centre, so it is on the item for certain if this frame
        // drew it in exactly the same place. Otherwise the new rectangle is the next target.
        if (now && now->min.x == item->min.x && now->min.y == item->min.y && now->max.x == item->max.x && now->max.y == item->max.y) return true;
        item = now;
    }
    // Reached with an item when ten frames did not settle it, and without one when a lookup found
    // none or several.
    ADD_FAILURE() << (item ? "the item keeps moving: " : "the last frame drew no item ") << describe(query);
    return false;
}

bool HeadlessUi::click_item(const ItemQuery& query, const std::function<void()>& draw, int button) {
    // When pointing fails no button event is queued, so the click cannot land on something else.
    if (!point_at_item(query, draw)) return false;
    mouse_button(button, true);
    frame(draw);
    mouse_button(button, false);
    frame(draw);
    return true;
}

bool HeadlessUi::click_item(const ItemQuery& query, FrameHandler& handler, int button) {
    return click_item(
        query, [&] { handler.on_frame(*this); }, button);
}

bool HeadlessUi::hover_item(const ItemQuery& query, const std::function<void()>& draw) { return point_at_item(query, draw); }

bool HeadlessUi::hover_item(const ItemQuery& query, FrameHandler& handler) {
    return hover_item(query, [&] { handler.on_frame(*this); });
}

}  // namespace quennel::test
