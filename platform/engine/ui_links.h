#pragma once
// Links of a copied component into its own copied hierarchy.
//
// Instantiate copies components without remapping the links they hold (see
// assets/instantiate.h), so a copied list item would still write to the template's text.
// A component that links to controls of its own object or of its descendants remembers,
// in CloneTo, where each linked control sits relative to its own object (child indices
// and the control's index among the components of its type there), and resolves the
// same places in the copy once the copy's hierarchy is complete. Links to anything
// outside the component's own subtree keep pointing at the originals.
#include "engine/object.h"

#include <functional>
#include <vector>

namespace engine {

class SubtreeLinks {
public:
    // In CloneTo: `original` is the source component, `link` one of its links, `field` the
    // copy's field for that link. The field gets the link's value now; Resolve replaces it
    // with the copy's counterpart when the link lies in the source's subtree.
    template <class T>
    void Remember(const Component& original, T* link, T** field) {
        *field = link;
        if (link == nullptr) return;
        std::vector<size_t> path;
        if (!PathBelow(*original.gameObject(), *link->gameObject(), path)) return;
        const auto same = link->gameObject()->template GetComponents<T>();
        size_t index = 0;
        while (index < same.size() && same[index] != link) ++index;
        pending_.push_back({std::move(path), [field, index](GameObject* go) {
                                const auto found = go ? go->GetComponents<T>() : std::vector<T*>{};
                                *field = index < found.size() ? found[index] : nullptr;
                            }});
    }

    // Points the remembered fields at the components in `root`'s copy of the hierarchy;
    // a field whose counterpart is missing there becomes null (it never keeps writing to
    // the source's control).
    // Runs once; later calls do nothing. Safe to call from OnCreate and from the
    // operations that use the links, whichever comes first.
    void Resolve(GameObject& root);

private:
    // Child indices from `top` down to `below`; false when `below` is not `top` or one of
    // its descendants.
    static bool PathBelow(const GameObject& top, const GameObject& below, std::vector<size_t>& path);

    struct Pending {
        std::vector<size_t> path;
        std::function<void(GameObject*)> assign;
    };
    std::vector<Pending> pending_;
};

}  // namespace engine
