#include "engine/input_events.h"

#include <utility>

namespace engine {
namespace {
// Bounded: with no input system taking them, events must not pile up for a whole run.
constexpr size_t kMaxQueued = 4096;
std::vector<InputEvent> gQueue;
}  // namespace

void InputEvents::Push(InputEvent e) {
    if (gQueue.size() >= kMaxQueued) gQueue.erase(gQueue.begin());
    gQueue.push_back(std::move(e));
}
std::vector<InputEvent> InputEvents::Take() { return std::exchange(gQueue, {}); }
size_t InputEvents::pending() { return gQueue.size(); }

}  // namespace engine
