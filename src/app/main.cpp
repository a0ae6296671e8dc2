#include <imgui.h>

#include "core/text.h"
#include "settings/config_file.h"
#include "ui/window_host.h"

namespace {

class StartWindow final : public quennel::FrameHandler {
public:
    explicit StartWindow(quennel::AppConfig config) : config_(std::move(config)) {}

    void on_frame(quennel::WindowHost&) override {
        const ImGuiViewport* viewport = ImGui::GetMainViewport();
        ImGui::SetNextWindowPos(viewport->WorkPos);
        ImGui::SetNextWindowSize(viewport->WorkSize);
        ImGui::Begin("##main", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings);
        ImGui::TextUnformatted("Quennel Zidov");
        ImGui::End();
    }

    void on_exit(quennel::WindowHost&) override { quennel::save_config(config_); }

private:
    quennel::AppConfig config_;
};

}  // namespace

int main() {
    quennel::AppConfig config = quennel::load_config();
    quennel::set_ui_language_flag(static_cast<std::uint8_t>(config.lang));
    quennel::WindowOptions options;
    options.title = "Quennel Zidov";
    options.width = config.window_size[0];
    options.height = config.window_size[1];
    StartWindow handler(std::move(config));
    return quennel::run_window(options, handler);
}
