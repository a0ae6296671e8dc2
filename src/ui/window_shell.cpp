// The GLFW window, the Dear ImGui context and the frame loop. The loop sleeps in glfwWaitEvents
// until input arrives or a repaint is due, so an idle window uses no CPU.
//
// Index of this file:
// [SECTION] The window host
// [SECTION] Screenshots
// [SECTION] Frame trace
// [SECTION] Shell resources
// [SECTION] The frame loop

#include "core/task_service.h"  // before the X11 headers and their macros

#include <imgui.h>
#include <imgui_impl_glfw.h>
#include <imgui_impl_opengl3.h>
#include <imgui_internal.h>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#define GLFW_EXPOSE_NATIVE_X11
#define GLFW_EXPOSE_NATIVE_GLX
#include <GL/gl.h>
#include <GLFW/glfw3native.h>
#include <stb_image_write.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cfloat>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <pthread.h>
#include <stop_token>
#include <string>
#include <vector>

#include "core/sanitizers.h"
#include "core/temporary_names.h"
#include "platform/file_icons.h"
#include "ui/frame_damage.h"
#include "ui/item_registry.h"
#include "ui/key_repeat.h"
#include "ui/window_shell.h"

namespace quennel {

//-----------------------------------------------------------------------------
// [SECTION] The window host
//-----------------------------------------------------------------------------

namespace {

using Clock = std::chrono::steady_clock;

std::string g_last_glfw_error;
std::atomic<bool> g_screenshot_requested{false};
std::atomic<bool> g_event_seen{false};

void on_glfw_error(int, const char* description) { g_last_glfw_error = description ? description : "unknown"; }

// Repaint requests of other threads: the earliest deadline, kept as an atomic count of the steady
// clock, and a wake-up of the frame loop. Shared with every handle given out, so a handle that
// outlives the window is harmless: once the window is gone it wakes nothing.
class CrossThreadRepaint {
public:
    void request(std::chrono::milliseconds delay) {
        const std::int64_t at = ticks(Clock::now() + std::max(delay, std::chrono::milliseconds(0)));
        std::int64_t current = deadline_.load(std::memory_order_relaxed);
        while (at < current && !deadline_.compare_exchange_weak(current, at, std::memory_order_relaxed)) {
        }
        // An earlier deadline is already set: its own request woke the loop, which waits for it.
        if (current <= at) return;
        std::lock_guard lock(mutex_);
        if (alive_) glfwPostEmptyEvent();
    }

    std::optional<Clock::time_point> deadline() const {
        const std::int64_t at = deadline_.load(std::memory_order_relaxed);
        if (at == none) return std::nullopt;
        return Clock::time_point(Clock::duration(at));
    }

    // True when the deadline has passed and `now` is not before `not_before`; it is then cleared.
    bool take_due(Clock::time_point now, Clock::time_point not_before) {
        if (now < not_before) return false;
        std::int64_t current = deadline_.load(std::memory_order_relaxed);
        while (current != none && current <= ticks(now)) {
            if (deadline_.compare_exchange_weak(current, none, std::memory_order_relaxed)) return true;
        }
        return false;
    }

    // Called before the window system is shut down: no wake-up is posted afterwards.
    void shut_down() {
        std::lock_guard lock(mutex_);
        alive_ = false;
    }

private:
    static constexpr std::int64_t none = std::numeric_limits<std::int64_t>::max();
    static std::int64_t ticks(Clock::time_point t) { return t.time_since_epoch().count(); }

    std::atomic<std::int64_t> deadline_{none};
    std::mutex mutex_;
    bool alive_ = true;
};

class GlfwHost final : public WindowHost {
public:
    explicit GlfwHost(GLFWwindow* window) : window_(window), cross_thread_(std::make_shared<CrossThreadRepaint>()) {}
    ~GlfwHost() override { shut_down(); }
    void shut_down() { cross_thread_->shut_down(); }

