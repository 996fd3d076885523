#pragma once
// The engine: owns the scene graph and runs frames.
//
// Between frames, a clock (ManualClock, RealClock) runs the window pump, when a window set
// one (SetWindowPump), and only then asks its stop condition: the window's input events
// queue for step 2, presses on the drawn interface reach its controls, and a resize or a
// close is seen before the next frame.
//
// One frame (Engine::RunFrame), in this order:
//   1. advance time (scaled and unscaled delta, frame count)
//   2. input: the window's queued events and every queued control change reach the input
//      devices, and the handlers of the enabled actions run (the input step, SetInput;
//      installed once at start-up)
//   3. poll transfers (web requests publish their snapshot) and scene operations
//   4. before-first-frame hooks (OnStart) of components enabled since the last start step
//   5. per-frame hooks (OnUpdate)
//   6. resume routines whose wait is satisfied
//   7. completion callbacks of async operations that were seen done
//   8. late per-frame hooks (OnLateUpdate)
//   9. render, when a renderer is attached
//  10. deferred destruction
// Everything runs on the calling (main) thread. Exactly one Engine exists at a time.
#include "engine/object.h"
#include "engine/scene.h"

#include <chrono>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

namespace engine {

class Time {
public:
    static float deltaTime();
    static float unscaledDeltaTime();
    static double time();           // scaled seconds since start
    static double unscaledTime();   // unscaled seconds since start
    static float timeScale();
    static void SetTimeScale(float scale);
    static long long frameCount();  // frames begun so far (1 during the first frame)
    // Real seconds since the engine started. Under the manual clock this is the sum of the
    // stepped deltas, so tests stay deterministic.
    static double realtimeSinceStartup();
    // Longest delta one frame may advance (default 1/3 s): a stall does not jump timers.
    static void SetMaximumDeltaTime(float seconds);
};

class Engine {
public:
    Engine();
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    static Engine& Current();
    static bool Exists();

    // Runs one frame that advances time by dt seconds (unscaled).
    void RunFrame(double dt);

    // The input system's update (step 2); null: none. One at a time: a new one replaces it.
    void SetInput(std::function<void()> update);
    bool hasInput() const { return static_cast<bool>(input_); }
    // Work to do in the poll step, before scene operations (web transfers). Runs every frame.
    void AddTransferPoller(std::function<void()> poll);
    // The renderer's hook (step 9).
    void SetRenderer(std::function<void()> render);
    // The window's event pump, run between frames by the clocks; null: none.
    void SetWindowPump(std::function<void()> pump);
    // Runs the window pump now, if there is one (what the clocks do before each frame).
    void PumpWindow();

    // Application notifications, sent to every enabled and active component.
    void SendPause(bool paused);
    void SendFocus(bool focused);
    // Sends OnQuit and destroys every scene. Called once at the end of a run.
    void Shutdown();

    bool quitRequested() const { return quitRequested_; }
    void RequestQuit() { quitRequested_ = true; }

    // Counters for tests and diagnostics.
    size_t liveObjectCount() const { return objects_.size(); }


private:
    friend class GameObject;
    friend class Component;
    friend class Coroutine;
    friend class SceneManager;
    friend void Destroy(Object*);
    friend void DestroyImmediate(Object*);
    friend class Time;
    friend class RealClock;

    void Register(std::unique_ptr<GameObject> go);
    void Unregister(GameObject* go);  // frees it
    void EnqueueStart(Component* c);
    void SetLive(Component* c, bool live);
    void AddToFrameLists(Component* c);
    void AddRoutine(Coroutine* c);
    void RemoveRoutine(Coroutine* c);
    void ScheduleDestroy(Object* obj);
    void DestroyNow(GameObject* go);
    void DestroyNow(Component* c);
    // Stops the routines and runs the disabled hook of a component about to be destroyed.
    void StopForDestroy(Component* c);
    void RunStarts();
    void RunDeferredDestruction();
    void StepSceneOperations();

