/*
 * Records where an object sits below another as child indices, then walks the same indices under a
 * copy's root to find its counterpart.
 */
#include "engine/ui_links.h"

#include <algorithm>

namespace engine {

bool SubtreeLinks::PathBelow(const GameObject& top, const GameObject& below, std::vector<size_t>& path) {
    path.clear();
    const Transform* t = below.transform();
    while (t != nullptr && t != top.transform()) {
        const Transform* parent = t->parent();
        if (parent == nullptr) return false;
        const auto& siblings = parent->children();
        // Indices are gathered from the bottom up: the first child of the second child gives {0,
        // 1}, reversed below to {1, 0}.
        path.push_back(static_cast<size_t>(std::find(siblings.begin(), siblings.end(), t) - siblings.begin()));
        t = parent;
    }
    if (t == nullptr) return false;
    std::reverse(path.begin(), path.end());
    return true;
}

void SubtreeLinks::Resolve(GameObject& root) {
    // Taking the list out first leaves nothing for a later call to assign again.
    std::vector<Pending> pending = std::move(pending_);
    pending_.clear();
    for (Pending& p : pending) {
        GameObject* go = &root;
        for (size_t i : p.path) {
            Transform* t = go->transform();
            if (i >= t->childCount()) {
                go = nullptr;
                break;
            }
            go = t->GetChild(i)->gameObject();
        }
        p.assign(go);
    }
}

}  // namespace engine
