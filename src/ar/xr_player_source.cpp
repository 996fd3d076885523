/*
 * Makes a player source's rig from its template at most once while that rig lives, then lets the
 * subclass finish the setup.
 */
#include "ar/xr_player_source.h"

#include "ar/xr_player_source_manager.h"
#include "engine/log.h"

namespace Halvane {

engine::GameObject* XRPlayerSource::CreateSourceInstance() {
    // This also refuses a repeated call on the running glasses source itself; use SourceInstance
    // to get the existing rig.
    if (XRPlayerSourceManager::HasSource()) return nullptr;
    if (!sourceInstance_) {
        if (!playerSourceTemplate) {
            engine::Log::Error("XRPlayerSource.CreateSourceInstance error: playerSourceTemplate is not set on " +
                               gameObject()->name());
            return nullptr;
        }
        sourceInstance_ = playerSourceTemplate(gameObject()->scene());
        if (!sourceInstance_) {
            engine::Log::Error("XRPlayerSource.CreateSourceInstance error: playerSourceTemplate made no instance on " +
                               gameObject()->name());
            return nullptr;
        }
        // Set before OnSourceInit, so the subclass's setup already sees IsRunning as true.
        isRunning_ = true;
        OnSourceInit();
    }
    return sourceInstance_.get();
}

}  // namespace Halvane
