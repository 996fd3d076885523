#pragma once
// The AR framework's camera manager: auto focus, whether the camera subsystem runs, and the
// camera configurations of the session's frame source.
//
// On the desktop the configurations are those of the assembled frame source: a camera
// device lists its formats' sizes, a frame player the recording's frame size. The
// subsystem runs while the session is Ready or Running. Setting the current configuration
// asks the frame source to switch; a source that cannot keeps its own.
#include "arengine/ar_session.h"

#include <optional>
#include <vector>

namespace vistrel {

class ARCameraManager : public engine::Component {
public:
    // The session whose frame source is the camera; found in the loaded scenes when unset.
    engine::Ref<ARSession> session;

    bool autoFocusRequested = true;
    void SetAutoFocusRequested(bool on) { autoFocusRequested = on; }

    bool subsystemExists() const;
    bool subsystemRunning() const;
    // False while there is no list (no session, or its source lists none yet).
    bool TryGetConfigurations(std::vector<CameraConfiguration>& out) const;
    std::optional<CameraConfiguration> currentConfiguration() const;
    bool SetCurrentConfiguration(const CameraConfiguration& c);

private:
    ARSession* Session() const;
};

}  // namespace vistrel
