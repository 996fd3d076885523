#pragma once
// Turns changes of the application-wide display mode into scene-wired actions. Listens only
// while enabled, and reports changes only: the mode in force when it is enabled is not
// reported.
#include "engine/object.h"
#include "framework/events/typed_events.h"

namespace Halvane {

class XRUIModeChangeGlobalHandler : public engine::Component {
public:
    // Raised after Change3DMode / Change2DMode, with the new mode.
    KestFramework::Events::BoolEvent OnGlobalXRCanvasModeChange;
    KestFramework::Events::PlainEvent Change2DMode;
    KestFramework::Events::PlainEvent Change3DMode;

    void OnEnable() override;
    void OnDisable() override;

private:
    void OnModeChange(bool use3D);
};

}  // namespace Halvane
