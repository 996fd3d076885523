#pragma once
// What names a map block, and the local pose the holder gives a block's scene object.
#include "engine/math.h"

#include <string>

namespace vistrel {

// A block of a map as the localization service names it. Any field may be empty: the
// holder keys blocks by ID alone.
struct BlockInfo {
    std::string ID;
    std::string Name;
    std::string Timestamp;
};

// A local pose; a new one is the identity (position 0, identity rotation, scale 1).
struct LocalTransform {
    engine::Vector3 Position{0, 0, 0};
    engine::Quaternion Rotation = engine::IdentityRotation();
    engine::Vector3 Scale{1, 1, 1};
};

// When a block (or the block root) shows its scene object.
enum class ActiveControlStrategy {
    HideBeforeFirstFound = 0,  // hidden until localization first finds it, then always shown
    HideWhenNotTracking = 1,   // shown only while localization keeps finding it
    None = 2,                  // always shown
};

}  // namespace vistrel
