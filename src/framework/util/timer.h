#pragma once
// Timer: a self-driven clock with its own time scale, delayed actions and a once-per-second
// tick. It advances only when its owner calls Update(deltaTime).
//
// Contracts:
//   - Time advances by TimeScale × deltaTime × TimeMainScale per Update; RealTime by deltaTime.
//   - Invoke(time, act) runs `act` once, during the first Update after which at least `time`
//     seconds of this timer's scaled time have passed since scheduling (0 or less: the next
//     Update). Keys start at 1 and are never reused by one timer.
//   - Due actions run in the order they were scheduled, each removed before it runs. An
//     action scheduled during an Update first runs in a later Update; one cancelled (or
//     cleared) during an Update is not called.
//   - One tick per Update at most: when Time is more than one second past the last tick's
//     whole second, OnSecondCall is raised with Time rounded down.
//   - An exception from an action or a tick listener reaches the caller of Update; the
//     actions not yet reached stay pending and run at the next Update.
//   - Main thread only.
#include "engine/event.h"

#include <functional>
#include <map>

namespace KestFramework {

struct ActionInfo {
    float startTime = 0;  // the timer's Time when scheduled
    float duration = 0;   // seconds of scaled time
    std::function<void()> action;  // may be empty
};

class Timer {
public:
    // Scale shared by all timers.
    static inline float TimeMainScale = 1;

    float TimeScale() const { return timeScale; }
    void TimeScale(float scale) { timeScale = scale; }
    float DeltaTime() const { return deltaTime; }
    float RealDeltaTime() const { return realDeltaTime; }
    float Time() const { return time; }
    float RealTime() const { return realTime; }

    // The once-per-second tick, with the whole second reached.
    engine::EventSink<float> OnSecondCall() { return engine::EventSink<float>(onSecondCall); }

    void Update(float deltaTime);
    // Schedules `act`; returns its key.
    int Invoke(float time, std::function<void()> act);
    // Removes pending action `id`; nothing happens when there is none.
    void Cancle(int id);
    bool IsRunning(int id) const;
    // Removes every pending action.
    void Clear();

private:
    float timeScale = 1;
    float deltaTime = 0;
    float realDeltaTime = 0;
    float time = 0;
    float realTime = 0;
    engine::Event<float> onSecondCall;
    float secondTimer = 0;  // the whole second of the last tick
    int keyIndex = 0;       // the last key handed out
    // Pending actions by key. Keys grow with every Invoke, so the map's order is the order
    // of scheduling and no separate key list is needed.
    std::map<int, ActionInfo> actions;
};

}  // namespace KestFramework