    void request_repaint() override { repaint_now_ = true; }
    void request_repaint_after(std::chrono::milliseconds delay) override {
        const auto at = Clock::now() + delay;
        if (!repaint_at_ || at < *repaint_at_) repaint_at_ = at;
    }
    RepaintHandle repaint_handle() override {
        return RepaintHandle([shared = cross_thread_](std::chrono::milliseconds delay) { shared->request(delay); });
    }
    bool is_minimized() const override { return glfwGetWindowAttrib(window_, GLFW_ICONIFIED) != 0; }
    bool is_occluded() const override { return glfwGetWindowAttrib(window_, GLFW_VISIBLE) == 0; }
    bool is_focused() const override { return glfwGetWindowAttrib(window_, GLFW_FOCUSED) != 0; }
    std::uint64_t native_handle() const override { return static_cast<std::uint64_t>(glfwGetX11Window(window_)); }
    void monitor_size(float& width, float& height) const override {
        width = height = 0.0f;
        GLFWmonitor* monitor = glfwGetPrimaryMonitor();
        if (monitor == nullptr) return;
        const GLFWvidmode* mode = glfwGetVideoMode(monitor);
        if (mode == nullptr) return;
        width = static_cast<float>(mode->width);
        height = static_cast<float>(mode->height);
    }
    std::optional<WindowRect> outer_rect() const override {
        int x = 0, y = 0, width = 0, height = 0;
        glfwGetWindowPos(window_, &x, &y);
        glfwGetWindowSize(window_, &width, &height);
        if (width <= 0 || height <= 0) return std::nullopt;
        int left = 0, top = 0, right = 0, bottom = 0;
        glfwGetWindowFrameSize(window_, &left, &top, &right, &bottom);
        return WindowRect{static_cast<float>(x - left), static_cast<float>(y - top), static_cast<float>(width + left + right),
                          static_cast<float>(height + top + bottom)};
    }
    void set_inner_size(float width, float height) override {
        glfwSetWindowSize(window_, static_cast<int>(std::lround(width)), static_cast<int>(std::lround(height)));
    }
    void set_outer_position(float x, float y) override {
        int left = 0, top = 0, right = 0, bottom = 0;
        glfwGetWindowFrameSize(window_, &left, &top, &right, &bottom);
        glfwSetWindowPos(window_, static_cast<int>(std::lround(x)) + left, static_cast<int>(std::lround(y)) + top);
    }
    std::vector<std::string> take_dropped_files() override { return std::move(dropped_); }
    void request_close() override { glfwSetWindowShouldClose(window_, GLFW_TRUE); }

    void add_dropped(int count, const char** paths) {
        for (int i = 0; i < count; ++i) dropped_.emplace_back(paths[i]);
    }

    // True when a frame must be drawn now; clears the requests it consumes. A request for a frame
    // "now", of this thread or another, waits for the next display refresh after the last frame:
    // a worker that reports often, or a view that asks for every frame, draws at most once a
    // refresh (timed requests wait only after a slow frame; input is never held back).
    bool take_due() {
        const Clock::time_point now = Clock::now();
        bool due = false;
        if (repaint_now_ && now >= next_refresh_) {
            repaint_now_ = false;
            due = true;
        }
        if (repaint_at_ && now >= std::max(*repaint_at_, held_until_)) {
            repaint_at_.reset();
            due = true;
        }
        if (cross_thread_->take_due(now, next_refresh_)) due = true;
        return due;
    }
    // The earliest repaint asked for, by the UI thread or another one.
    std::optional<Clock::time_point> repaint_at() const {
        std::optional<Clock::time_point> at = repaint_at_;
        if (at) at = std::max(*at, held_until_);
        if (repaint_now_ && (!at || next_refresh_ < *at)) at = next_refresh_;
        if (auto other = cross_thread_->deadline()) {
            *other = std::max(*other, next_refresh_);
            if (!at || *other < *at) at = other;
        }
        return at;
    }
    // A frame began: the next refresh of the display is one period later.
    void frame_began(Clock::time_point at, Clock::duration refresh_period) {
        next_refresh_ = at + refresh_period;
        held_until_ = {};
    }
    // A frame was drawn: one slower than a refresh holds every request but input (next_frame_floor).
    void frame_drawn(Clock::time_point began, Clock::time_point swapped, Clock::duration refresh_period) {
        const std::optional<Clock::time_point> floor = next_frame_floor(began, swapped, refresh_period);
        if (!floor) return;
        held_until_ = *floor;
        next_refresh_ = std::max(next_refresh_, held_until_);
    }

private:
    GLFWwindow* window_;
    bool repaint_now_ = false;
    std::optional<Clock::time_point> repaint_at_;
    Clock::time_point next_refresh_{};
    Clock::time_point held_until_{};
    std::vector<std::string> dropped_;
    std::shared_ptr<CrossThreadRepaint> cross_thread_;
};

// The display's refresh period (60 Hz when the monitor does not say).
Clock::duration refresh_period() {
    int hz = 60;
    if (GLFWmonitor* monitor = glfwGetPrimaryMonitor()) {
        if (const GLFWvidmode* mode = glfwGetVideoMode(monitor); mode != nullptr && mode->refreshRate >= 20) hz = mode->refreshRate;
    }
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / hz));
}

