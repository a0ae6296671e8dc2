// A texture factory for headless tests: hands out distinct ids and counts what it was asked.
#pragma once

#include <cstdint>

#include "platform/file_icons.h"
#include "ui/texture_factory.h"

namespace quennel::test {

class FakeTextureFactory final : public TextureFactory {
public:
    Texture create_texture(const IconPixels& pixels) override {
        ++created;
        return Texture{reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(1000 + created)), pixels.width, pixels.height};
    }
    void destroy_texture(ImTextureID) override { ++destroyed; }

    int created = 0;
    int destroyed = 0;
};

}  // namespace quennel::test
