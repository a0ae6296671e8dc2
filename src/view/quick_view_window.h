// The quick view window's content: a header row (the type's line icon, the file name, its size, the
// close button and, for text, "Edit"), then the text, the picture or a notice.
#pragma once

#include <optional>

#include "ui/appearance.h"
#include "ui/picture_textures.h"
#include "view/quick_view_content.h"

namespace quennel {

struct QuickViewRequests {
    bool close = false;
    bool edit = false;
};

// The picture's texture of this opening, made from the quick view's pixels the first time (the
// pixels then leave the quick view); none while loading or without a picture.
std::optional<Texture> quick_view_texture(QuickView& view, PictureTextures& textures);
// The texture's key among the picture textures.
inline constexpr std::string_view quick_view_texture_key = "quick-view";

// edit_available: the Edit button is offered (text content, and an editor to hand the file to).
void show_quick_view_window(QuickView& view, PictureTextures& textures, const ThemePalette& palette, bool edit_available,
                            QuickViewRequests& requests);

}  // namespace quennel