GlfwHost* g_host = nullptr;

// Our callbacks are installed before the ImGui backend, which chains to them.
void mark_event() { g_event_seen.store(true, std::memory_order_relaxed); }
void cb_key(GLFWwindow*, int key, int, int action, int) {
    if (action == GLFW_REPEAT) note_glfw_key_repeat(key);
    mark_event();
}
void cb_char(GLFWwindow*, unsigned int) { mark_event(); }
void cb_mouse_button(GLFWwindow*, int, int, int) { mark_event(); }
void cb_cursor_pos(GLFWwindow*, double, double) { mark_event(); }
void cb_scroll(GLFWwindow*, double, double) { mark_event(); }
void cb_focus(GLFWwindow*, int) { mark_event(); }
void cb_enter(GLFWwindow*, int) { mark_event(); }
// The window's pixels were lost (shown again, or resized): the next frame shows the whole.
std::atomic<bool> g_exposed{false};
void cb_size(GLFWwindow*, int, int) {
    g_exposed = true;
    mark_event();
}
void cb_refresh(GLFWwindow*) {
    g_exposed = true;
    mark_event();
}
void cb_iconify(GLFWwindow*, int) { mark_event(); }
void cb_drop(GLFWwindow*, int count, const char** paths) {
    if (g_host) g_host->add_dropped(count, paths);
    mark_event();
}

}  // namespace

//-----------------------------------------------------------------------------
// [SECTION] Screenshots
//-----------------------------------------------------------------------------

namespace {

// Reads the current framebuffer (width x height pixels) and writes it as a PNG file, through a
// temporary file renamed over the target so a reader never sees a partial image.
bool write_framebuffer_png(int width, int height, const std::string& path) {
    if (width <= 0 || height <= 0) return false;
    std::vector<unsigned char> pixels(static_cast<std::size_t>(width) * height * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    // OpenGL rows run bottom-up; PNG rows top-down.
    const std::size_t stride = static_cast<std::size_t>(width) * 4;
    std::vector<unsigned char> flipped(pixels.size());
    for (int y = 0; y < height; ++y) {
        std::copy_n(pixels.data() + (height - 1 - y) * stride, stride, flipped.data() + y * stride);
    }
    for (std::size_t i = 3; i < flipped.size(); i += 4) flipped[i] = 255;
    const std::string tmp = temporary_path_beside(path);
    if (stbi_write_png(tmp.c_str(), width, height, 4, flipped.data(), static_cast<int>(stride)) == 0) {
        std::remove(tmp.c_str());
        return false;
    }
    return std::rename(tmp.c_str(), path.c_str()) == 0;
}

// Test mode: SIGUSR1 asks for a screenshot of the next frame. The signal is blocked before the
// handler starts any thread (the mask is inherited) and taken by a task of the handler's service,
// so that it can wake the frame loop safely. Cancel wakes the task's wait with that same signal.
sigset_t screenshot_signal() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGUSR1);
    return set;
}

TaskId start_screenshot_signal_task(TaskService& tasks) {
    TaskStart signals;
    signals.name = "screenshot signal";
    signals.body = [set = screenshot_signal()](TaskContext& task) {
        const pthread_t self = pthread_self();
        std::stop_callback wake(task.cancel_token(), [self] { pthread_kill(self, SIGUSR1); });
        while (!task.canceled()) {
            int sig = 0;
            if (sigwait(&set, &sig) != 0 || task.canceled()) continue;
            g_screenshot_requested.store(true);
            glfwPostEmptyEvent();
        }
    };
    signals.not_started = [](const Error& error) { std::fprintf(stderr, "screenshots on SIGUSR1: %s\n", error.message.c_str()); };
    return tasks.start(std::move(signals));
}

}  // namespace

//-----------------------------------------------------------------------------
// [SECTION] Frame trace
//-----------------------------------------------------------------------------

