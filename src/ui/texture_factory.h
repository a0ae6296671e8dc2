// Textures made from RGBA pixels. The window shell's renderer owns the GPU, so code that makes
// textures is handed a TextureFactory; tests hand it a fake.
#pragma once

#include <imgui.h>

#include <cstdint>

namespace quennel {

struct IconPixels;

struct Texture {
    ImTextureID id = nullptr;
    int width = 0;
    int height = 0;
};

class TextureFactory {
public:
    virtual ~TextureFactory() = default;
    // A texture of the pixels (straight alpha); an id of nullptr when it cannot be made.
    virtual Texture create_texture(const IconPixels& pixels) = 0;
    virtual void destroy_texture(ImTextureID id) = 0;
    // The largest side of a texture the renderer can make.
    virtual int max_texture_side() const { return 4096; }
};

// OpenGL textures, linear filtering with mipmaps. Use only on the UI thread while the window's GL
// context is current (the window shell's frame handler callbacks).
TextureFactory& gl_texture_factory();

}  // namespace quennel
