#pragma once
// A sprite: a rectangle of a texture with a pivot, what an image control shows. Sprites are
// shared and never changed once made; the texture is shared with whoever loaded it.
#include "engine/math.h"

#include <memory>
#include <string>

namespace engine {

class Texture2D;

// In texture pixels, with the texture's own origin (top-left corner, rows downwards).
struct Rect {
    float x = 0, y = 0, width = 0, height = 0;
    friend bool operator==(const Rect&, const Rect&) = default;
};

class Sprite {
public:
    // `pivot` is relative to the rectangle: (0, 0) its first corner, (0.5, 0.5) its centre.
    // The rectangle is kept as given; a renderer clips it to the texture. A null texture
    // gives a sprite that shows nothing.
    static std::shared_ptr<Sprite> Create(std::shared_ptr<Texture2D> texture, Rect rect,
                                          Vector2 pivot = {0.5f, 0.5f}, float pixelsPerUnit = 100);
    // The whole texture, pivot at the centre (an empty rectangle for a null texture).
    static std::shared_ptr<Sprite> FromTexture(std::shared_ptr<Texture2D> texture);

    const std::shared_ptr<Texture2D>& texture() const { return texture_; }
    const Rect& rect() const { return rect_; }
    const Vector2& pivot() const { return pivot_; }
    float pixelsPerUnit() const { return pixelsPerUnit_; }
    // The texture's name when made from one.
    const std::string& name() const { return name_; }

private:
    Sprite() = default;
    std::shared_ptr<Texture2D> texture_;
    Rect rect_;
    Vector2 pivot_{0.5f, 0.5f};
    float pixelsPerUnit_ = 100;
    std::string name_;
};

}  // namespace engine
