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

void AddMesh(const PrefabNode& node, GameObject* go) {
    if (!node.mesh) return;
    go->AddComponent<MeshFilter>()->SetMesh(node.mesh);
    go->AddComponent<MeshRenderer>()->SetMaterials(node.materials);
}

// Gives `root` (already made, inactive in hierarchy) `node`'s components and descendants,
// in the order a recursive walk makes them (each node, then its subtree, then the next
// sibling), with its own stack: templates may be a thousand levels deep.
void BuildTree(const PrefabNode& node, GameObject* root) {
    AddMesh(node, root);
    std::vector<std::pair<const PrefabNode*, GameObject*>> stack;  // (node to make, its parent)
    auto pushChildren = [&](const PrefabNode& n, GameObject* parent) {
        for (size_t i = n.children.size(); i-- > 0;) stack.push_back({&n.children[i], parent});
    };
    pushChildren(node, root);
    while (!stack.empty()) {
        auto [child, parent] = stack.back();
        stack.pop_back();
        GameObject* c = GameObject::Create(child->name, parent->scene());
        c->transform()->SetParent(parent->transform(), false);
        c->transform()->SetLocalPosition(child->localPosition);
        c->transform()->SetLocalRotation(child->localRotation);
        c->transform()->SetLocalScale(child->localScale);
        AddMesh(*child, c);
        pushChildren(*child, c);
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

// Copies `from`'s components and descendants onto `to`, in the order of a recursive walk,
// with its own stack. Each object's children are taken as they are when it is copied.
void CopyTree(const GameObject& from, GameObject* to) {
    std::vector<std::pair<Transform*, GameObject*>> stack;  // (original child, the copy's parent)
    auto copyOne = [&](const GameObject& original, GameObject* copy) {
        CopyComponents(original, copy);
        const std::vector<Transform*> children = original.transform()->children();  // a snapshot
        for (size_t i = children.size(); i-- > 0;) stack.push_back({children[i], copy});
    };
    copyOne(from, to);
    while (!stack.empty()) {
        auto [child, parent] = stack.back();
        stack.pop_back();
        const GameObject* original = child->gameObject();
        if (!original->IsAlive()) continue;
        GameObject* c = GameObject::Create(original->name(), parent->scene());
        c->SetActive(original->activeSelf());
        c->transform()->SetParent(parent->transform(), false);
        c->transform()->SetLocalPosition(child->localPosition());
        c->transform()->SetLocalRotation(child->localRotation());
        c->transform()->SetLocalScale(child->localScale());
        copyOne(*original, c);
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
    BuildTree(*node, root);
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
    CopyTree(*original, root);
    return Place(root, world, local, parent, worldPositionStays, original->activeSelf());
}

}  // namespace engine
