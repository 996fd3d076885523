/*
 * Holds completion callbacks back from the moment an operation finishes until the frame's
 * completion step. Each pending operation keeps its own callbacks; MarkDone moves them to one
 * process-wide due list, which RunCompletions drains in queue order.
 */
#include "engine/async_operation.h"

#include "engine/log.h"

#include <exception>

namespace engine {
namespace {

struct Due {
    std::shared_ptr<AsyncOperation> op;
    AsyncOperation::Callback callback;
};

std::vector<Due>& DueList() {
    static std::vector<Due> due;
    return due;
}

}  // namespace

void AsyncOperation::OnCompleted(Callback callback) {
    if (!callback) return;
    if (done_) {
        DueList().push_back({shared_from_this(), std::move(callback)});
        return;
    }
    callbacks_.push_back(std::move(callback));
}

void AsyncOperation::MarkDone() {
    if (done_) return;
    done_ = true;
    progress_ = 1;
    QueueCallbacks();
}

void AsyncOperation::QueueCallbacks() {
    // Gives null instead of throwing when no shared_ptr owns the operation; RunCompletions skips
    // such entries.
    auto self = weak_from_this().lock();
    for (auto& cb : callbacks_) DueList().push_back({self, std::move(cb)});
    callbacks_.clear();
}

void AsyncOperation::RunCompletions() {
    // Callbacks may complete further operations; those wait for the next frame.
    std::vector<Due> due;
    // Emptying the shared list first lets callbacks append to it without invalidating the loop
    // below.
    due.swap(DueList());
    for (auto& d : due) {
        if (!d.op) continue;
        try {
            d.callback(*d.op);
        } catch (const std::exception& e) {
            Log::Error(std::string("AsyncOperation completion callback threw: ") + e.what());
        } catch (...) {
            Log::Error("AsyncOperation completion callback threw a non-standard exception");
        }
    }
}

void AsyncOperation::DiscardCompletions() { DueList().clear(); }

}  // namespace engine
