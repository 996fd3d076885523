/*
 * Assigns the language entry's texture to the mesh's first material; the shared template calls
 * Apply only with an entry and a mesh.
 */
#include "ui/multilanguage/mesh_texture_language.h"

#include "engine/assets/mesh.h"
#include "ui/multilanguage/language_component_impl.h"

namespace KestFramework {

template class LanguageComponent<MeshTextureLanguage, TextureLanguageBase>;

void MeshTextureLanguage::Apply(const LanguageConfig& config) {
    if (!mesh->materials().empty()) mesh->materials().front().baseColorTexture = config.texture;
}

}  // namespace KestFramework
