#include "ui/multilanguage/mesh_texture_language.h"

#include "engine/assets/mesh.h"

namespace KestFramework {

void MeshTextureLanguage::OnCreate() { mesh = GetComponent<engine::MeshRenderer>(); }

void MeshTextureLanguage::OnLanguageSetting(LanguageType type) {
    const LanguageConfig* config = FindLanguageConfig(textLanguageConfig, type);
    if (config == nullptr || mesh == nullptr || mesh->materials().empty()) return;
    mesh->materials().front().baseColorTexture = config->texture;
}

engine::Component* MeshTextureLanguage::CloneTo(engine::GameObject& target) const {
    auto* c = target.AddComponent<MeshTextureLanguage>();
    c->Label = Label;
    c->textLanguageConfig = textLanguageConfig;
    return c;
}

}  // namespace KestFramework
