#include "engine/camera.h"

#include "engine/engine.h"

namespace engine {

Camera* Camera::main() {
    Camera* found = nullptr;
    detail::VisitComponents(false, [&](Component* c) {
        auto* cam = dynamic_cast<Camera*>(c);
        if (cam && cam->isMain && cam->isActiveAndEnabled()) {
            found = cam;
            return true;
        }
        return false;
    });
    return found;
}

}  // namespace engine
