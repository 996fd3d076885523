#pragma once
// The glasses player source: its instance is the glasses' session rig, and it makes the
// glasses' input rig beside it. The viewpoint is the glasses' centre camera.
#include "ar/xr_player_source.h"
#include "glasses/result.h"

namespace glasses {
class Input;
class Session;
}  // namespace glasses

namespace Halvane {

class NrealPlayerSource : public XRPlayerSource {
public:
    // Scene-set: the glasses input rig.
    SourceTemplate nrealInputTemplate;

    // The session component of SourceInstance; null before the instance is made.
    glasses::Session* NrealSession() const { return nrealSession_.get(); }
    // The input component of the input rig made with the instance; null before.
    glasses::Input* NrInput() const { return nrInput_.get(); }

    XRPlayerSourceType SourceType() const override { return XRPlayerSourceType::Nreal; }
    // The glasses input's centre-camera transform, or the glasses SDK's reason why there
    // is none (glasses absent or not set up yet).
    glasses::Result<engine::Transform*> CenterCamera() const;
    // CenterCamera, with any failure answered as null.
    engine::Transform* MainCameraTransform() override;
    // The cached centre camera; while the cache is empty, filled from MainCameraTransform
    // when that answers (so it stays empty until the glasses are set up).
    engine::Camera* MainCamera() override;

protected:
    void OnSourceInit() override;

private:
    engine::Ref<glasses::Session> nrealSession_;
    engine::Ref<glasses::Input> nrInput_;
    engine::Ref<engine::GameObject> inputInstance_;
    engine::Ref<engine::Camera> mainCamera_;
};

}  // namespace Halvane
