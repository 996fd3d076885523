#include "engine/assets/prefab.h"

namespace engine {

PrefabTemplate::PrefabTemplate(PrefabNode root) {
    SetName(root.name);
    root_ = std::make_shared<const PrefabNode>(std::move(root));
}

}  // namespace engine
