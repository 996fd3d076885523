/*
 * Clones a mesh component by adding a new one to the target and passing it the source's mesh or
 * materials.
 */
#include "engine/assets/mesh.h"

namespace engine {

Component* MeshFilter::CloneTo(GameObject& target) const {
    auto* copy = target.AddComponent<MeshFilter>();
    copy->SetMesh(mesh_);
    return copy;
}

Component* MeshRenderer::CloneTo(GameObject& target) const {
    auto* copy = target.AddComponent<MeshRenderer>();
    copy->SetMaterials(materials_);
    return copy;
}

}  // namespace engine
