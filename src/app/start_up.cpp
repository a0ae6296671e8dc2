#include "app/start_up.h"

#include <stb_image.h>
#include <sys/stat.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "app/app_icon.h"
#include "app/product.h"
#include "core/path_text.h"

namespace quennel {

namespace {

PathString absolute_path_text(std::string_view argument) {
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(std::filesystem::path(std::string(argument)), error);
    if (error) return PathString(argument);
    return normalize_path(absolute.string());
}

}  // namespace

std::optional<PathString> pick_start_path(std::span<const std::string_view> arguments) {
    for (const std::string_view argument : arguments) {
        if (argument.empty()) continue;
        const std::string path(argument);
        struct stat st {};
        if (::stat(path.c_str(), &st) == 0) return absolute_path_text(argument);
    }
    return std::nullopt;
}

std::array<float, 2> usable_window_size(const std::array<float, 2>& stored) {
    const AppConfig defaults;
    auto side = [](float value, float fallback, int minimum) {
        if (!std::isfinite(value)) value = fallback;
        return std::clamp(value, static_cast<float>(minimum), main_window_max_side);
    };
    return {side(stored[0], defaults.window_size[0], main_window_min_width), side(stored[1], defaults.window_size[1], main_window_min_height)};
}

std::optional<WindowIcon> decode_window_icon(std::span<const std::uint8_t> png) {
    if (png.empty() || png.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) return std::nullopt;
    int width = 0, height = 0, channels = 0;
    stbi_uc* pixels = stbi_load_from_memory(png.data(), static_cast<int>(png.size()), &width, &height, &channels, 4);
    if (pixels == nullptr) return std::nullopt;
    WindowIcon icon;
    icon.width = width;
    icon.height = height;
    icon.rgba.assign(pixels, pixels + static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
    stbi_image_free(pixels);
    return icon;
}

WindowOptions main_window_options(const AppConfig& config) {
    WindowOptions options;
    options.title = std::string(main_window_title);
    options.app_id = std::string(product_name);
    const std::array<float, 2> size = usable_window_size(config.window_size);
    options.width = size[0];
    options.height = size[1];
    options.min_width = main_window_min_width;
    options.min_height = main_window_min_height;
    if (std::optional<WindowIcon> icon = decode_window_icon(embedded_app_icon_png())) options.icons.push_back(std::move(*icon));
    return options;
}

}  // namespace quennel
