#include "engine/camera.h"

#include <algorithm>

namespace engine {

namespace {
// Only cameras between their enable and disable hooks are listed, so a pointer here is
// always to a live component.
std::vector<Camera*>& Enabled() {
    static std::vector<Camera*> cameras;
    return cameras;
}
}  // namespace

Camera* Camera::main() {
    for (Camera* c : Enabled())
        if (c->isMain) return c;
    return nullptr;
}

const std::vector<Camera*>& Camera::allCameras() { return Enabled(); }

void Camera::OnEnable() { Enabled().push_back(this); }

void Camera::OnDisable() { std::erase(Enabled(), this); }

}  // namespace engine
