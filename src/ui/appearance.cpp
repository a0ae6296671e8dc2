// Index of this file:
// [SECTION] The appearance state of a context
// [SECTION] Theme palette
// [SECTION] Colour schemes and style
// [SECTION] Installing and reading the appearance

#include "ui/appearance.h"

#include <imgui_impl_opengl3.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "settings/zoom_scale.h"
#include "ui/frame_damage.h"

namespace quennel {

//-----------------------------------------------------------------------------
// [SECTION] The appearance state of a context
//-----------------------------------------------------------------------------

namespace {

// What apply_appearance installed in one context, and what it will install at the next frame.
struct AppearanceState {
    // The key that state_of searches by. Only the address is kept, so it can outlive the context
    // it came from.
    ImGuiContext* context = nullptr;
    Theme theme = Theme::Dark;
    float font_size = default_font_size;
    float zoom = 1.0f;
    // Set from the theme by install, not by apply_appearance, so while a change is pending it
    // still describes the style in use and may differ from `theme`.
    bool dark = true;
    bool pending = false;  // the values above wait for the next frame
    // Configured only when an appearance is installed or the state is made. Readers of the zoom
    // and text size ask this set, since `zoom` and `font_size` above may already hold the next
    // frame's values.
    FontSet fonts;
};

// The hooks that tie a state to its context. Our hooks are recognised by this owner id.
constexpr ImGuiID hook_owner = 0x51554150;

// Each state has its own heap allocation because the hooks keep raw pointers to it: the vector may
// grow or erase entries without moving the states that remain.
std::vector<std::unique_ptr<AppearanceState>>& states() {
    static std::vector<std::unique_ptr<AppearanceState>> all;
    return all;
}

// Matching the owner alone would not be enough: the user data must also be this very state, so a
// hook belonging to another state at a reused context address does not count.
bool has_our_hook(ImGuiContext* context, const AppearanceState* state) {
    for (const ImGuiContextHook& hook : context->Hooks) {
        if (hook.Owner == hook_owner && hook.UserData == state && hook.Type == ImGuiContextHookType_NewFramePre) return true;
    }
    return false;
}

ImVec4 colour(ImU32 value) { return ImGui::ColorConvertU32ToFloat4(value); }
ImVec4 with_alpha(ImU32 value, float alpha) {
    ImVec4 c = colour(value);
    c.w = alpha;
    return c;
}

// The font texture follows the atlas (whose build clears its texture id): the OpenGL backend's
// texture is replaced when it has one; a context without that renderer (headless) keeps the id it
// had set. An atlas the context was given rather than owns may be shared with contexts made
// before it: one that holds the whole set already is taken as it is.
void build_fonts(AppearanceState& state) {
    // The atlas is taken from the current context, so the state's own context must be current
    // here; apply_appearance sees to that with its scope object.
    ImGuiIO& io = ImGui::GetIO();
    // Read before the build, which clears it. Afterwards it tells whether a texture existed and is
    // the id to put back for a context without the OpenGL renderer.
    const ImTextureID previous = io.Fonts->TexID;
    const bool shared_atlas = !ImGui::GetCurrentContext()->FontAtlasOwnedByContext;
    // An atlas owned by the context is built without trying to adopt it. A shared one is rebuilt
    // only when adopt refuses it, which spares the other contexts a change of their fonts.
    if (!shared_atlas || !state.fonts.adopt(*io.Fonts)) state.fonts.build(*io.Fonts);
    io.FontDefault = state.fonts.body_font();
    // A context without a renderer backend has a null name, so the pointer is tested before strcmp
    // reads it.
    const bool opengl = io.BackendRendererName != nullptr && std::strcmp(io.BackendRendererName, "imgui_impl_opengl3") == 0;
    if (!opengl) {
        io.Fonts->SetTexID(previous);
    } else if (previous != nullptr) {
        // Before its first frame the backend makes the texture itself, with its device objects.
        ImGui_ImplOpenGL3_DestroyFontsTexture();
        // The old texture has to be deleted first, because creating one overwrites the backend's
        // handle and the old texture would leak. Creating uploads the new pixels and stores the
        // new id in the atlas. Both calls need the OpenGL context to be current.
        ImGui_ImplOpenGL3_CreateFontsTexture();
    }
    note_textures_changed();
}

// Makes the stored values take effect in the current context. The fonts are configured before
// needs_build is asked, so that the answer is about the new sizes and zoom. It must run outside a
// frame, since it may rebuild the atlas.
void install(AppearanceState& state) {
    const TextSizes sizes = text_sizes(state.font_size);
    state.dark = state.theme == Theme::Dark;
    state.fonts.configure(sizes, state.zoom);
    if (state.fonts.needs_build()) build_fonts(state);
    // The whole style is overwritten, so anything other code changed in it directly is lost at
    // each install.
    ImGui::GetStyle() = appearance_style(state.theme, sizes.body, state.zoom);
    state.pending = false;
}

// Dear ImGui calls this at the start of NewFrame, before the frame uses the atlas, which makes it
// the place where fonts can still be rebuilt.
void on_new_frame(ImGuiContext*, ImGuiContextHook* hook) {
    auto* state = static_cast<AppearanceState*>(hook->UserData);
    // A pending install bakes missing fonts itself. The other branch serves frames with no new
    // appearance, when the font set has come to need a build since the last one.
    if (state->pending) install(*state);
    else if (state->fonts.needs_build()) build_fonts(*state);
}

// Runs while the context is being destroyed and frees its state. After this, pointers obtained
// from current_font_set for that context dangle.
void on_shutdown(ImGuiContext*, ImGuiContextHook* hook) {
    auto& all = states();
    std::erase_if(all, [&](const std::unique_ptr<AppearanceState>& s) { return s.get() == hook->UserData; });
}

// The state of a context, made on first use. A state left behind by a destroyed context whose
// address is reused is recognised by the missing hook and replaced.
AppearanceState& state_of(ImGuiContext* context) {
    auto& all = states();
    for (auto it = all.begin(); it != all.end(); ++it) {
        if ((*it)->context != context) continue;
        if (has_our_hook(context, it->get())) return **it;
        // The erase invalidates the iterator, so the loop must be left at once. A context has at
        // most one state, so there is nothing further to find.
        all.erase(it);
        break;
    }
    auto state = std::make_unique<AppearanceState>();
    state->context = context;
    // Gives the readers the default sizes and zoom 1 before any apply_appearance. Nothing is baked
    // here; that is left to install or to the new frame hook.
    state->fonts.configure(text_sizes(default_font_size), 1.0f);
    ImGuiContextHook frame_hook;
    frame_hook.Type = ImGuiContextHookType_NewFramePre;
    frame_hook.Owner = hook_owner;
    frame_hook.Callback = on_new_frame;
    // The raw pointer stays valid when the unique_ptr is moved into the list below, as the move
    // does not relocate the state itself.
    frame_hook.UserData = state.get();
    // Dear ImGui copies the hook, so a local variable is enough.
    ImGui::AddContextHook(context, &frame_hook);
    ImGuiContextHook shutdown_hook;
    shutdown_hook.Type = ImGuiContextHookType_Shutdown;
    shutdown_hook.Owner = hook_owner;
    shutdown_hook.Callback = on_shutdown;
    shutdown_hook.UserData = state.get();
    ImGui::AddContextHook(context, &shutdown_hook);
    all.push_back(std::move(state));
    // The local pointer is empty after the move, so the state is reached through the list.
    return *all.back();
}

// Even a plain read such as zoom_factor goes through here, so the first one in a context creates
// its state and adds the hooks.
AppearanceState* current_state() {
    ImGuiContext* context = ImGui::GetCurrentContext();
    return context ? &state_of(context) : nullptr;
}

// Makes a context current for a scope and then restores the previous one, which may be null.
// Needed because the style, IO and font calls act on the current context and take no context
// argument.
class CurrentContextScope {
public:
    explicit CurrentContextScope(ImGuiContext* context) : previous_(ImGui::GetCurrentContext()) { ImGui::SetCurrentContext(context); }
    ~CurrentContextScope() { ImGui::SetCurrentContext(previous_); }
    CurrentContextScope(const CurrentContextScope&) = delete;
    CurrentContextScope& operator=(const CurrentContextScope&) = delete;

private:
    ImGuiContext* previous_;
};

}  // namespace

//-----------------------------------------------------------------------------
// [SECTION] Theme palette
//-----------------------------------------------------------------------------

ThemePalette theme_palette(bool dark) {
    if (dark) {
        // Designated initialisers must follow the order of the struct's members. A member left out
        // would become 0, which draws as fully transparent, without a compile error.
        return ThemePalette{
            .panel = rgb(0x0C0E14),
            .window = rgb(0x12141C),
            .control_fill = transparent_colour,
            .hover = rgb(0x171923),
            .field = rgb(0x10121A),
            .border = rgb(0x1E212B),
            .text = rgb(0xF1F3F7),
            .text_muted = rgb(0x7D8394),
            .primary = rgb(0x5B84E8),
            .on_primary = rgb(0x0C0E14),
            .selection = rgb(0x16203A),
            .selection_strong = rgb(0x1D2C50),
            .clear = transparent_colour,
            .accent = rgb(0xD9A63C),
            .danger = rgb(0xE85147),
            .success = rgb(0x3E9E6C),
        };
    }
    return ThemePalette{
        .panel = rgb(0xFDFCFA),
        .window = rgb(0xF7F5F0),
        .control_fill = transparent_colour,
        .hover = rgb(0xF1F3F7),
        .field = rgb(0xFFFFFF),
        .border = rgb(0xDDE1EB),
        .text = rgb(0x0C0E14),
        .text_muted = rgb(0x5A6072),
        .primary = rgb(0x1E3A8A),
        .on_primary = rgb(0xFDFCFA),
        .selection = rgb(0xEDF1FA),
        .selection_strong = rgb(0xD9E1F5),
        .clear = transparent_colour,
        .accent = rgb(0xC98A00),
        .danger = rgb(0xC8322A),
        .success = rgb(0x137A4E),
    };
}

// Follows the installed scheme and not the requested theme: after a theme switch during a frame,
// the old palette is returned until the next frame starts.
ThemePalette current_theme_palette() { return theme_palette(visuals_dark()); }

//-----------------------------------------------------------------------------
// [SECTION] Colour schemes and style
//-----------------------------------------------------------------------------

VisualScheme visual_scheme(Theme theme) {
    // The colour members without a default are indeterminate at this point, so each one has to be
    // assigned below, and a new one needs its line too. The roundings keep the defaults of the
    // struct.
    VisualScheme s;
    const ThemePalette p = theme_palette(theme == Theme::Dark);
    s.dark_mode = theme == Theme::Dark;
    s.text = p.text;
    s.weak_text = p.text_muted;
    s.noninteractive_fill = p.panel;
    s.noninteractive_border = p.border;
    s.inactive_fill = transparent_colour;
    s.inactive_border = p.border;
    s.hovered_fill = p.hover;
    s.hovered_border = p.primary;
    s.active_fill = p.selection;
    s.active_border = p.primary;
    s.open_fill = transparent_colour;
    s.open_border = p.border;
    s.selection_fill = p.selection;
    s.selection_stroke = p.primary;
    s.hyperlink = p.primary;
    s.faint_background = transparent_colour;
    s.extreme_background = p.field;
    s.code_background = p.field;
    s.warning_text = p.accent;
    s.error_text = p.danger;
    s.window_fill = p.window;
    s.window_border = p.border;
    s.panel_fill = p.panel;
    if (s.dark_mode) {
        // The order is offset, blur, spread, colour. The last byte of the colour is the alpha:
        // 0x8C is 140 of 255, about 0.55, against 0x28, about 0.16, in the light scheme.
        s.window_shadow = ShadowStyle{ImVec2(0, 8), 24.0f, 0.0f, rgba(0x0000008C)};
        s.popup_shadow = ShadowStyle{ImVec2(6, 10), 8.0f, 0.0f, rgba(0x00000060)};
    } else {
        s.window_shadow = ShadowStyle{ImVec2(0, 8), 20.0f, 0.0f, rgba(0x00000028)};
        s.popup_shadow = ShadowStyle{ImVec2(6, 10), 8.0f, 0.0f, rgba(0x00000019)};
    }
    return s;
}

ImGuiStyle appearance_style(Theme theme, float body_size_points, float zoom) {
    // Clamped here as well as in apply_appearance, because this function can be called on its own
    // with any zoom.
    zoom = clamp_zoom(zoom);
    const VisualScheme s = visual_scheme(theme);
    const AppearanceMetrics& m = appearance_metrics;

    // The stock scheme of the theme's kind, never the previous style: switching back and forth
    // gives the same result every time.
    ImGuiStyle style;
    if (s.dark_mode) ImGui::StyleColorsDark(&style);
    else ImGui::StyleColorsLight(&style);
    // ScaleAllSizes also scales the mouse cursor and rounds down, so a zoom of 0.5 would turn the
    // scale of 1 into 0. The value is saved and put back.
    const float cursor_scale = style.MouseCursorScale;
    // Has to come before the metrics below, which are already multiplied by the zoom and would
    // otherwise be scaled twice.
    style.ScaleAllSizes(zoom);
    style.MouseCursorScale = cursor_scale;

    style.ItemSpacing = ImVec2(m.item_spacing.x * zoom, m.item_spacing.y * zoom);
    // Frames get the button padding, with enough vertical padding for the minimum interactive height
    // at the body size.
    const float body = std::round(clamp_font_size(body_size_points) * zoom);
    // A frame is as high as its text plus twice this padding. At zoom 1 a body of 15 gives max(4,
    // (24 - 15) / 2) = 4.5, so 24 in all; a body of 18 gives max(4, 3) = 4, so 26.
    const float pad_y = std::max(m.button_padding.y * zoom, (m.interact_min_height * zoom - body) * 0.5f);
    style.FramePadding = ImVec2(m.button_padding.x * zoom, pad_y);
    style.WindowPadding = ImVec2(m.window_margin * zoom, m.window_margin * zoom);
    style.ScrollbarSize = m.scroll_bar_width * zoom;
    style.GrabMinSize = m.scroll_handle_min_length * zoom;
    style.FrameRounding = s.widget_rounding * zoom;
    style.GrabRounding = s.widget_rounding * zoom;
    style.TabRounding = s.widget_rounding * zoom;
    style.WindowRounding = s.window_rounding * zoom;
    style.PopupRounding = s.menu_rounding * zoom;
    // Borders are not multiplied by the zoom and stay one pixel wide at every scale.
    style.FrameBorderSize = 1.0f;
    style.WindowBorderSize = 1.0f;
    style.PopupBorderSize = 1.0f;

    // Entries not assigned below keep the colour of the stock dark or light style.
    ImVec4* c = style.Colors;
    c[ImGuiCol_Text] = colour(s.text);
    c[ImGuiCol_TextDisabled] = colour(s.weak_text);
    c[ImGuiCol_WindowBg] = colour(s.window_fill);
    c[ImGuiCol_PopupBg] = colour(s.window_fill);
    c[ImGuiCol_Border] = colour(s.window_border);
    c[ImGuiCol_BorderShadow] = colour(transparent_colour);
    c[ImGuiCol_FrameBg] = colour(s.extreme_background);
    c[ImGuiCol_FrameBgHovered] = colour(s.hovered_fill);
    c[ImGuiCol_FrameBgActive] = colour(s.active_fill);
    c[ImGuiCol_TitleBg] = colour(s.panel_fill);
    c[ImGuiCol_TitleBgActive] = colour(s.panel_fill);
    c[ImGuiCol_TitleBgCollapsed] = colour(s.panel_fill);
    c[ImGuiCol_MenuBarBg] = colour(s.panel_fill);
    // Scroll bar: no background; the handle at 0.6 opacity, fully opaque when pointed at or dragged.
    c[ImGuiCol_ScrollbarBg] = colour(transparent_colour);
    c[ImGuiCol_ScrollbarGrab] = with_alpha(s.weak_text, 0.6f);
    c[ImGuiCol_ScrollbarGrabHovered] = with_alpha(s.weak_text, 1.0f);
    c[ImGuiCol_ScrollbarGrabActive] = with_alpha(s.weak_text, 1.0f);
    c[ImGuiCol_CheckMark] = colour(s.text);
    c[ImGuiCol_SliderGrab] = colour(s.selection_stroke);
    c[ImGuiCol_SliderGrabActive] = colour(s.selection_stroke);
    c[ImGuiCol_Button] = colour(s.inactive_fill);
    c[ImGuiCol_ButtonHovered] = colour(s.hovered_fill);
    c[ImGuiCol_ButtonActive] = colour(s.active_fill);
    c[ImGuiCol_Header] = colour(s.selection_fill);
    c[ImGuiCol_HeaderHovered] = colour(s.hovered_fill);
    c[ImGuiCol_HeaderActive] = colour(s.active_fill);
    c[ImGuiCol_Separator] = colour(s.noninteractive_border);
    c[ImGuiCol_SeparatorHovered] = colour(s.hovered_border);
    c[ImGuiCol_SeparatorActive] = colour(s.active_border);
    c[ImGuiCol_ResizeGrip] = colour(s.noninteractive_border);
    c[ImGuiCol_ResizeGripHovered] = colour(s.hovered_border);
    c[ImGuiCol_ResizeGripActive] = colour(s.active_border);
    c[ImGuiCol_Tab] = colour(s.inactive_fill);
    c[ImGuiCol_TabHovered] = colour(s.hovered_fill);
    c[ImGuiCol_TabActive] = colour(s.selection_fill);
    c[ImGuiCol_TabUnfocused] = colour(s.inactive_fill);
    c[ImGuiCol_TabUnfocusedActive] = colour(s.selection_fill);
    c[ImGuiCol_TableHeaderBg] = colour(s.noninteractive_fill);
    c[ImGuiCol_TableBorderStrong] = colour(s.noninteractive_border);
    c[ImGuiCol_TableBorderLight] = colour(s.noninteractive_border);
    c[ImGuiCol_TableRowBg] = colour(transparent_colour);
    c[ImGuiCol_TableRowBgAlt] = colour(s.faint_background);
    c[ImGuiCol_TextSelectedBg] = colour(s.selection_fill);
    c[ImGuiCol_DragDropTarget] = colour(s.selection_stroke);
    c[ImGuiCol_NavHighlight] = colour(s.selection_stroke);
    return style;
}

//-----------------------------------------------------------------------------
// [SECTION] Installing and reading the appearance
//-----------------------------------------------------------------------------

static_assert(min_zoom == min_zoom_scale && max_zoom == max_zoom_scale);

// The settings' own rule is used, so the stored and applied zoom cannot disagree; the assertion
// above stops the build if the two pairs of bounds differ.
float clamp_zoom(float scale) { return usable_scale(scale); }

void apply_appearance(ImGuiContext* context, Theme theme, float font_size, float scale) {
    if (context == nullptr) return;
    CurrentContextScope scope(context);
    AppearanceState& state = state_of(context);
    state.theme = theme;
    state.font_size = clamp_font_size(font_size);
    state.zoom = clamp_zoom(scale);
    // Several calls within one frame overwrite each other's values, so the next frame installs
    // only the last. A call between frames installs at once, and install clears the flag, which
    // also settles a change still waiting.
    if (context->WithinFrameScope) state.pending = true;
    else install(state);
}

bool visuals_dark() {
    AppearanceState* state = current_state();
    return state ? state->dark : true;
}

// Taken from the font set so that px() matches the fonts and style on screen while a new zoom is
// pending.
float zoom_factor() {
    AppearanceState* state = current_state();
    return state ? state->fonts.zoom() : 1.0f;
}

// A body of 18 points over the default 15 gives 1.2. The zoom is not part of it, so sizes that
// follow the text need px() as well.
float text_scale() {
    AppearanceState* state = current_state();
    return state ? state->fonts.sizes().body / default_font_size : 1.0f;
}

// The pointer leads into the context's state, so it must not be kept beyond the life of that
// context.
FontSet* current_font_set() {
    AppearanceState* state = current_state();
    return state ? &state->fonts : nullptr;
}

ImFont* font(FontFamily family, float size_points) {
    AppearanceState* state = current_state();
    return state ? state->fonts.font(family, size_points) : nullptr;
}

ImFont* text_style_font(TextStyle style) {
    AppearanceState* state = current_state();
    return state ? state->fonts.text_style_font(style) : nullptr;
}

}  // namespace quennel
