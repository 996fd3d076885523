#pragma once
// The component on the AR session object that binds the cloud localizer to the AR scene.
#include "arengine/vasta_tracker_frame_filter.h"

#include "engine/object.h"

namespace Halvane {

class CloudLocalizerLuncher : public engine::Component {
public:
    // The session's cloud localizer (scene-set).
    vistrel::VastaTrackerFrameFilter* cls = nullptr;
};

}  // namespace Halvane
