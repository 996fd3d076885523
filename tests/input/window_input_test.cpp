// The window's typed events in the input system: every key, mouse button, gamepad button and
// gamepad axis reaches one control of its device, in the frame's input step; the keys' one
// name table; a map enabled where no input step runs says so.
#include "engine/input_events.h"
#include "engine/log.h"
#include "input/window_input.h"
#include "input_fixture.h"

#include <gmock/gmock.h>

#include <map>
#include <set>
#include <string>

namespace {

using engine::InputEvent;
using input::InputSystem;
using input::Value;

class WindowInputTest : public testsupport::InputTest {
protected:
    // The device controls away from rest after a frame, as "Layout/control": not a stick's
    // direction children, and not the pointer's own controls (its position, its press).
    std::map<std::string, Value> ActuatedAfterAFrame(const InputEvent& event) {
        engine::InputEvents::Push(event);
        clock_.Step();
        std::map<std::string, Value> out;
        for (input::Device* d : InputSystem::devices()) {
            for (const auto& c : d->controls()) {
                if (c.parent >= 0 || c.value == Value{}) continue;
                if (d->IsA("Pointer") && (c.name == "position" || c.name == "press")) continue;
                out[d->layout() + "/" + c.name] = c.value;
            }
        }
        return out;
    }
};

TEST_F(WindowInputTest, EveryEnumeratorReachesOneControlOfItsDeviceAndLetsGoOfIt) {
    struct Press {
        std::string enumerator, layout;
        InputEvent down, up;
    };
    std::vector<Press> presses;
    for (engine::Key k : engine::AllKeys())
        presses.push_back({"Key " + std::string(engine::NameOf(k)), "Keyboard", InputEvent::KeyChange(k, true),
                           InputEvent::KeyChange(k, false)});
    for (engine::MouseButton b : engine::AllMouseButtons())
        presses.push_back({"MouseButton " + std::string(engine::NameOf(b)), "Mouse", InputEvent::MouseButtonChange(b, true),
                           InputEvent::MouseButtonChange(b, false)});
    for (engine::GamepadButton b : engine::AllGamepadButtons())
        presses.push_back({"GamepadButton " + std::string(engine::NameOf(b)), "Gamepad",
                           InputEvent::ControllerButtonChange(2, b, true), InputEvent::ControllerButtonChange(2, b, false)});
    for (engine::GamepadAxis a : engine::AllGamepadAxes())
        presses.push_back({"GamepadAxis " + std::string(engine::NameOf(a)), "Gamepad", InputEvent::ControllerAxisMove(2, a, 1),
                           InputEvent::ControllerAxisMove(2, a, 0)});

    // Which enumerators moved each control which way (a d-pad's buttons and a stick's axes
    // share one 2-D control): two only where two keys mean the same.
    std::map<std::string, std::vector<std::string>> reachedBy;
    for (const Press& p : presses) {
        SCOPED_TRACE(p.enumerator);
        const auto actuated = ActuatedAfterAFrame(p.down);
        ASSERT_EQ(actuated.size(), 1u) << ::testing::PrintToString(actuated);
        const auto& [control, value] = *actuated.begin();
        EXPECT_EQ(control.substr(0, control.find('/')), p.layout);
        reachedBy[control + " " + ::testing::PrintToString(std::vector<float>{value.x, value.y})].push_back(p.enumerator);
        EXPECT_TRUE(ActuatedAfterAFrame(p.up).empty()) << "released, it rests again";
    }
    for (const auto& [control, enumerators] : reachedBy) {
        SCOPED_TRACE(control);
        if (control.starts_with("Keyboard/enter "))
            EXPECT_THAT(enumerators, ::testing::ElementsAre("Key Return", "Key KeypadEnter"));
        else
            EXPECT_EQ(enumerators.size(), 1u) << ::testing::PrintToString(enumerators);
    }
    EXPECT_EQ(InputSystem::devices().size(), 3u) << "one keyboard, one mouse, one gamepad for controller 2";
}

TEST_F(WindowInputTest, EachControllerInstanceIsAGamepadOfItsOwn) {
    ActuatedAfterAFrame(InputEvent::ControllerButtonChange(0, engine::GamepadButton::South, true));
    ActuatedAfterAFrame(InputEvent::ControllerAxisMove(7, engine::GamepadAxis::RightX, -0.5f));
    const auto devices = InputSystem::devices();
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(devices[0]->name(), "Gamepad0");
    EXPECT_EQ(devices[0]->FindControl("buttonSouth")->value, Value{1});
    EXPECT_EQ(devices[1]->name(), "Gamepad7");
    EXPECT_EQ(devices[1]->FindControl("rightStick")->value, (Value{-0.5f, 0}));
    EXPECT_EQ(devices[1]->FindControl("rightStick/left")->value, Value{0.5f}) << "the direction children follow";
}

TEST(KeyNames, EveryKeyHasOneScriptableNameThatReadsBack) {
    std::set<std::string> names;
    for (engine::Key k : engine::AllKeys()) {
        const std::string name(engine::NameOf(k));
        SCOPED_TRACE(name);
        EXPECT_FALSE(name.empty());
        EXPECT_EQ(name.find(' '), std::string::npos) << "a script's words are split at spaces";
        EXPECT_TRUE(names.insert(name).second) << "each name once";
        EXPECT_EQ(engine::KeyNamed(name), k);
    }
    const struct {
        const char* name;
        std::optional<engine::Key> key;
    } cases[] = {
        {"w", engine::Key::W}, {"escape", engine::Key::Escape}, {"Return", engine::Key::Enter},
        {"Left", engine::Key::LeftArrow}, {"Left Shift", std::nullopt}, {"Wkey", std::nullopt},
        {"", std::nullopt}, {"F1", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(engine::KeyNamed(c.name), c.key);
    }
}

// The input step is installed at start-up, not by a map: a map enabled on an engine that
// runs none says why its actions stay still, and nothing reaches them.
TEST(InputStep, AMapEnabledWhereNoInputStepRunsSaysSo) {
    for (bool installed : {false, true}) {
        SCOPED_TRACE(installed ? "installed" : "not installed");
        input::InputSystem::Reset();
        engine::SceneManager::Register("Test/Start", [](engine::Scene&) {});
        engine::Engine engine;
        engine::ManualClock clock(engine);
        engine::SceneManager::LoadStartScene("Test/Start");
        if (installed) input::InputSystem::Install(engine);
        engine::ScopedCapture log;
        auto asset = input::ActionAsset::FromJson(R"({"maps": [{"name": "Keys",
            "actions": [{"name": "Jump", "type": "Button"}],
            "bindings": [{"path": "<Keyboard>/space", "action": "Jump"}]}]})");
        asset->Enable();
        EXPECT_EQ(log->Count(engine::LogLevel::Warning, "the map \"Keys\" was enabled, but the engine runs no input step"),
                  installed ? 0u : 1u);
        int jumps = 0;
        asset->FindAction("Jump")->performed.AddListener(engine::ListenerToken::New(&jumps),
                                                         [&](const input::CallbackContext&) { ++jumps; });
        engine::InputEvents::Push(InputEvent::KeyChange(engine::Key::Space, true));
        clock.Step();
        EXPECT_EQ(jumps, installed ? 1 : 0);
        asset.reset();
        engine::InputEvents::Take();
        engine.Shutdown();
        input::InputSystem::Reset();
    }
}

}  // namespace
