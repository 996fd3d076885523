#pragma once
// The main-thread invoker: a list of poll functions walked once per frame, each dropped
// in the walk in which it reports that it is done. Every cloud request of the app is
// polled through it, so progress and completion callbacks run on the main thread, in the
// frame in which the request is seen done.
//
// What drives the walk:
// - on a player platform, the component of a scene object named "Invoker" that
//   ConnectToFrameUpdate creates on the first Invoke and moves to the persistent scene; its
//   per-frame hook runs Execute;
// - in the editor (engine::Application::isEditor(), the desktop build's default platform)
//   no object is created; the walk runs from the engine's per-frame transfer-poll step,
//   right after the web system has published the frame's request states.
// Either way the connection belongs to the engine that was current when it was made. When
// that engine ends, the connection ends with it and the polls still listed are dropped
// (their requests belong to a run that is over); the next Invoke connects to the engine
// then current. Within one engine's life the connection is made once and never remade.
//
// Threads: Invoke may be called from any thread (additions are locked); Execute runs on
// the main thread only. Polls are called without the lock held, so a poll may Invoke.
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "engine/object.h"

namespace Vistrel {

class Invoker : public engine::Component {
public:
    // true: done, remove it.
    using Poll = std::function<bool()>;

    // Ignores an empty poll; otherwise connects (ConnectToFrameUpdate) and appends it.
    // Without a running engine the poll waits in the list until an Invoke connects.
    static void Invoke(Poll poll);
    // Makes the per-frame connection described above, once per engine.
    static void ConnectToFrameUpdate();
    // One walk: calls every listed poll in order; the list's length is re-read at every
    // step, so a poll added during the walk runs in it. A poll that returns true is
    // removed; one that throws is logged as an error (the exception's text) and stays.
    static void Execute();

    // Polls listed now (diagnostics and tests).
    static std::size_t PendingCount();
    // The invoker component, or null (in the editor, or before the first Invoke).
    static Invoker* Instance();

    void OnUpdate() override;

private:
    struct EngineLink;
    static void Disconnect();

    static inline std::vector<std::shared_ptr<Poll>> callbacks;
    static inline std::mutex lockerForCallbacks;
    static inline bool isWorking = false;
    static inline std::mutex lockerForWorking;
    static inline engine::Ref<Invoker> instance;
    // Alive while the engine that the connection belongs to is.
    static inline std::weak_ptr<EngineLink> link;
};

}  // namespace Vistrel
