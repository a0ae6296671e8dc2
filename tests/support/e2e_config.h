// Settings written into the private home of a ProgramRun before the program starts.
#pragma once

#include <filesystem>
#include <functional>
#include <utility>

#include "settings/config_file.h"
#include "support/temp_dir.h"

namespace quennel::test {

// English, no About window at start, the two panes at these folders.
inline AppConfig english_config_with_panes(const std::filesystem::path& left, const std::filesystem::path& right) {
    AppConfig config = default_config();
    config.lang = UiLanguage::En;
    config.hide_about_on_startup = true;
    config.left_path = left.string();
    config.right_path = right.string();
    return config;
}

// The prepare step of a ProgramRun that writes this configuration where the program reads it.
inline std::function<void(const std::filesystem::path&)> writing_config(AppConfig config) {
    return [config = std::move(config)](const std::filesystem::path& home) {
        write_file(home / ".config/Quennel/Quennel/config/config.json", serialize_config(config));
    };
}

}  // namespace quennel::test
