// What the window shell's drawing keeps besides the App: the textures made through the renderer.
// The frame handler owns them and hands them to the drawing passes, so the App holds no GUI object.
#pragma once

#include <memory>
#include <optional>

#include "platform/window_host.h"
#include "ui/file_type_icons.h"
#include "ui/texture_factory.h"

namespace quennel {

struct ShellResources {
    Texture app_icon;  // the toolbar's application icon (no id when it could not be made)
    std::unique_ptr<FileIconTextures> file_icon_textures;  // the desktop theme's file-type icons
};

// The application icon made from its pixels (none: no icon) and an empty cache of the theme's
// file-type icons, both through the renderer's factory.
ShellResources make_shell_resources(TextureFactory& textures, const std::optional<WindowIcon>& app_icon);

}  // namespace quennel
