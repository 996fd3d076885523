#pragma once
// A player source provides the user's viewpoint from a rig made from a template: the base
// of the glasses source (and of any other head-mounted source).
#include "ar/xr_player_source_type.h"
#include "engine/object.h"

#include <functional>

namespace engine {
class Camera;
class Scene;
}  // namespace engine

namespace Halvane {

// What a player source instantiates: builds one instance at the root of the given scene
// and returns it, or null when it cannot. A glasses::RigTemplate is one.
using SourceTemplate = std::function<engine::GameObject*(engine::Scene*)>;

class XRPlayerSource : public engine::Component {
public:
    // Scene-set.
    SourceTemplate playerSourceTemplate;

    // True once CreateSourceInstance has made the instance; nothing sets it back.
    bool IsRunning() const { return isRunning_; }
    // The instance made from playerSourceTemplate; null before, or once it is gone.
    engine::GameObject* SourceInstance() const { return sourceInstance_.get(); }

    virtual XRPlayerSourceType SourceType() const = 0;
    // Null when the source cannot tell (yet).
    virtual engine::Transform* MainCameraTransform() = 0;
    virtual engine::Camera* MainCamera() = 0;

    // Null, and nothing made, when a player source already runs
    // (XRPlayerSourceManager::HasSource). Otherwise makes the instance the first time
    // (then IsRunning, then OnSourceInit) and returns it. The instance goes to this
    // component's scene, not to the active one: a source lives as long as its manager
    // (the start scene's), not as long as the scene that was loaded when it started.
    // With no template set, logs an error and makes nothing.
    engine::GameObject* CreateSourceInstance();

protected:
    // Runs once, right after the instance is made.
    virtual void OnSourceInit() {}

private:
    bool isRunning_ = false;
    engine::Ref<engine::GameObject> sourceInstance_;
};

}  // namespace Halvane
