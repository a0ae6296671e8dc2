// The frame time of the editor window drawn headless, showing an 8 MiB file against a 4 KiB one,
// both scrolled to their middle. Prints the medians and, last, "editor_frame: ratio R (target ≤ 2.0)".
//   bench_editor_frame FILE
#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "editor/editor_state.h"
#include "editor/editor_window.h"
#include "headless_frame.h"
#include "ui/appearance.h"

namespace {

using namespace quennel;
using Clock = std::chrono::steady_clock;

// Draws one complete frame holding a single editor window. ImGui keys a window's stored state by
// its name, so the two states need different names to keep theirs apart. Render closes the frame
// and builds the draw lists, which go to no display, and the requests are dropped.
void draw(EditorState& state, const char* window) {
    bench::begin_headless_frame();
    ImGui::SetNextWindowPos(ImVec2(20, 20));
    ImGui::SetNextWindowSize(ImVec2(900, 640));
    ImGui::Begin(window, nullptr, ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoSavedSettings);
    EditorWindowContent content;
    content.state = &state;
    EditorWindowRequests requests;
    show_editor_window(content, requests);
    ImGui::End();
    ImGui::Render();
}

// Builds the editor state from the text passed in; the path only labels the document, and nothing
// is read from it here.
EditorState state_of(std::string text, EditorSession& session) {
    LoadedDocument loaded{EditorLoadResult{EditorLoadResult::Loaded{build_text_document(std::move(text), TextEncoding::Utf8), {}}},
                          local_document_file(*LocalPath::from_text("/bench/text.txt")),
                          *LocalPath::from_text("/bench/text.txt"),
                          "text.txt",
                          "/bench",
                          std::nullopt,
                          std::nullopt};
    EditorState state = *make_editor_state(session, std::move(loaded));
    // Scrolled to the middle, the cursor there.
    const std::size_t middle = line_start(state.edit, line_count(state.edit) / 2);
    // Equal ends make an empty selection, which is just a cursor.
    set_text_selection(state.edit, state.buffer, middle, middle);
    state.focus_pending = false;
    return state;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: bench_editor_frame FILE\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    const std::string big((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Cuts after the first line break at or after offset 4096, so the small text ends with a whole
    // line: a break at 4100 gives 4101 bytes.
    const std::string small = big.substr(0, big.find('\n', 4096) + 1);

    ImGuiContext* context = bench::create_headless_context();
    ImGuiIO& io = ImGui::GetIO();
    if (!io.Fonts->IsBuilt()) io.Fonts->Build();
    EditorSession session;
    EditorState large = state_of(big, session);
    EditorState tiny = state_of(small, session);
    // The pointer rests over the text, as it mostly does.
    io.AddMousePosEvent(400.0f, 300.0f);
    // Untimed rounds take the first-frame work, such as creating both windows, out of the figures.
    for (int i = 0; i < 60; ++i) {
        draw(large, "large");
        draw(tiny, "tiny");
    }
    constexpr int frames = 400;
    std::vector<double> large_t, tiny_t;
    // The two windows take turns within each round, so a change in the machine's speed falls on
    // both series alike. The reading t1 ends one frame and starts the next.
    for (int i = 0; i < frames; ++i) {
        const auto t0 = Clock::now();
        draw(large, "large");
        const auto t1 = Clock::now();
        draw(tiny, "tiny");
        const auto t2 = Clock::now();
        large_t.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
        tiny_t.push_back(std::chrono::duration<double, std::micro>(t2 - t1).count());
    }
    // The median of 400 samples is element 200 after sorting, so a few slow frames hardly move it.
    const double l = bench::median(large_t), t = bench::median(tiny_t);
    std::printf("%zu bytes, %zu lines: %.1f us per frame; %zu bytes: %.1f us per frame\n", large.buffer.size(), line_count(large.edit), l,
                tiny.buffer.size(), t);
    // Medians of 300 us and 200 us print 1.50. The target is only printed: the exit status stays 0
    // whatever the ratio.
    std::printf("editor_frame: ratio %.2f (target ≤ 2.0)\n", l / t);
    ImGui::DestroyContext(context);
    return 0;
}
