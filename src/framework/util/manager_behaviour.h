#pragma once
#include "engine/object.h"

namespace KestFramework {

// Marks a component as a manager: the entry component registers every active one of the
// start scene under its own concrete type. Adds nothing else.
class ManagerBehaviour : public engine::Component {};

}  // namespace KestFramework
