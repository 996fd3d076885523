#pragma once
// Puts the current language's texture as the main texture of the mesh renderer of its own
// object: the base-colour texture of the renderer's first material, which is the
// renderer's own copy (other objects sharing the model keep theirs). A renderer without
// materials is left as it is.
#include "engine/assets/instantiate.h"
#include "ui/multilanguage/texture_language_base.h"

namespace engine {
class MeshRenderer;
}

namespace KestFramework {

class MeshTextureLanguage : public TextureLanguageBase, public engine::Cloneable {
public:
    // Taken from this component's own object at creation.
    engine::MeshRenderer* mesh = nullptr;

    void OnCreate() override;
    void OnLanguageSetting(LanguageType type) override;
    engine::Component* CloneTo(engine::GameObject& target) const override;
};

}  // namespace KestFramework
