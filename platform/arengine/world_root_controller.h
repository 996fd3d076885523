#pragma once
// The session's origin: the scene object whose transform the AR world is placed under.
#include "engine/object.h"

#include <string_view>

namespace vistrel {

class WorldRootController : public engine::Component {
public:
    static constexpr std::string_view kTypeName = "vistrel.WorldRootController";
};

}  // namespace vistrel
