// Textures of pictures that arrive in the background (thumbnails, the quick view's picture), one
// per key, made within a budget of pixel bytes per frame so that many pictures arriving at once do
// not stall a frame: what the budget leaves is made in the next frames.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "ui/texture_factory.h"

namespace quennel {

struct IconPixels;

class PictureTextures {
public:
    // bytes_per_frame: pixel bytes made into textures per frame; the first texture of a frame is
    // always made, whatever its size.
    explicit PictureTextures(TextureFactory& factory, std::size_t bytes_per_frame = 8u << 20);
    ~PictureTextures();  // leaves the textures to the GL context, which the store may outlive
    PictureTextures(const PictureTextures&) = delete;
    PictureTextures& operator=(const PictureTextures&) = delete;

    // The texture under the key, when it was made for this tag (a texture of another tag is not it).
    std::optional<Texture> find(std::string_view key, std::uint64_t tag = 0) const;
    // Whether a picture of that many bytes may be made into a texture in this frame.
    bool may_make(std::size_t bytes) const;
    // Makes the texture under the key (replacing and destroying one of another tag); no id when the
    // renderer could not make it. Counts towards this frame's budget.
    Texture make(std::string key, const IconPixels& pixels, std::uint64_t tag = 0);
    void release(std::string_view key);

    std::size_t size() const { return textures_.size(); }
    std::size_t made_in_this_frame() const;
    TextureFactory& factory() { return factory_; }

private:
    void roll_frame() const;

    struct Entry {
        Texture texture;
        std::uint64_t tag = 0;
    };
    TextureFactory& factory_;
    std::size_t bytes_per_frame_;
    std::unordered_map<std::string, Entry> textures_;
    mutable int frame_ = -1;
    mutable std::size_t bytes_this_frame_ = 0;
    mutable std::size_t made_this_frame_ = 0;
};

}  // namespace quennel
