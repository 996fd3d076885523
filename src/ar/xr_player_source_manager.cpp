/*
 * Answers which camera is the user's, switching from the engine's main camera to the glasses once
 * LoadNrealPlayerSource has run. OnCreate registers the manager and looks up the glasses source,
 * so it must come before the other calls. The static queries go through that registered instance
 * and fall back to the engine's camera when there is no manager or no running source.
 */
#include "ar/xr_player_source_manager.h"

#include "ar/nreal_player_source.h"
#include "engine/camera.h"
#include "engine/log.h"

namespace Halvane {

namespace {
engine::Ref<XRPlayerSourceManager>& InstanceRef() {
    static engine::Ref<XRPlayerSourceManager> instance;
    return instance;
}
}  // namespace

XRPlayerSourceManager* XRPlayerSourceManager::Instance() { return InstanceRef().get(); }

XRPlayerSource* XRPlayerSourceManager::RunningSource() const { return runningSource_.get(); }

NrealPlayerSource* XRPlayerSourceManager::NrealPlayerSource() const { return nrealPlayerSource_.get(); }

void XRPlayerSourceManager::OnCreate() {
    InstanceRef() = this;
    // The class name is qualified because the member function NrealPlayerSource hides it inside
    // this class.
    nrealPlayerSource_ = GetComponentInChildren<Halvane::NrealPlayerSource>();
}

bool XRPlayerSourceManager::HasSource() {
    XRPlayerSourceManager* m = Instance();
    Halvane::NrealPlayerSource* source = m ? m->NrealPlayerSource() : nullptr;
    return source && source->IsRunning();
}

engine::Transform* XRPlayerSourceManager::MainCameraTransform() {
    XRPlayerSourceManager* m = Instance();
    // A null from the running source is passed on as it is; the engine's main camera is not used
    // in its place.
    if (XRPlayerSource* running = m ? m->RunningSource() : nullptr) return running->MainCameraTransform();
    engine::Camera* main = engine::Camera::main();
    return main ? main->transform() : nullptr;
}

engine::Camera* XRPlayerSourceManager::MainCamera() {
    XRPlayerSourceManager* m = Instance();
    if (XRPlayerSource* running = m ? m->RunningSource() : nullptr) return running->MainCamera();
    return engine::Camera::main();
}

XRPlayerSourceType XRPlayerSourceManager::CurrentSourceType() const {
    XRPlayerSource* running = RunningSource();
    return running ? running->SourceType() : XRPlayerSourceType::Non;
}

void XRPlayerSourceManager::LoadNrealPlayerSource() {
    Halvane::NrealPlayerSource* source = NrealPlayerSource();
    if (!source) {
        engine::Log::Error("XRPlayerSourceManager.LoadNrealPlayerSource error: no NrealPlayerSource under " +
                           gameObject()->name());
        return;
    }
    source->CreateSourceInstance();
    runningSource_ = source;
}

}  // namespace Halvane
