#pragma once
// GL textures for the engine's textures, uploaded on first use and dropped once the engine
// texture is gone. A texture larger than the GPU allows is drawn scaled down to the limit.
#include <epoxy/gl.h>

#include <memory>
#include <unordered_map>
#include <vector>

namespace engine {
class Texture2D;
}

namespace render {

class TextureCache {
public:
    ~TextureCache();
    // 0 for a null, empty or released texture.
    GLuint Get(const std::shared_ptr<engine::Texture2D>& texture);
    // The largest side a texture may have here (the GPU's limit unless lowered).
    void SetMaxSize(int pixels) { maxSize_ = pixels; }
    int maxSize() const { return maxSize_; }
    // Drops textures whose engine texture is gone. Cheap; call once a frame.
    void Sweep();
    size_t size() const { return entries_.size(); }

private:
    struct Entry {
        std::weak_ptr<engine::Texture2D> owner;
        GLuint id = 0;
    };
    std::unordered_map<const engine::Texture2D*, Entry> entries_;
    int maxSize_ = 0;
    unsigned sweepCounter_ = 0;
};

}  // namespace render
