/*
 * Builds coroutines that await one engine condition, then run an optional action once.
 */
#include "framework/util/quick_routine.h"

#include "engine/engine.h"

namespace KestFramework {

engine::Routine QuickRoutine::WaitUntil(std::function<bool()> waitFunc, std::function<void()> doThings) {
    co_await engine::WaitUntil(std::move(waitFunc));
    // The action is a by-value parameter, so it lives in the coroutine's frame and outlasts the
    // wait, even if the caller's own copy is gone.
    if (doThings) doThings();
}

engine::Routine QuickRoutine::WaitWhile(std::function<bool()> waitFunc, std::function<void()> doThings) {
    co_await engine::WaitWhile(std::move(waitFunc));
    if (doThings) doThings();
}

engine::Routine QuickRoutine::WaitNextFrame(std::function<void()> act) {
    co_await engine::NextFrame{};
    if (act) act();
}

engine::Routine QuickRoutine::WaitForSecends(float secends, std::function<void()> act) {
    co_await engine::WaitForSeconds(secends);
    if (act) act();
}

}  // namespace KestFramework
