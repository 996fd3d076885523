#pragma once
// An engine with a manual clock and an input system without devices, installed as the app
// installs it at start-up: it runs in the input step of every stepped frame.
#include "input/actions.h"
#include "support/engine_fixture.h"

namespace testsupport {

class InputTest : public EngineTest {
protected:
    InputTest() {
        input::InputSystem::Reset();
        input::InputSystem::Install(engine_);
    }
    ~InputTest() override { input::InputSystem::Reset(); }
    // Sets a control and runs one frame.
    void Set(input::Device* device, const char* control, input::Value value) {
        input::InputSystem::QueueValue(device, control, value);
        clock_.Step();
    }
    void Press(input::Device* device, const char* control, bool down) { Set(device, control, {down ? 1.f : 0.f}); }
};

// Records every notification of an action as (phase, value).
struct Recorder {
    struct Entry {
        input::ActionPhase phase;
        input::Value value;
    };
    std::vector<Entry> entries;
    void Attach(input::Action* action) {
        auto token = engine::ListenerToken::New(this);
        auto record = [this](const input::CallbackContext& c) { entries.push_back({c.phase, c.value}); };
        action->started.AddListener(token, record);
        action->performed.AddListener(token, record);
        action->canceled.AddListener(token, record);
    }
    std::vector<input::ActionPhase> phases() const {
        std::vector<input::ActionPhase> out;
        for (const auto& e : entries) out.push_back(e.phase);
        return out;
    }
};

}  // namespace testsupport
