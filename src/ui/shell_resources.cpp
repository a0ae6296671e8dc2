/*
 * Builds the shell's textures once a renderer factory exists; the factory is also handed to the
 * icon cache, while the icon lookup passes into its ownership.
 */
#include "ui/shell_resources.h"

#include "platform/file_icons.h"

namespace quennel {

ShellResources make_shell_resources(TextureFactory& textures, const std::optional<WindowIcon>& app_icon) {
    ShellResources resources;
    if (app_icon) resources.app_icon = textures.create_texture(IconPixels{app_icon->width, app_icon->height, app_icon->rgba});
    resources.file_icon_textures = std::make_unique<FileIconTextures>(textures, std::make_unique<FileTypeIconLookup>());
    return resources;
}

}  // namespace quennel
