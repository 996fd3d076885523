#pragma once
// Puts the current language's texture as the main texture of the mesh renderer of its own
// object: the base-colour texture of the renderer's first material, which is the
// renderer's own copy (other objects sharing the model keep theirs). A renderer without
// materials is left as it is.
#include "ui/multilanguage/language_component.h"
#include "ui/multilanguage/texture_language_base.h"

namespace engine {
class MeshRenderer;
}

namespace KestFramework {

class MeshTextureLanguage : public LanguageComponent<MeshTextureLanguage, TextureLanguageBase> {
public:
    // Taken from this component's own object at creation.
    engine::MeshRenderer* mesh = nullptr;

    engine::MeshRenderer*& Control() { return mesh; }
    void Apply(const LanguageConfig& config);
};

extern template class LanguageComponent<MeshTextureLanguage, TextureLanguageBase>;

}  // namespace KestFramework
