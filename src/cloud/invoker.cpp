#include "cloud/invoker.h"

#include <exception>
#include <string>

#include "engine/application.h"
#include "engine/engine.h"
#include "engine/log.h"

namespace Vistrel {

// Held only by the per-frame hook registered on the engine: it dies with the engine's
// hook list, which ends the connection.
struct Invoker::EngineLink {
    ~EngineLink() { Invoker::Disconnect(); }
};

void Invoker::Invoke(Poll poll) {
    if (!poll) return;
    ConnectToFrameUpdate();
    auto shared = std::make_shared<Poll>(std::move(poll));
    std::lock_guard lock(lockerForCallbacks);
    callbacks.push_back(std::move(shared));
}

void Invoker::ConnectToFrameUpdate() {
    std::lock_guard lock(lockerForWorking);
    if (isWorking && !link.expired()) return;
    if (!engine::Engine::Exists()) return;
    isWorking = true;

    auto owned = std::make_shared<EngineLink>();
    link = owned;
    if (engine::Application::isEditor()) {
        engine::Engine::Current().AddTransferPoller([owned] { Execute(); });
        return;
    }
    // The hook only carries the link here; the invoker object does the walking.
    engine::Engine::Current().AddTransferPoller([owned] {});
    engine::GameObject* go = engine::GameObject::Create("Invoker");
    instance = go->AddComponent<Invoker>();
    go->DontDestroyOnLoad();
}

void Invoker::Disconnect() {
    std::vector<std::shared_ptr<Poll>> dropped;
    {
        std::lock_guard lock(lockerForWorking);
        isWorking = false;
        instance = nullptr;
    }
    {
        std::lock_guard lock(lockerForCallbacks);
        dropped.swap(callbacks);
    }
    // `dropped` releases the polls (and the requests they hold) outside both locks.
}

void Invoker::Execute() {
    size_t index = 0;
    for (;;) {
        std::shared_ptr<Poll> poll;
        {
            std::lock_guard lock(lockerForCallbacks);
            if (index >= callbacks.size()) break;
            poll = callbacks[index];
        }
        bool done = false;
        try {
            done = (*poll)();
        } catch (const std::exception& e) {
            engine::Log::Error(e.what());
            ++index;
            continue;
        } catch (...) {
            engine::Log::Error("Invoker.Execute: a poll threw a non-standard exception");
            ++index;
            continue;
        }
        if (!done) {
            ++index;
            continue;
        }
        std::lock_guard lock(lockerForCallbacks);
        // Only Execute removes, and additions append, so the poll is still at `index`
        // unless the engine's end dropped the whole list meanwhile.
        if (index < callbacks.size() && callbacks[index] == poll) callbacks.erase(callbacks.begin() + index);
    }
}

std::size_t Invoker::PendingCount() {
    std::lock_guard lock(lockerForCallbacks);
    return callbacks.size();
}

Invoker* Invoker::Instance() {
    std::lock_guard lock(lockerForWorking);
    return instance.get();
}

void Invoker::OnUpdate() {
    // Only the connected invoker walks: a stray copy added elsewhere would walk twice.
    if (instance.get() == this) Execute();
}

}  // namespace Vistrel
