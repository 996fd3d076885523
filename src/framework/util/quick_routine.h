#pragma once
// One-shot routines that wait, then act. The caller starts the returned routine on one of
// its components; a missing action is skipped.
#include "engine/routine.h"

#include <functional>

namespace KestFramework {

class QuickRoutine {
public:
    // Waits until waitFunc() is true, tested once per frame (first in the frame it starts).
    static engine::Routine WaitUntil(std::function<bool()> waitFunc, std::function<void()> doThings);
    // Waits while waitFunc() is true, tested once per frame.
    static engine::Routine WaitWhile(std::function<bool()> waitFunc, std::function<void()> doThings);
    static engine::Routine WaitNextFrame(std::function<void()> act);
    // Seconds of the engine's scaled game time.
    static engine::Routine WaitForSecends(float secends, std::function<void()> act);
};

}  // namespace KestFramework
