// What the frame benchmarks share: a GUI context like the window's, frames without a display, the
// median of the timings, and the figures of frames taken during a tool's intake against as many
// idle ones.
#pragma once

#include <imgui.h>

#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "platform/file_icons.h"
#include "ui/appearance.h"
#include "ui/texture_factory.h"

namespace quennel::bench {

// A context of the window's size, dark theme at 15 points, no settings file.
inline ImGuiContext* create_headless_context() {
    ImGuiContext* context = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(1440.0f, 880.0f);
    apply_appearance(context, Theme::Dark, 15.0f, 1.0f);
    return context;
}

// Starts a frame of 1/60 s, the font atlas built and given a stand-in texture.
inline void begin_headless_frame() {
    ImGuiIO& io = ImGui::GetIO();
    io.DeltaTime = 1.0f / 60.0f;
    if (!io.Fonts->IsBuilt()) io.Fonts->Build();
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    io.Fonts->SetTexID(reinterpret_cast<ImTextureID>(std::intptr_t{1}));
    ImGui::NewFrame();
}

// Icon textures that are never uploaded.
class NullTextures final : public TextureFactory {
public:
    Texture create_texture(const IconPixels&) override { return Texture{reinterpret_cast<ImTextureID>(std::uintptr_t{2}), 16, 16}; }
    void destroy_texture(ImTextureID) override {}
};

inline double median(std::vector<double> v) {
    if (v.empty()) return 0.0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// What one frame cost the window's thread: its wall time, the processor time the thread got, the
// page faults it took, the times it was preempted and the times it waited (a lock, a fault's I/O).
struct FrameCost {
    double wall_us = 0.0;
    double cpu_us = 0.0;
    long faults = 0;
    long preempted = 0;
    long waited = 0;
};

// Measures the frames `draw` makes on the calling thread.
class FrameMeter {
public:
    template <class Draw>
    FrameCost measure(Draw&& draw) {
        const Sample before = sample();
        draw();
        const Sample after = sample();
        FrameCost cost;
        cost.wall_us = std::chrono::duration<double, std::micro>(after.wall - before.wall).count();
        cost.cpu_us = (after.cpu_ns - before.cpu_ns) / 1000.0;
        cost.faults = after.faults - before.faults;
        cost.preempted = after.preempted - before.preempted;
        cost.waited = after.waited - before.waited;
        return cost;
    }

private:
    struct Sample {
        std::chrono::steady_clock::time_point wall;
        double cpu_ns = 0.0;
        long faults = 0;
        long preempted = 0;
        long waited = 0;
    };
    static Sample sample() {
        Sample s;
        timespec cpu{};
        ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu);
        rusage usage{};
        ::getrusage(RUSAGE_THREAD, &usage);
        s.cpu_ns = static_cast<double>(cpu.tv_sec) * 1e9 + static_cast<double>(cpu.tv_nsec);
        s.faults = usage.ru_minflt + usage.ru_majflt;
        s.preempted = usage.ru_nivcsw;
        s.waited = usage.ru_nvcsw;
        s.wall = std::chrono::steady_clock::now();
        return s;
    }
};

// The frames of an intake and the idle frames after it (as many, at most `idle_cap`), drawn with
// the same window showing the results.
struct FrameSeries {
    static constexpr std::size_t idle_cap = 5000;
    std::vector<FrameCost> intake;
    std::vector<FrameCost> idle;

    std::size_t idle_wanted() const { return std::min(intake.size(), idle_cap); }

    static const FrameCost& worst(const std::vector<FrameCost>& frames) {
        return *std::max_element(frames.begin(), frames.end(), [](const FrameCost& a, const FrameCost& b) { return a.wall_us < b.wall_us; });
    }
    double ratio() const { return worst(intake).wall_us / worst(idle).wall_us; }

    // Both worst frames with their processor time, faults and preemptions, the medians, and the
    // processor time of all frames over their wall time.
    void print(std::FILE* out) const {
        const auto line = [&](const char* what, const std::vector<FrameCost>& frames) {
            std::vector<double> walls;
            double wall = 0.0, cpu = 0.0;
            long faults = 0, preempted = 0, waited = 0;
            for (const FrameCost& f : frames) {
                walls.push_back(f.wall_us);
                wall += f.wall_us;
                cpu += f.cpu_us;
                faults += f.faults;
                preempted += f.preempted;
                waited += f.waited;
            }
            const FrameCost& w = worst(frames);
            std::fprintf(out,
                         "%s: %zu frames, median %.0f us; worst %.0f us wall, %.0f us cpu, %ld faults, %ld preempted, %ld waits; "
                         "all: cpu/wall %.2f, %ld faults, %ld preempted, %ld waits\n",
                         what, frames.size(), median(walls), w.wall_us, w.cpu_us, w.faults, w.preempted, w.waited, wall > 0.0 ? cpu / wall : 0.0,
                         faults, preempted, waited);
        };
        line("intake", intake);
        line("idle", idle);
        const auto most_cpu = [](const std::vector<FrameCost>& frames) {
            double most = 0.0;
            for (const FrameCost& f : frames) most = std::max(most, f.cpu_us);
            return most;
        };
        std::fprintf(out, "worst intake frame over worst idle frame: %.2f wall, %.2f cpu (the most processor time of a frame)\n", ratio(),
                     most_cpu(intake) / std::max(most_cpu(idle), 1.0));
    }
};

}  // namespace quennel::bench
