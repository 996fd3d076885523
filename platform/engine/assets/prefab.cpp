#include "engine/assets/prefab.h"

#include <utility>
#include <vector>

namespace engine {

namespace {

// Takes `node`'s descendants apart level by level, so that each one is destroyed with no
// children left.
void DestroyChildren(std::vector<PrefabNode>& children) {
    std::vector<PrefabNode> pending = std::move(children);
    children.clear();
    while (!pending.empty()) {
        PrefabNode last = std::move(pending.back());
        pending.pop_back();
        for (PrefabNode& child : last.children) pending.push_back(std::move(child));
        last.children.clear();
    }
}

}  // namespace

PrefabNode::~PrefabNode() {
    if (!children.empty()) DestroyChildren(children);
}

PrefabNode& PrefabNode::operator=(PrefabNode&& other) noexcept {
    if (this == &other) return *this;
    // Taken first: `other` may be one of this node's own descendants.
    PrefabNode taken(std::move(other));
    DestroyChildren(children);
    name = std::move(taken.name);
    localPosition = taken.localPosition;
    localRotation = taken.localRotation;
    localScale = taken.localScale;
    mesh = std::move(taken.mesh);
    materials = std::move(taken.materials);
    children = std::move(taken.children);
    return *this;
}

PrefabNode::PrefabNode(const PrefabNode& other) { *this = other; }

PrefabNode& PrefabNode::operator=(const PrefabNode& other) {
    if (this == &other) return *this;
    // Node by node with its own stack: each pair is (source, copy), the copy's own fields
    // set and its children sized before they are visited.
    PrefabNode copy;
    std::vector<std::pair<const PrefabNode*, PrefabNode*>> stack{{&other, &copy}};
    while (!stack.empty()) {
        auto [from, to] = stack.back();
        stack.pop_back();
        to->name = from->name;
        to->localPosition = from->localPosition;
        to->localRotation = from->localRotation;
        to->localScale = from->localScale;
        to->mesh = from->mesh;
        to->materials = from->materials;
        to->children.resize(from->children.size());
        for (size_t i = 0; i < from->children.size(); ++i) stack.push_back({&from->children[i], &to->children[i]});
    }
    return *this = std::move(copy);
}

PrefabTemplate::PrefabTemplate(PrefabNode root) {
    SetName(root.name);
    root_ = std::make_shared<const PrefabNode>(std::move(root));
}

}  // namespace engine
