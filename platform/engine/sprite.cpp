/*
 * Builds shared sprites; FromTexture measures the texture and leaves the rest to Create.
 */
#include "engine/sprite.h"

#include "engine/assets/texture.h"

namespace engine {

std::shared_ptr<Sprite> Sprite::Create(std::shared_ptr<Texture2D> texture, Rect rect, Vector2 pivot,
                                       float pixelsPerUnit) {
    std::shared_ptr<Sprite> s(new Sprite());
    // The name is read before the move below, which leaves this pointer null.
    if (texture) s->name_ = texture->name();
    s->texture_ = std::move(texture);
    s->rect_ = rect;
    s->pivot_ = pivot;
    s->pixelsPerUnit_ = pixelsPerUnit;
    return s;
}

std::shared_ptr<Sprite> Sprite::FromTexture(std::shared_ptr<Texture2D> texture) {
    Rect whole;
    // A 64 by 32 texture gives {0, 0, 64, 32}.
    if (texture) whole = {0, 0, static_cast<float>(texture->width()), static_cast<float>(texture->height())};
    return Create(std::move(texture), whole);
}

}  // namespace engine
