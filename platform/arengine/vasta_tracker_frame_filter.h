#pragma once
// The cloud localizer: a frame filter of the AR session that sends camera frames to the
// localization service. This is the part the annotation entities need: its block holder.
#include "arengine/block_holder.h"

#include "engine/object.h"

namespace vistrel {

class VastaTrackerFrameFilter : public engine::Component {
public:
    // The holder of this localizer's blocks: the BlockHolder on the filter's object, added
    // on first use when the scene did not put one there.
    BlockHolder* MapHolder() {
        if (!mapHolder_) {
            mapHolder_ = GetComponent<BlockHolder>();
            if (!mapHolder_) mapHolder_ = gameObject()->AddComponent<BlockHolder>();
        }
        return mapHolder_.get();
    }

private:
    engine::Ref<BlockHolder> mapHolder_;
};

}  // namespace vistrel
