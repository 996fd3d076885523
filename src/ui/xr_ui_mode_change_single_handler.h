#pragma once
// Turns the mode switches of one canvas root into scene-wired actions. The root is
// `xrCanvas`, or the one on this handler's object when that is not set at creation. Listens
// only while enabled and a root is known; like the root's own event, it reports switches,
// not the mode in force when it is enabled.
#include "engine/object.h"
#include "framework/events/typed_events.h"

namespace Halvane {

class XRUICanvasRoot;

class XRUIModeChangeSingleHandler : public engine::Component {
public:
    // Raised after Change3DMode / Change2DMode, with the root's new mode.
    KestFramework::Events::BoolEvent OnSingleXRCanvasModeChange;
    KestFramework::Events::PlainEvent Change2DMode;
    KestFramework::Events::PlainEvent Change3DMode;
    XRUICanvasRoot* xrCanvas = nullptr;

    void OnCreate() override;
    void OnEnable() override;
    void OnDisable() override;

private:
    void OnModeChange(bool use3D);
    // The root subscribed to at enable: unsubscribed from at disable even if xrCanvas was
    // changed meanwhile, and not touched once it is gone.
    engine::Ref<XRUICanvasRoot> subscribed_;
};

}  // namespace Halvane
