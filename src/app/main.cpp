#include <imgui.h>

#include "ui/window_host.h"

namespace {

class StartWindow final : public quennel::FrameHandler {
public:
    void on_frame(quennel::WindowHost&) override {
        const ImGuiViewport* viewport = ImGui::GetMainViewport();
        ImGui::SetNextWindowPos(viewport->WorkPos);
        ImGui::SetNextWindowSize(viewport->WorkSize);
        ImGui::Begin("##main", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings);
        ImGui::TextUnformatted("Quennel Zidov");
        ImGui::End();
    }
};

}  // namespace

int main() {
    quennel::WindowOptions options;
    options.title = "Quennel Zidov";
    StartWindow handler;
    return quennel::run_window(options, handler);
}
