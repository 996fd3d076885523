#pragma once
// Small components that react to the session's frame source once the session is ready,
// and the frame player controller that points the player at the debug recording.
#include "arengine/ar_session.h"
#include "arengine/frame_player.h"
#include "framework/events/typed_events.h"

#include "engine/object.h"

#include <vector>

namespace Halvane {

class IFrameDataInput {
public:
    virtual ~IFrameDataInput() = default;
};

class FrameDataInput : public engine::Component, public IFrameDataInput {};

class FrameSourceSubInitializing : public engine::Component {
public:
    std::vector<engine::GameObject*> DisableOnInit;
    std::vector<engine::GameObject*> EnableOnInit;
    virtual void Initialize();
};

class FrameSourceChecking : public engine::Component {
public:
    vistrel::ARSession* Session = nullptr;
    KestFramework::Events::MultiEvent<vistrel::FrameSource*> FrameSourceChackFinish;

    void OnStart() override;  // InitChacking
    void OnDestroy() override;  // ReleaseChacking
    void OnStateChanged(vistrel::ARSessionState state);

private:
    engine::Ref<vistrel::ARSession> subscribed_;
};

class FramePlayerController : public FrameDataInput {
public:
    vistrel::FramePlayer* player = nullptr;
    void OnCreate() override;
    void OnStart() override;
};

}  // namespace Halvane