namespace {

// QUENNEL_FRAME_TRACE names a file that gets a line per drawn frame: the monotonic clock in ns
// when the frame began and when its buffers were swapped, the µs of work on the frame's thread
// before the copy to the window and the swap, then the text of every "##job_status" item drawn
// (a tool window's counts), tab-separated. Read while the program runs, for the timing of a job from its key to its last
// result on screen.
class FrameTrace {
public:
    explicit FrameTrace(const char* path) {
        if (path != nullptr && *path != '\0') file_ = std::fopen(path, "we");
    }
    ~FrameTrace() {
        if (file_ != nullptr) std::fclose(file_);
    }
    FrameTrace(const FrameTrace&) = delete;
    FrameTrace& operator=(const FrameTrace&) = delete;

    bool on() const { return file_ != nullptr; }

    void write(ImGuiContext* context, Clock::time_point began, Clock::time_point worked, Clock::time_point swapped) {
        if (file_ == nullptr) return;
        const auto ns = [](Clock::time_point t) {
            return static_cast<long long>(std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count());
        };
        std::fprintf(file_, "%lld %lld %lld", ns(began), ns(swapped),
                     static_cast<long long>(std::chrono::duration_cast<std::chrono::microseconds>(worked - began).count()));
        for (const RecordedItem& item : recorded_items(context)) {
            if (item.id_stack_size == 0 || item.id != ImHashStr("##job_status", 0, item.id_stack[0])) continue;
            std::fputc('\t', file_);
            for (const char c : item.label) std::fputc(c == '\t' || c == '\n' ? ' ' : c, file_);
        }
        std::fputc('\n', file_);
        std::fflush(file_);
    }

private:
    std::FILE* file_ = nullptr;
};

}  // namespace

//-----------------------------------------------------------------------------
// [SECTION] Shell resources
//-----------------------------------------------------------------------------

ShellResources make_shell_resources(TextureFactory& textures, const std::optional<WindowIcon>& app_icon) {
    ShellResources resources;
    if (app_icon) resources.app_icon = textures.create_texture(IconPixels{app_icon->width, app_icon->height, app_icon->rgba});
    resources.file_icon_textures = std::make_unique<FileIconTextures>(textures, std::make_unique<FileTypeIconLookup>());
    resources.pictures = std::make_unique<PictureTextures>(textures);
    return resources;
}

//-----------------------------------------------------------------------------
// [SECTION] The frame loop
//-----------------------------------------------------------------------------

namespace {

// The window's picture: a framebuffer of its own that keeps the last frame, so that a frame draws
// only what changed and is copied whole to the window's back buffer (whose content a swap does not
// keep). Without framebuffer objects every frame is drawn whole to the window.
class FramePicture {
public:
    FramePicture() {
        gen_ = load<void (*)(GLsizei, GLuint*)>("glGenFramebuffers");
        delete_ = load<void (*)(GLsizei, const GLuint*)>("glDeleteFramebuffers");
        bind_ = load<void (*)(GLenum, GLuint)>("glBindFramebuffer");
        attach_ = load<void (*)(GLenum, GLenum, GLenum, GLuint, GLint)>("glFramebufferTexture2D");
        status_ = load<GLenum (*)(GLenum)>("glCheckFramebufferStatus");
        blit_ = load<void (*)(GLint, GLint, GLint, GLint, GLint, GLint, GLint, GLint, GLbitfield, GLenum)>("glBlitFramebuffer");
    }
    FramePicture(const FramePicture&) = delete;
    FramePicture& operator=(const FramePicture&) = delete;
    ~FramePicture() { release(); }

