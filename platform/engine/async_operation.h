#pragma once
// An operation that completes over frames (scene loads, web requests, asset loads).
// Main-thread object: progress and completion change only at frame boundaries, so every
// reader in one frame sees the same values. Completion callbacks run in the engine's
// completion step of the frame in which the operation is seen done, in the order added.
#include <functional>
#include <memory>
#include <vector>

namespace engine {

class AsyncOperation : public std::enable_shared_from_this<AsyncOperation> {
public:
    using Callback = std::function<void(AsyncOperation&)>;

    virtual ~AsyncOperation() = default;

    bool isDone() const { return done_; }
    float progress() const { return progress_; }

    // Adds a completion callback. Added after completion, it runs in the next completion step.
    void OnCompleted(Callback callback);

    // Runs every completion callback that is due; the engine calls this once per frame.
    // Exceptions thrown by a callback are caught and logged; the others still run.
    static void RunCompletions();
    // Drops every due callback without running it (engine shutdown, test isolation).
    static void DiscardCompletions();

protected:
    void SetProgress(float progress) { progress_ = progress; }
    // Marks the operation done (progress 1) and queues its callbacks. A second call is a no-op.
    void MarkDone();

private:
    void QueueCallbacks();

    bool done_ = false;
    float progress_ = 0;
    std::vector<Callback> callbacks_;
};

}  // namespace engine
