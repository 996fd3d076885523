#include "framework/util/timer.h"

#include <cmath>

namespace KestFramework {

void Timer::Update(float delta) {
    realDeltaTime = delta;
    realTime += delta;
    deltaTime = timeScale * delta * TimeMainScale;
    time += deltaTime;

    // Walk the keys that existed when this walk began, oldest first, looking each one up
    // again: an action may cancel, clear or schedule others.
    const int lastKey = keyIndex;
    for (auto it = actions.begin(); it != actions.end() && it->first <= lastKey;) {
        const int key = it->first;
        if (time - it->second.startTime >= it->second.duration) {
            std::function<void()> act = std::move(it->second.action);
            actions.erase(it);
            if (act) act();
        }
        it = actions.upper_bound(key);
    }

    if (time - secondTimer > 1) {
        secondTimer = std::floor(time);
        onSecondCall.Invoke(secondTimer);
    }
}

int Timer::Invoke(float delay, std::function<void()> act) {
    const int key = ++keyIndex;
    actions[key] = ActionInfo{time, delay, std::move(act)};
    return key;
}

void Timer::Cancle(int id) { actions.erase(id); }

bool Timer::IsRunning(int id) const { return actions.count(id) != 0; }

void Timer::Clear() { actions.clear(); }

}  // namespace KestFramework