    // Binds the picture for drawing, made anew at this size when it has another; false when the
    // frame is to be drawn straight to the window. `fresh` tells that its pixels are not a frame.
    bool bind(int width, int height, bool& fresh) {
        fresh = false;
        if (broken_ || gen_ == nullptr || delete_ == nullptr || bind_ == nullptr || attach_ == nullptr || status_ == nullptr ||
            blit_ == nullptr || width <= 0 || height <= 0) {
            return false;
        }
        if (width != width_ || height != height_ || framebuffer_ == 0) {
            release();
            glGenTextures(1, &texture_);
            GLint previous = 0;
            glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
            glBindTexture(GL_TEXTURE_2D, texture_);
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
            glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
            gen_(1, &framebuffer_);
            bind_(GL_FRAMEBUFFER, framebuffer_);
            attach_(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture_, 0);
            if (status_(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
                bind_(GL_FRAMEBUFFER, 0);
                release();
                broken_ = true;
                return false;
            }
            width_ = width;
            height_ = height;
            fresh = true;
        }
        bind_(GL_FRAMEBUFFER, framebuffer_);
        return true;
    }

    // Copies the picture to the window's back buffer, which is bound again.
    void show() {
        bind_(GL_READ_FRAMEBUFFER, framebuffer_);
        bind_(GL_DRAW_FRAMEBUFFER, 0);
        glDisable(GL_SCISSOR_TEST);
        blit_(0, 0, width_, height_, 0, 0, width_, height_, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        bind_(GL_FRAMEBUFFER, 0);
    }

private:
    template <class F>
    static F load(const char* name) {
        return reinterpret_cast<F>(glfwGetProcAddress(name));
    }

    void release() {
        if (framebuffer_ != 0) delete_(1, &framebuffer_);
        if (texture_ != 0) glDeleteTextures(1, &texture_);
        framebuffer_ = 0;
        texture_ = 0;
        width_ = height_ = 0;
    }

    void (*gen_)(GLsizei, GLuint*) = nullptr;
    void (*delete_)(GLsizei, const GLuint*) = nullptr;
    void (*bind_)(GLenum, GLuint) = nullptr;
    void (*attach_)(GLenum, GLenum, GLenum, GLuint, GLint) = nullptr;
    GLenum (*status_)(GLenum) = nullptr;
    void (*blit_)(GLint, GLint, GLint, GLint, GLint, GLint, GLint, GLint, GLbitfield, GLenum) = nullptr;
    GLuint framebuffer_ = 0;
    GLuint texture_ = 0;
    int width_ = 0;
    int height_ = 0;
    bool broken_ = false;
};

// A software renderer's frames reach the window as the parts that changed: the damage is drawn
// into the back buffer, which then holds the whole last frame, and only that part is copied to the
// window (GLX_MESA_copy_sub_buffer). Mesa's back buffer takes the window's size only at a swap: a
// frame at another size than the last swap's is drawn whole and swapped, and the one after it,
// drawn whole again (a swap leaves the back buffer undefined) at the size the buffer now has, is
// copied whole.
class PartCopy {
public:
    explicit PartCopy(GLFWwindow* window) {
        constexpr int renderer_accelerated = 0x8186;  // GLX_RENDERER_ACCELERATED_MESA
        if (!glfwExtensionSupported("GLX_MESA_copy_sub_buffer") || !glfwExtensionSupported("GLX_MESA_query_renderer")) return;
        const auto query = reinterpret_cast<Bool (*)(int, unsigned int*)>(glfwGetProcAddress("glXQueryCurrentRendererIntegerMESA"));
        unsigned int accelerated = 1;
        if (query == nullptr || !query(renderer_accelerated, &accelerated) || accelerated != 0) return;
        display_ = glfwGetX11Display();
        drawable_ = glfwGetGLXWindow(window);
        if (display_ != nullptr && drawable_ != 0) {
            copy_ = reinterpret_cast<void (*)(Display*, GLXDrawable, int, int, int, int)>(glfwGetProcAddress("glXCopySubBufferMESA"));
        }
    }

    bool on() const { return copy_ != nullptr; }

    // How the frame of this size is shown.
    enum class Way { Swap, Whole, Part };
    Way way(int width, int height) const {
        if (width != width_ || height != height_) return Way::Swap;
        return swapped_ ? Way::Whole : Way::Part;
    }

    // Shows the frame drawn into the back buffer at this size: the rectangle, the whole, or a swap.
    void show(GLFWwindow* window, const PixelRect& rect, int width, int height) {
        switch (way(width, height)) {
            case Way::Swap:
                glfwSwapBuffers(window);
                width_ = width;
                height_ = height;
                swapped_ = true;
                return;
            case Way::Whole: copy(PixelRect{0, 0, width, height}); break;
            case Way::Part: copy(rect); break;
        }
        swapped_ = false;
    }

private:
    void copy(const PixelRect& rect) {
        if (!rect.empty()) copy_(display_, drawable_, rect.x0, height_ - rect.y1, rect.x1 - rect.x0, rect.y1 - rect.y0);
    }

    Display* display_ = nullptr;
    GLXDrawable drawable_ = 0;
    void (*copy_)(Display*, GLXDrawable, int, int, int, int) = nullptr;
    int width_ = 0;  // the back buffer's size: the window's at the last swap
    int height_ = 0;
    bool swapped_ = false;  // the last frame was shown by a swap
};

// An error of the X protocol is told once on the standard error stream; Xlib's own handler would
// end the process. Installed again at each frame, as the window system's library puts the default
// one back after calls that catch errors of their own.
int on_x_error(Display* display, XErrorEvent* error) {
    static std::atomic<bool> told{false};
    if (!told.exchange(true)) {
        char text[256] = "";
        XGetErrorText(display, error->error_code, text, sizeof text);
        std::fprintf(stderr, "X error: %s (request %d.%d); the later ones are not shown\n", text, static_cast<int>(error->request_code),
                     static_cast<int>(error->minor_code));
    }
    return 0;
}

// A hash of where the toolkit's windows are, their sizes, the contents of those fitted to their
// content (whose size follows a frame later), and its open popups; and whether a window is still
// measured (drawn hidden, or scrolled to a target).
struct WindowsState {
    std::uint64_t hash = 0;
    bool measuring = false;
};

WindowsState windows_state(const ImGuiContext& g) {
    WindowsState state;
    std::uint64_t h = 1469598103934665603ull;
    const auto mix = [&h](const auto value) {
        unsigned char bytes[sizeof value];
        std::memcpy(bytes, &value, sizeof value);
        for (const unsigned char b : bytes) h = (h ^ b) * 1099511628211ull;
    };
    for (const ImGuiWindow* window : g.Windows) {
        if (!window->Active) continue;
        mix(window->ID);
        for (const float v : {window->Pos.x, window->Pos.y, window->Size.x, window->Size.y}) mix(v);
        const bool fitted = (window->Flags & ImGuiWindowFlags_AlwaysAutoResize) != 0 ||
                            (window->ChildFlags & (ImGuiChildFlags_AutoResizeX | ImGuiChildFlags_AutoResizeY)) != 0 ||
                            window->AutoFitFramesX > 0 || window->AutoFitFramesY > 0;
        if (fitted) {
            mix(window->ContentSize.x);
            mix(window->ContentSize.y);
        }
        if (window->HiddenFramesCanSkipItems > 0 || window->HiddenFramesCannotSkipItems > 0 || window->HiddenFramesForRenderOnly > 0 ||
            window->ScrollTarget.x < FLT_MAX || window->ScrollTarget.y < FLT_MAX) {
            state.measuring = true;
        }
    }
    mix(g.OpenPopupStack.Size);
    for (const ImGuiPopupData& popup : g.OpenPopupStack) mix(popup.PopupId);
    state.hash = h;
    return state;
}

}  // namespace

int fitted_window_extent(float value, int minimum, int work_area) {
    float largest = 16384.0f;
    if (work_area > 0) largest = std::min(largest, static_cast<float>(work_area) - window_fit_margin);
    largest = std::max(largest, static_cast<float>(minimum));
    if (!std::isfinite(value)) return minimum;
    return static_cast<int>(std::lround(std::clamp(value, static_cast<float>(minimum), largest)));
}

std::optional<Clock::time_point> next_frame_floor(Clock::time_point began, Clock::time_point swapped, Clock::duration refresh_period) {
    const Clock::duration took = swapped - began;
    if (took <= refresh_period) return std::nullopt;
    const Clock::time_point latest = std::min(swapped + 2 * took, began + std::chrono::milliseconds(80));
    const Clock::time_point earliest = std::min(swapped + took + took / 2, latest);
    return std::max(earliest, std::min(latest, swapped + std::chrono::milliseconds(95) - 2 * took));
}

int run_window(const WindowOptions& options, FrameHandler& handler) {
    const char* shot_env = std::getenv("QUENNEL_SCREENSHOT");
    const std::string screenshot_path = shot_env ? shot_env : "";
    if (!screenshot_path.empty()) {
        const sigset_t set = screenshot_signal();
        pthread_sigmask(SIG_BLOCK, &set, nullptr);
    }
    // With a screenshot, the table of the frame's items (QUENNEL_ITEMS), written just before it.
    const char* items_env = std::getenv("QUENNEL_ITEMS");
    const std::string items_path = (items_env && !screenshot_path.empty()) ? items_env : "";

    glfwSetErrorCallback(on_glfw_error);
    if (!glfwInit()) {
        std::fprintf(stderr, "Error: %s\n", g_last_glfw_error.empty() ? "cannot initialise the window system" : g_last_glfw_error.c_str());
        return 1;
    }
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
    glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
    glfwWindowHint(GLFW_RESIZABLE, GLFW_TRUE);
    glfwWindowHint(GLFW_DECORATED, GLFW_TRUE);
    if (!options.app_id.empty()) {
        std::string instance = options.app_id;
        std::transform(instance.begin(), instance.end(), instance.begin(), [](unsigned char c) { return std::tolower(c); });
        glfwWindowHintString(GLFW_X11_CLASS_NAME, options.app_id.c_str());
        glfwWindowHintString(GLFW_X11_INSTANCE_NAME, instance.c_str());
    }

    // The size asked for, fitted to the primary monitor's work area before the window exists (a
    // window larger than the screen is slow to make and to draw).
    int area_width = 0, area_height = 0;
    if (GLFWmonitor* monitor = glfwGetPrimaryMonitor()) {
        int area_x = 0, area_y = 0;
        glfwGetMonitorWorkarea(monitor, &area_x, &area_y, &area_width, &area_height);
    }
    const int width = fitted_window_extent(options.width, options.min_width, area_width);
    const int height = fitted_window_extent(options.height, options.min_height, area_height);
    GLFWwindow* window = glfwCreateWindow(width, height, options.title.c_str(), nullptr, nullptr);
    if (window == nullptr) {
        std::fprintf(stderr, "Error: %s\n", g_last_glfw_error.empty() ? "cannot create the window" : g_last_glfw_error.c_str());
        glfwTerminate();
        return 1;
    }
    glfwSetWindowSizeLimits(window, options.min_width, options.min_height, GLFW_DONT_CARE, GLFW_DONT_CARE);
    if (!options.icons.empty()) {
        std::vector<GLFWimage> images;
        for (const WindowIcon& icon : options.icons) {
            images.push_back(GLFWimage{icon.width, icon.height, const_cast<unsigned char*>(icon.rgba.data())});
        }
        glfwSetWindowIcon(window, static_cast<int>(images.size()), images.data());
    }
    glfwMakeContextCurrent(window);
    glfwSwapInterval(1);

    GlfwHost host(window);
    g_host = &host;
    glfwSetKeyCallback(window, cb_key);
    glfwSetCharCallback(window, cb_char);
    glfwSetMouseButtonCallback(window, cb_mouse_button);
    glfwSetCursorPosCallback(window, cb_cursor_pos);
    glfwSetScrollCallback(window, cb_scroll);
    glfwSetWindowFocusCallback(window, cb_focus);
    glfwSetCursorEnterCallback(window, cb_enter);
    glfwSetWindowSizeCallback(window, cb_size);
    glfwSetWindowRefreshCallback(window, cb_refresh);
    glfwSetWindowIconifyCallback(window, cb_iconify);
    glfwSetDropCallback(window, cb_drop);

    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    FrameTrace trace(std::getenv("QUENNEL_FRAME_TRACE"));
    if (!items_path.empty() || trace.on()) set_item_recording(ImGui::GetCurrentContext(), true);
    ImGui_ImplGlfw_InitForOpenGL(window, true);
    ImGui_ImplOpenGL3_Init("#version 330");

    handler.on_start(host);
    TaskService* tasks = handler.task_service();
    const TaskId screenshot_task = (!screenshot_path.empty() && tasks) ? start_screenshot_signal_task(*tasks) : 0;
    const Clock::duration refresh = refresh_period();
    PartCopy part_copy(window);
    std::optional<FramePicture> picture;  // released while its context is current
    if (!part_copy.on()) picture.emplace();
    FrameDamage damage;

    // A few frames after any input let the toolkit settle hover and active states.
    constexpr int frames_after_event = 3;
    // After those, frames go on (one a refresh) while a window still changes its place or size,
    // opens or is measured, at most this many in a row.
    constexpr int settling_frames = 30;
    int settling_in_a_row = 0;
    std::uint64_t last_windows = 0;
    int extra_frames = frames_after_event;
    int frame_index = 0;
    bool first_shot_done = false;
    // A close the handler declines is taken back, and the frame that shows why is drawn.
    const auto closing = [&] {
        if (!glfwWindowShouldClose(window)) return false;
        if (handler.on_close_request(host)) return true;
        glfwSetWindowShouldClose(window, GLFW_FALSE);
        host.request_repaint();
        return false;
    };
    while (!closing()) {
        if (extra_frames > 0) {
            glfwPollEvents();
        } else if (auto at = host.repaint_at()) {
            const double wait = std::chrono::duration<double>(*at - Clock::now()).count();
            if (wait > 0) glfwWaitEventsTimeout(wait);
            else glfwPollEvents();
        } else {
            glfwWaitEvents();
        }
        if (g_event_seen.exchange(false)) extra_frames = frames_after_event;
        const bool shot_wanted = g_screenshot_requested.load();
        const bool due = host.take_due();
        if (extra_frames == 0 && !due && !shot_wanted) continue;
        if (extra_frames > 0) --extra_frames;
        if (closing()) break;

        const Clock::time_point began = Clock::now();
        host.frame_began(began, refresh);
        ImGui_ImplOpenGL3_NewFrame();
        ImGui_ImplGlfw_NewFrame();
        ImGui::NewFrame();
        handler.on_frame(host);
        ImGui::Render();
        int fb_width = 0, fb_height = 0;
        glfwGetFramebufferSize(window, &fb_width, &fb_height);
        glViewport(0, 0, fb_width, fb_height);
        ImDrawData* draw_data = ImGui::GetDrawData();
        bool fresh = false;
        const bool kept = part_copy.on() || picture->bind(fb_width, fb_height, fresh);
        if (part_copy.on() && part_copy.way(fb_width, fb_height) != PartCopy::Way::Part) fresh = true;
        const PixelRect redrawn = damage.take(*draw_data, fb_width, fb_height, fresh || !kept);
        if (!redrawn.empty()) {
            clip_draw_data(*draw_data, redrawn);
            glEnable(GL_SCISSOR_TEST);
            glScissor(redrawn.x0, fb_height - redrawn.y1, redrawn.x1 - redrawn.x0, redrawn.y1 - redrawn.y0);
            glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
            glClear(GL_COLOR_BUFFER_BIT);
            glDisable(GL_SCISSOR_TEST);
            ImGui_ImplOpenGL3_RenderDrawData(draw_data);
        }
        // The renderer does its part in the copy and the swap.
        const Clock::time_point worked = Clock::now();
        if (picture && kept) picture->show();
        // A screenshot shows a frame that has taken in all the input received before it: while the
        // toolkit still holds queued input, the request waits for a later frame.
        const bool input_pending = ImGui::GetCurrentContext()->InputEventsQueue.Size > 0;
        if (!screenshot_path.empty() && !input_pending && ((!first_shot_done && frame_index >= 2) || g_screenshot_requested.exchange(false))) {
            if (!items_path.empty()) write_item_table(ImGui::GetCurrentContext(), items_path);
            write_framebuffer_png(fb_width, fb_height, screenshot_path);
            first_shot_done = true;
        }
        XSetErrorHandler(on_x_error);
        if (part_copy.on()) {
            const bool exposed = g_exposed.exchange(false);
            part_copy.show(window, exposed ? PixelRect{0, 0, fb_width, fb_height} : redrawn, fb_width, fb_height);
            // The frame after a swap is drawn whole into the buffer of the new size.
            if (part_copy.way(fb_width, fb_height) != PartCopy::Way::Part) extra_frames = std::max(extra_frames, 1);
        } else {
            glfwSwapBuffers(window);
        }
        const Clock::time_point swapped = Clock::now();
        host.frame_drawn(began, swapped, refresh);
        if (trace.on()) trace.write(ImGui::GetCurrentContext(), began, worked, swapped);
        ++frame_index;
        if (io.WantTextInput) host.request_repaint_after(std::chrono::milliseconds(400));
        // The toolkit takes in queued input a little per frame (a key's press and release, a click's
        // down and up, in separate frames): keep drawing until its queue is empty, or fast typing
        // and clicks would wait for the next event to be taken in.
        if (ImGui::GetCurrentContext()->InputEventsQueue.Size > 0) extra_frames = std::max(extra_frames, 1);
        const WindowsState windows = windows_state(*ImGui::GetCurrentContext());
        if ((windows.measuring || windows.hash != last_windows) && settling_in_a_row < settling_frames) {
            ++settling_in_a_row;
            host.request_repaint();
        } else if (!windows.measuring && windows.hash == last_windows) {
            settling_in_a_row = 0;
        }
        last_windows = windows.hash;
    }

    handler.on_exit(host);
    if (screenshot_task != 0) tasks->cancel(screenshot_task);

    picture.reset();
    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplGlfw_Shutdown();
    ImGui::DestroyContext();
    g_host = nullptr;
    host.shut_down();
    check_leaks_now();
    glfwDestroyWindow(window);
    glfwTerminate();
    return 0;
}

}  // namespace quennel
