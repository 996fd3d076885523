/*
 * Sets up the glasses' session and input rigs and finds the viewer's camera through the glasses'
 * static input call, asking again on each lookup until a camera has been cached.
 */
#include "ar/nreal_player_source.h"

#include "engine/camera.h"
#include "engine/log.h"
#include "glasses/input.h"
#include "glasses/session.h"

namespace Halvane {

glasses::Result<engine::Transform*> NrealPlayerSource::CenterCamera() const {
    return glasses::Input::CenterCameraTransform();
}

engine::Transform* NrealPlayerSource::MainCameraTransform() { return CenterCamera().ValueOr(nullptr); }

engine::Camera* NrealPlayerSource::MainCamera() {
    // A failed lookup is not remembered: while the centre camera has no transform, or its object
    // no Camera, the next call tries again.
    if (!mainCamera_)
        if (engine::Transform* t = MainCameraTransform()) mainCamera_ = t->gameObject()->GetComponent<engine::Camera>();
    return mainCamera_.get();
}

void NrealPlayerSource::OnSourceInit() {
    // The session rig already exists here, since CreateSourceInstance calls this only after
    // storing it.
    XRPlayerSource::OnSourceInit();
    if (engine::GameObject* instance = SourceInstance()) nrealSession_ = instance->GetComponent<glasses::Session>();
    if (nrealInputTemplate)
        inputInstance_ = nrealInputTemplate(gameObject()->scene());
    else
        engine::Log::Error("NrealPlayerSource.OnSourceInit error: nrealInputTemplate is not set on " +
                           gameObject()->name());
    if (engine::GameObject* input = inputInstance_.get()) nrInput_ = input->GetComponent<glasses::Input>();
}

}  // namespace Halvane