    // Time
    double time_ = 0, unscaledTime_ = 0, realStart_ = 0;
    float delta_ = 0, unscaledDelta_ = 0, timeScale_ = 1, maxDelta_ = 1.f / 3.f;
    long long frame_ = 0;
    bool quitRequested_ = false;
    bool shutDown_ = false;
    double manualReal_ = 0;

    std::unordered_map<GameObject*, std::unique_ptr<GameObject>> objects_;
    std::vector<Component*> updates_, lateUpdates_, starts_;
    bool updatesDirty_ = false, lateDirty_ = false;
    std::vector<Coroutine*> routines_;
    bool routinesDirty_ = false;
    std::vector<Object*> pendingDestroy_;
    std::vector<std::weak_ptr<void>> pendingTokens_;
    bool wallClock_ = false;
    std::function<void()> input_;
    std::vector<std::function<void()>> transferPollers_;
    std::function<void()> renderer_;
    std::function<void()> windowPump_;

    std::vector<std::unique_ptr<Scene>> scenes_;  // loaded, in load order
    std::unique_ptr<Scene> persistent_;
    std::vector<std::shared_ptr<SceneOperation>> sceneOps_;
};

// Drives frames with deltas given by the test. Every frame is preceded by the window pump
// (the between-frames step above).
class ManualClock {
public:
    explicit ManualClock(Engine& engine, double dt = 1.0 / 60.0) : engine_(engine), dt_(dt) {}
    void Step() { Step(dt_); }
    void Step(double dt) {
        engine_.PumpWindow();
        engine_.RunFrame(dt);
    }
    void StepFrames(int n) {
        for (int i = 0; i < n; ++i) Step();
    }
    // Steps until pred() is true (checked before each frame, after the window pump). Gives up
    // after maxFrames frames or wallSeconds of real time (network tests wait for real I/O);
    // returns whether pred held.
    bool StepUntil(const std::function<bool()>& pred, int maxFrames = 100000, double wallSeconds = 30);
    // Like StepUntil but sleeps to pace frames at the clock's delta: for real network I/O.
    bool StepUntilPaced(const std::function<bool()>& pred, double wallSeconds = 30);

private:
    Engine& engine_;
    double dt_;
};

// Paces frames to a target rate on the wall clock (the app's clock).
class RealClock {
public:
    explicit RealClock(Engine& engine, double targetHz = 60) : engine_(engine), period_(1.0 / targetHz) {}
    // Runs frames until stop() is true or a quit is requested; returns the frames run. The
    // window pump runs before each frame and before stop() is asked.
    long long Run(const std::function<bool()>& stop);

private:
    Engine& engine_;
    double period_;
};

template <class T> T* FindObjectOfType(bool includeInactive = false);
template <class T> std::vector<T*> FindObjectsOfType(bool includeInactive = false);

namespace detail {
// Visits every component of the loaded scenes (load order) and the persistent scene, roots in
// order, depth first, components in order. Stops when visit returns true.
void VisitComponents(bool includeInactive, const std::function<bool(Component*)>& visit);
}  // namespace detail

template <class T> T* FindObjectOfType(bool includeInactive) {
    T* found = nullptr;
    detail::VisitComponents(includeInactive, [&](Component* c) {
        if (auto* t = dynamic_cast<T*>(c)) {
            if (!includeInactive && !t->isActiveAndEnabled()) return false;
            found = t;
            return true;
        }
        return false;
    });
    return found;
}

template <class T> std::vector<T*> FindObjectsOfType(bool includeInactive) {
    std::vector<T*> out;
    detail::VisitComponents(includeInactive, [&](Component* c) {
        if (auto* t = dynamic_cast<T*>(c); t && (includeInactive || t->isActiveAndEnabled())) out.push_back(t);
        return false;
    });
    return out;
}

}  // namespace engine
