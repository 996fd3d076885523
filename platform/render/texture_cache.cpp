#include "render/texture_cache.h"

#include "engine/assets/texture.h"
#include "engine/log.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>

namespace render {
namespace {

// Level 0 and every smaller level down to 1x1, each the 2x2 average of the level above (an odd
// side's last row or column counts twice). Made here rather than by glGenerateMipmap: on the
// software rasteriser the driver draws the levels itself, and every later frame that samples
// such a texture stalled the main thread mid-frame until the rasteriser had caught up.
void UploadWithMipmaps(const std::uint8_t* pixels, int w, int h) {
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    std::vector<std::uint8_t> above, level;
    const std::uint8_t* src = pixels;
    int sw = w, sh = h;
    for (int l = 1; sw > 1 || sh > 1; ++l) {
        const int dw = std::max(1, sw / 2), dh = std::max(1, sh / 2);
        level.resize(size_t(dw) * dh * 4);
        for (int y = 0; y < dh; ++y) {
            const int y0 = std::min(2 * y, sh - 1), y1 = std::min(2 * y + 1, sh - 1);
            for (int x = 0; x < dw; ++x) {
                const int x0 = std::min(2 * x, sw - 1), x1 = std::min(2 * x + 1, sw - 1);
                const std::uint8_t* a = src + (size_t(y0) * sw + x0) * 4;
                const std::uint8_t* b = src + (size_t(y0) * sw + x1) * 4;
                const std::uint8_t* c = src + (size_t(y1) * sw + x0) * 4;
                const std::uint8_t* d = src + (size_t(y1) * sw + x1) * 4;
                std::uint8_t* out = level.data() + (size_t(y) * dw + x) * 4;
                for (int k = 0; k < 4; ++k) out[k] = std::uint8_t((a[k] + b[k] + c[k] + d[k] + 2) / 4);
            }
        }
        glTexImage2D(GL_TEXTURE_2D, l, GL_RGBA8, dw, dh, 0, GL_RGBA, GL_UNSIGNED_BYTE, level.data());
        above.swap(level);
        src = above.data();
        sw = dw;
        sh = dh;
    }
}

}  // namespace

TextureCache::~TextureCache() {
    for (auto& [_, e] : entries_) glDeleteTextures(1, &e.id);
}

GLuint TextureCache::Get(const std::shared_ptr<engine::Texture2D>& texture) {
    if (!texture || texture->width() <= 0 || texture->height() <= 0) return 0;
    if (auto it = entries_.find(texture.get()); it != entries_.end()) {
        if (!it->second.owner.expired() && it->second.owner.lock() == texture) return it->second.id;
        glDeleteTextures(1, &it->second.id);  // a new texture at a freed one's address
        entries_.erase(it);
    }
    if (texture->pixels().empty()) return 0;
    if (maxSize_ <= 0) glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize_);
    int w = texture->width(), h = texture->height();
    const std::uint8_t* data = texture->pixels().data();
    std::vector<std::uint8_t> scaled;
    if (w > maxSize_ || h > maxSize_) {
        // Nearest-pixel reduction: the picture still shows, at the resolution the GPU allows.
        const double f = double(maxSize_) / std::max(w, h);
        const int sw = std::max(1, int(w * f)), sh = std::max(1, int(h * f));
        engine::Log::Warning(fmt::format("Texture '{}' is {}x{}, over this GPU's limit of {} pixels per side; drawn at {}x{}",
                                         texture->name(), w, h, maxSize_, sw, sh));
        scaled.resize(size_t(sw) * sh * 4);
        for (int y = 0; y < sh; ++y)
            for (int x = 0; x < sw; ++x) {
                const int sx = std::min(w - 1, int(x / f)), sy = std::min(h - 1, int(y / f));
                std::copy_n(data + (size_t(sy) * w + sx) * 4, 4, scaled.data() + (size_t(y) * sw + x) * 4);
            }
        w = sw;
        h = sh;
        data = scaled.data();
    }
    GLuint id = 0;
    glGenTextures(1, &id);
    glBindTexture(GL_TEXTURE_2D, id);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    UploadWithMipmaps(data, w, h);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    entries_[texture.get()] = {texture, id};
    return id;
}

void TextureCache::Sweep() {
    if (++sweepCounter_ % 60 != 0) return;
    for (auto it = entries_.begin(); it != entries_.end();) {
        if (it->second.owner.expired()) {
            glDeleteTextures(1, &it->second.id);
            it = entries_.erase(it);
        } else {
            ++it;
        }
    }
}

}  // namespace render
