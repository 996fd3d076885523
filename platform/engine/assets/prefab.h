#pragma once
// A template of a scene-object hierarchy, kept as data: what an asset bundle's asset is
// (see asset_bundle.h) and what Instantiate makes scene objects from.
#include "engine/assets/mesh.h"
#include "engine/math.h"
#include "engine/object.h"

#include <memory>
#include <string>
#include <vector>

namespace engine {

// Copying, moving and destroying a node never recurse into its children (hierarchies may be
// a thousand levels deep, and the I/O thread's stack is small).
struct PrefabNode {
    PrefabNode() = default;
    PrefabNode(const PrefabNode& other);
    PrefabNode& operator=(const PrefabNode& other);
    PrefabNode(PrefabNode&&) noexcept = default;
    PrefabNode& operator=(PrefabNode&& other) noexcept;
    ~PrefabNode();

    std::string name;
    Vector3 localPosition{0, 0, 0};
    Quaternion localRotation = IdentityRotation();
    Vector3 localScale{1, 1, 1};
    std::shared_ptr<const Mesh> mesh;      // null for a node without a mesh
    std::vector<MaterialData> materials;   // one per sub-mesh when there is a mesh
    std::vector<PrefabNode> children;      // in file order
};

class PrefabTemplate final : public Object {
public:
    // The template's name is its root's name.
    explicit PrefabTemplate(PrefabNode root);

    // The hierarchy; null once invalidated. Holding the returned pointer keeps the data
    // alive even across invalidation.
    std::shared_ptr<const PrefabNode> root() const { return root_; }
    bool isValid() const { return root_ != nullptr; }
    // Releases the hierarchy (its bundle was unloaded with all its loaded objects).
    // Objects already instantiated from it keep their data.
    void Invalidate() { root_.reset(); }

private:
    std::shared_ptr<const PrefabNode> root_;
};

}  // namespace engine
