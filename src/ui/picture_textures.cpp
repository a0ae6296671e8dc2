/*
 * Caches textures by key and tag, and counts the pixel bytes uploaded in the current frame.
 * Callers look with find(), ask may_make(), then call make(), which does not check the budget
 * itself. The counters restart lazily, when a call notices that ImGui's frame number has changed.
 */
#include "ui/picture_textures.h"

#include <imgui.h>

#include "platform/file_icons.h"

namespace quennel {

PictureTextures::PictureTextures(TextureFactory& factory, std::size_t bytes_per_frame) : factory_(factory), bytes_per_frame_(bytes_per_frame) {}

// The store may outlive the GL context (the window closes first): its textures go with the context.
PictureTextures::~PictureTextures() = default;

void PictureTextures::roll_frame() const {
    const int frame = ImGui::GetCurrentContext() != nullptr ? ImGui::GetFrameCount() : 0;
    if (frame == frame_) return;
    frame_ = frame;
    bytes_this_frame_ = 0;
    made_this_frame_ = 0;
}

std::optional<Texture> PictureTextures::find(std::string_view key, std::uint64_t tag) const {
    const auto it = textures_.find(std::string(key));
    // An entry whose texture could not be made counts as absent too.
    if (it == textures_.end() || it->second.tag != tag || it->second.texture.id == nullptr) return std::nullopt;
    return it->second.texture;
}

bool PictureTextures::may_make(std::size_t bytes) const {
    roll_frame();
    // With a budget of 8 MiB and 6 already made, a 3 MiB picture has to wait for another frame.
    return made_this_frame_ == 0 || bytes_this_frame_ + bytes <= bytes_per_frame_;
}

Texture PictureTextures::make(std::string key, const IconPixels& pixels, std::uint64_t tag) {
    roll_frame();
    // Destroys the key's old texture whatever its tag, before its entry is overwritten.
    release(key);
    const Texture texture = factory_.create_texture(pixels);
    bytes_this_frame_ += pixels.rgba.size();
    ++made_this_frame_;
    textures_.insert_or_assign(std::move(key), Entry{texture, tag});
    return texture;
}

void PictureTextures::release(std::string_view key) {
    const auto it = textures_.find(std::string(key));
    if (it == textures_.end()) return;
    if (it->second.texture.id != nullptr) factory_.destroy_texture(it->second.texture.id);
    textures_.erase(it);
}

std::size_t PictureTextures::made_in_this_frame() const {
    roll_frame();
    return made_this_frame_;
}

}  // namespace quennel
