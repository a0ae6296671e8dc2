/*
 * Turns RGBA pixel buffers into OpenGL textures and hands them out as ImGui texture ids. The GL
 * name travels inside the pointer-sized id, so creating and deleting convert between the two
 * without a lookup table. Both call note_textures_changed once the GL work is done. Callers share
 * one factory object, built on first use.
 */
#include "ui/texture_factory.h"

#define GLFW_INCLUDE_NONE
#include <GL/gl.h>
#include <GLFW/glfw3.h>

#include <cstdint>

#include "platform/file_icons.h"
#include "ui/frame_damage.h"

namespace quennel {

namespace {

class GlTextureFactory final : public TextureFactory {
public:
    Texture create_texture(const IconPixels& pixels) override {
        Texture texture;
        // The product is taken in std::size_t so that large sides do not overflow int. A 16 by 16
        // icon must bring exactly 1024 bytes, since the upload reads that many whatever the buffer
        // holds.
        if (pixels.width < 1 || pixels.height < 1 || pixels.rgba.size() != static_cast<std::size_t>(pixels.width) * pixels.height * 4) {
            return texture;
        }
        GLint previous = 0;
        // Saved here and restored after the upload, so the caller's texture binding survives.
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
        GLuint name = 0;
        glGenTextures(1, &name);
        if (name == 0) return texture;
        glBindTexture(GL_TEXTURE_2D, name);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, pixels.width, pixels.height, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.rgba.data());
        // Icons are drawn at many sizes: mipmaps keep them smooth when drawn smaller.
        using GenerateMipmap = void (*)(GLenum);
        // Looked up once; a null result is kept too. The filter must then avoid mipmaps, or the
        // texture would be incomplete.
        static const auto generate_mipmap = reinterpret_cast<GenerateMipmap>(glfwGetProcAddress("glGenerateMipmap"));
        if (generate_mipmap != nullptr) {
            generate_mipmap(GL_TEXTURE_2D);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
        } else {
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        }
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
        note_textures_changed();
        texture.id = reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(name));
        texture.width = pixels.width;
        texture.height = pixels.height;
        return texture;
    }

    int max_texture_side() const override {
        GLint side = 0;
        glGetIntegerv(GL_MAX_TEXTURE_SIZE, &side);
        return side > 0 ? side : 4096;
    }

    void destroy_texture(ImTextureID id) override {
        const GLuint name = static_cast<GLuint>(reinterpret_cast<std::uintptr_t>(id));
        if (name == 0) return;
        glDeleteTextures(1, &name);
        note_textures_changed();
    }
};

}  // namespace

TextureFactory& gl_texture_factory() {
    static GlTextureFactory factory;
    return factory;
}

}  // namespace quennel
