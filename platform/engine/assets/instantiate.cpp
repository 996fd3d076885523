#include "engine/assets/instantiate.h"

#include "engine/assets/mesh.h"
#include "engine/assets/prefab.h"
#include "engine/log.h"
#include "engine/object.h"
#include "engine/scene.h"

namespace engine {
namespace {

struct Pose {
    Vector3 position;
    Quaternion rotation;
    Vector3 scale;
};

// Gives `go` (already made, inactive in hierarchy) `node`'s components and children.
void BuildNode(const PrefabNode& node, GameObject* go) {
    if (node.mesh) {
        go->AddComponent<MeshFilter>()->SetMesh(node.mesh);
        go->AddComponent<MeshRenderer>()->SetMaterials(node.materials);
    }
    for (const PrefabNode& child : node.children) {
        GameObject* c = GameObject::Create(child.name, go->scene());
        c->transform()->SetParent(go->transform(), false);
        c->transform()->SetLocalPosition(child.localPosition);
        c->transform()->SetLocalRotation(child.localRotation);
        c->transform()->SetLocalScale(child.localScale);
        BuildNode(child, c);
    }
}

void CopyComponents(const GameObject& from, GameObject* to) {
    for (const auto& component : from.components()) {
        if (!component->IsAlive()) continue;
        if (const auto* cloneable = dynamic_cast<const Cloneable*>(component.get())) {
            if (Component* copy = cloneable->CloneTo(*to)) copy->SetEnabled(component->enabled());
        }
    }
}

void CopyNode(const GameObject& from, GameObject* to) {
    CopyComponents(from, to);
    const std::vector<Transform*> children = from.transform()->children();  // a snapshot
    for (Transform* child : children) {
        const GameObject* original = child->gameObject();
        if (!original->IsAlive()) continue;
        GameObject* c = GameObject::Create(original->name(), to->scene());
        c->SetActive(original->activeSelf());
        c->transform()->SetParent(to->transform(), false);
        c->transform()->SetLocalPosition(child->localPosition());
        c->transform()->SetLocalRotation(child->localRotation());
        c->transform()->SetLocalScale(child->localScale());
        CopyNode(*original, c);
    }
}

// Places the finished copy and lets its hooks run (see instantiate.h).
GameObject* Place(GameObject* root, const Pose& world, const Pose& local, Transform* parent, bool worldPositionStays,
                  bool active) {
    const Pose& pose = (parent && !worldPositionStays) ? local : world;
    root->transform()->SetLocalPosition(pose.position);
    root->transform()->SetLocalRotation(pose.rotation);
    root->transform()->SetLocalScale(pose.scale);
    if (parent) root->transform()->SetParent(parent, worldPositionStays);
    root->SetActive(active);
    return root;
}

Scene* SceneFor(Transform* parent) { return parent ? parent->gameObject()->scene() : nullptr; }

}  // namespace

GameObject* Instantiate(const PrefabTemplate* prefab, Transform* parent, bool worldPositionStays) {
    if (!prefab) {
        Log::Error("Instantiate: the template is null");
        return nullptr;
    }
    const std::shared_ptr<const PrefabNode> node = prefab->root();
    if (!node) {
        Log::Error("Instantiate: the template was unloaded: " + prefab->name());
        return nullptr;
    }
    GameObject* root = GameObject::Create(node->name, SceneFor(parent));
    root->SetActive(false);
    BuildNode(*node, root);
    const Pose pose{node->localPosition, node->localRotation, node->localScale};
    return Place(root, pose, pose, parent, worldPositionStays, true);
}

GameObject* Instantiate(const GameObject* original, Transform* parent, bool worldPositionStays) {
    if (!original || !original->IsAlive()) {
        Log::Error("Instantiate: the object to copy is null or destroyed");
        return nullptr;
    }
    const Transform* t = original->transform();
    const Pose world{t->position(), t->rotation(), t->lossyScale()};
    const Pose local{t->localPosition(), t->localRotation(), t->localScale()};
    GameObject* root = GameObject::Create(original->name(), SceneFor(parent));
    root->SetActive(false);
    CopyNode(*original, root);
    return Place(root, world, local, parent, worldPositionStays, original->activeSelf());
}

}  // namespace engine
