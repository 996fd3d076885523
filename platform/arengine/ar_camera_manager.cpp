/*
 * Answers camera questions by asking the session and its frame source each time, storing no camera
 * state itself. Every call resolves the session through Session() first, and those about
 * configurations also need an assembled source.
 */
#include "arengine/ar_camera_manager.h"

#include "engine/engine.h"

namespace vistrel {

ARSession* ARCameraManager::Session() const {
    // An explicitly set session wins; the search result is not cached, so a session loaded later
    // is still found.
    if (ARSession* s = session.get()) return s;
    return engine::FindObjectOfType<ARSession>();
}

bool ARCameraManager::subsystemExists() const { return Session() != nullptr; }

bool ARCameraManager::subsystemRunning() const {
    ARSession* s = Session();
    return s && (s->State() == ARSessionState::Ready || s->State() == ARSessionState::Running);
}

bool ARCameraManager::TryGetConfigurations(std::vector<CameraConfiguration>& out) const {
    // Cleared first so that a false return never leaves an older list with the caller.
    out.clear();
    ARSession* s = Session();
    if (!s || !s->Assembly()) return false;
    out = s->Assembly()->Configurations();
    return !out.empty();
}

std::optional<CameraConfiguration> ARCameraManager::currentConfiguration() const {
    ARSession* s = Session();
    if (!s || !s->Assembly()) return std::nullopt;
    return s->Assembly()->CurrentConfiguration();
}

bool ARCameraManager::SetCurrentConfiguration(const CameraConfiguration& c) {
    ARSession* s = Session();
    return s && s->Assembly() && s->Assembly()->SetConfiguration(c);
}

}  // namespace vistrel
