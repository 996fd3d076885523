#pragma once
// The registered manager of the player sources: it owns the glasses source (a child of the
// manager's object) and tells the rest of the application which camera is the user's. In
// phone mode no source runs and the engine's main camera is the user's; once glasses mode
// is entered the glasses source runs for the rest of the run.
#include "ar/xr_player_source_type.h"
#include "framework/util/manager_behaviour.h"

namespace engine {
class Camera;
}

namespace Halvane {

class NrealPlayerSource;
class XRPlayerSource;

class XRPlayerSourceManager : public KestFramework::ManagerBehaviour {
public:
    // The manager, from its creation until it is gone.
    static XRPlayerSourceManager* Instance();

    // The source in use; null in phone mode.
    XRPlayerSource* RunningSource() const;
    // The glasses source found on this object or its active children when the manager was
    // created; null when there is none.
    Halvane::NrealPlayerSource* NrealPlayerSource() const;

    // True when the manager exists, has a glasses source and that source is running.
    static bool HasSource();
    // The running source's camera transform when a source runs (null while that source
    // cannot tell); otherwise the engine's main camera's; otherwise null.
    static engine::Transform* MainCameraTransform();
    // Likewise with the camera itself.
    static engine::Camera* MainCamera();

    // The running source's type, Non when none runs.
    XRPlayerSourceType CurrentSourceType() const;

    // Makes the glasses rigs (only the first time: later calls make nothing) and makes the
    // glasses source the running one. Without a glasses source, logs an error and changes
    // nothing.
    void LoadNrealPlayerSource();

    void OnCreate() override;

private:
    engine::Ref<XRPlayerSource> runningSource_;
    engine::Ref<Halvane::NrealPlayerSource> nrealPlayerSource_;
};

}  // namespace Halvane
