/*
 * Picks the release by the asset's runtime type; other objects are only logged.
 */
#include "engine/assets/resources.h"

#include "engine/assets/text_asset.h"
#include "engine/assets/texture.h"
#include "engine/log.h"

namespace engine {

void Resources::UnloadAsset(Object* asset) {
    if (!asset) return;
    if (auto* texture = dynamic_cast<Texture2D*>(asset)) {
        texture->ReleasePixels();
    } else if (auto* text = dynamic_cast<TextAsset*>(asset)) {
        // Swapping with an empty temporary gives up the buffer, whereas clear() would normally
        // keep its capacity.
        std::string().swap(text->text_);
    } else {
        Log::Error("Resources.UnloadAsset: not an asset that can be unloaded: " + asset->name());
    }
}

}  // namespace engine
