#pragma once
// Making scene objects from a bundle's templates, and copying scene objects.
//
// Both forms build the whole copy before any hook runs: the copy's root is held inactive
// while its hierarchy and components are made and parented, and then gets its own active
// flag, so OnCreate and OnEnable run once per component, parent first, on a complete
// hierarchy (and not at all while the new parent is inactive in hierarchy).
//
// Placement, for both forms (the template's root pose counts as a world pose):
//   parent null                 the copy is a root of the active scene (the parent's scene
//                               otherwise) with the original's world pose;
//   parent, worldPositionStays false   the original's local pose, now relative to `parent`;
//   parent, worldPositionStays true    the original's world pose is kept under `parent`.
#include <memory>

namespace engine {

class Component;
class GameObject;
class PrefabTemplate;
class Transform;

// Components that can be copied implement this, with the copied fields declared once as in
// assets/cloning.h. Copying a component type in general is not possible (its fields are its
// own), so a scene-object copy carries the transforms, the names, the active flags and the
// components that implement Cloneable; any other component is skipped, silently. A clone that refers to other objects of the copied hierarchy
// keeps referring to the originals (references are not remapped).
class Cloneable {
public:
    virtual ~Cloneable() = default;
    // Adds a copy of this component's data to `target` and returns it. The copy's enabled
    // flag is set by the caller afterwards, to match the original's.
    virtual Component* CloneTo(GameObject& target) const = 0;
};

// One object per template node (name, local pose, and, for nodes with a mesh, a MeshFilter
// and a MeshRenderer holding the node's mesh and materials). Returns the copy's root, or
// null (with an error log) when `prefab` is null or was unloaded.
GameObject* Instantiate(const PrefabTemplate* prefab, Transform* parent = nullptr, bool worldPositionStays = false);
inline GameObject* Instantiate(const std::shared_ptr<PrefabTemplate>& prefab, Transform* parent = nullptr,
                               bool worldPositionStays = false) {
    return Instantiate(prefab.get(), parent, worldPositionStays);
}

// A copy of `original` and its descendants (see Cloneable for what is copied). Returns the
// copy's root, or null (with an error log) when `original` is null or being destroyed.
// `parent` may lie inside the original: the original's hierarchy is read before the copy
// is parented.
GameObject* Instantiate(const GameObject* original, Transform* parent = nullptr, bool worldPositionStays = false);

}  // namespace engine
