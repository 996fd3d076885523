// The viewer's action maps: every binding reaches its action from its device, the WASD
// composite, handler objects per map, masks and schemes.
#include "engine/input_events.h"
#include "input/ct_input.h"
#include "engine/screen.h"
#include "input_fixture.h"

#include <gmock/gmock.h>

#include <map>
#include <optional>

namespace {

using input::ActionPhase;
using input::InputSystem;
using input::Value;
using testsupport::Recorder;

class CTInputTest : public testsupport::InputTest {};

// One row of the table below: value is written to the control of a device with this layout, and
// the action must end at expected. The two differ where a key stands for a direction, as w's {1}
// becomes {0, 1}.
struct BindingCase {
    const char* layout;
    const char* control;
    Value value;
    const char* action;  // "Map/Action"
    Value expected;      // the action's value
};

// A control may have a row in each map, as w has for Player/Move and UI/Navigate. Components left
// out of a Value are zero. Player/GamepadEnter has no row: it performs when a tap is released,
// which a single write cannot bring about, so GamingKeyboardButtonSevenIsATap covers it.
const BindingCase kBindings[] = {
    {"Gamepad", "leftStick", {0.5f, 0.25f}, "Player/Move", {0.5f, 0.25f}},
    {"Keyboard", "w", {1}, "Player/Move", {0, 1}},
    {"Keyboard", "upArrow", {1}, "Player/Move", {0, 1}},
    {"Keyboard", "s", {1}, "Player/Move", {0, -1}},
    {"Keyboard", "downArrow", {1}, "Player/Move", {0, -1}},
    {"Keyboard", "a", {1}, "Player/Move", {-1, 0}},
    {"Keyboard", "leftArrow", {1}, "Player/Move", {-1, 0}},
    {"Keyboard", "d", {1}, "Player/Move", {1, 0}},
    {"Keyboard", "rightArrow", {1}, "Player/Move", {1, 0}},
    {"XRController", "primary2DAxis", {0, -0.5f}, "Player/Move", {0, -0.5f}},
    {"Joystick", "stick", {0.3f, 0.4f}, "Player/Move", {0.3f, 0.4f}},
    {"Gamepad", "rightStick", {-0.5f, 0}, "Player/Look", {-0.5f, 0}},
    {"Mouse", "delta", {3, -2}, "Player/Look", {3, -2}},
    {"Touchscreen", "delta", {1, 1}, "Player/Look", {1, 1}},
    {"Pen", "delta", {2, 0}, "Player/Look", {2, 0}},
    {"Joystick", "hat", {0, 1}, "Player/Look", {0, 1}},
    {"Gamepad", "rightTrigger", {0.9f}, "Player/Fire", {0.9f}},
    {"Mouse", "leftButton", {1}, "Player/Fire", {1}},
    {"Touchscreen", "primaryTouch/tap", {1}, "Player/Fire", {1}},
    {"Joystick", "trigger", {1}, "Player/Fire", {1}},
    {"XRController", "primaryButton", {1}, "Player/Fire", {1}},
    {"Gamepad", "leftStick", {0, 1}, "UI/Navigate", {0, 1}},
    {"Gamepad", "rightStick", {-1, 0}, "UI/Navigate", {-1, 0}},
    {"Gamepad", "dpad", {0, -1}, "UI/Navigate", {0, -1}},
    {"Joystick", "stick", {1, 0}, "UI/Navigate", {1, 0}},
    {"Keyboard", "w", {1}, "UI/Navigate", {0, 1}},
    {"Keyboard", "leftArrow", {1}, "UI/Navigate", {-1, 0}},
    {"Keyboard", "enter", {1}, "UI/Submit", {1}},
    {"Gamepad", "buttonSouth", {1}, "UI/Submit", {1}},
    {"Keyboard", "escape", {1}, "UI/Cancel", {1}},
    {"Gamepad", "buttonEast", {1}, "UI/Cancel", {1}},
    {"Mouse", "position", {100, 50}, "UI/Point", {100, 50}},
    {"Pen", "position", {10, 20}, "UI/Point", {10, 20}},
    {"Touchscreen", "touch3/position", {7, 8}, "UI/Point", {7, 8}},
    {"Mouse", "leftButton", {1}, "UI/Click", {1}},
    {"Pen", "tip", {1}, "UI/Click", {1}},
    {"Touchscreen", "touch0/press", {1}, "UI/Click", {1}},
    {"XRController", "trigger", {1}, "UI/Click", {1}},
    {"Mouse", "scroll", {0, 120}, "UI/ScrollWheel", {0, 120}},
    {"Mouse", "middleButton", {1}, "UI/MiddleClick", {1}},
    {"Mouse", "rightButton", {1}, "UI/RightClick", {1}},
    {"XRController", "devicePosition", {1, 2, 3}, "UI/TrackedDevicePosition", {1, 2, 3}},
    {"XRController", "deviceRotation", {0, 0.6f, 0, 0.8f}, "UI/TrackedDeviceOrientation", {0, 0.6f, 0, 0.8f}},
};

TEST_F(CTInputTest, EveryBindingReachesItsActionFromItsDevice) {
    for (const auto& c : kBindings) {
        SCOPED_TRACE(std::string(c.layout) + "/" + c.control + " -> " + c.action);
        // Each row begins from a reset system, so that what an earlier row added or pressed does
        // not count for this one.
        InputSystem::Reset();
        input::Device* device = InputSystem::AddDevice(c.layout);
        CTInput ct;
        ct.Enable();
        Recorder rec;
        // With true an unknown name throws instead of giving null, so a misspelt action in the
        // table fails loudly.
        rec.Attach(ct.FindAction(c.action, true));
        Set(device, c.control, c.value);
        // Stops here when nothing was recorded, since back() needs an entry. A press gives Started
        // and then Performed, so the last entry is the one that carries the result.
        ASSERT_FALSE(rec.entries.empty());
        EXPECT_EQ(rec.entries.back().phase, ActionPhase::Performed);
        EXPECT_NEAR(rec.entries.back().value.x, c.expected.x, 1e-5);
        EXPECT_NEAR(rec.entries.back().value.y, c.expected.y, 1e-5);
        EXPECT_NEAR(rec.entries.back().value.z, c.expected.z, 1e-5);
        EXPECT_NEAR(rec.entries.back().value.w, c.expected.w, 1e-5);
    }
}

TEST_F(CTInputTest, GamingKeyboardButtonSevenIsATap) {
    input::Device* kb = InputSystem::AddDevice("HID::Gaming KB ");
    CTInput ct;
    ct.Enable();
    Recorder rec;
    rec.Attach(ct.Player().GamepadEnter());
    Press(kb, "button7", true);
    Press(kb, "button7", false);
    // Performed comes from the release, not from the press: only when the button is up in time is
    // it known to be a tap.
    EXPECT_THAT(rec.phases(), testing::ElementsAre(ActionPhase::Started, ActionPhase::Performed));
    // Held past the tap's time: canceled, never performed.
    rec.entries.clear();
    Press(kb, "button7", true);
    // Half a second outlasts the tap. The check leaves open whether Canceled comes when the time
    // runs out or at the release.
    clock_.Step(0.5);
    Press(kb, "button7", false);
    EXPECT_THAT(rec.phases(), testing::ElementsAre(ActionPhase::Started, ActionPhase::Canceled));
}

TEST_F(CTInputTest, WasdGivesNormalisedVectorsAndCancelsAtRest) {
    input::Device* kb = InputSystem::AddDevice("Keyboard");
    CTInput ct;
    ct.Enable();
    Recorder rec;
    rec.Attach(ct.Player().Move());
    Press(kb, "w", true);
    Press(kb, "d", true);
    // Up and right together give (1, 1), which has length 1.414; scaled to length one, each axis
    // is 0.7071.
    EXPECT_NEAR(ct.Player().Move()->ReadValue().x, 0.70710678f, 1e-5);
    EXPECT_NEAR(ct.Player().Move()->ReadValue().y, 0.70710678f, 1e-5);
    Press(kb, "a", true);  // left and right cancel out
    // With left and right both held x is 1 - 1 = 0. Only up is left, so y is back at the full 1.
    EXPECT_NEAR(ct.Player().Move()->ReadValue().x, 0, 1e-6);
    EXPECT_NEAR(ct.Player().Move()->ReadValue().y, 1, 1e-6);
    Press(kb, "upArrow", true);  // a second key of the same part changes nothing
    Press(kb, "w", false);
    // upArrow still holds the up part, so letting go of w changes neither the value nor the list
    // of phases.
    EXPECT_NEAR(ct.Player().Move()->ReadValue().y, 1, 1e-6);
    // With a up, d counts again and the value is diagonal; with d up it is (0, 1); with upArrow up
    // it is zero, and only that cancels the action.
    Press(kb, "a", false);
    Press(kb, "d", false);
    Press(kb, "upArrow", false);
    // Eight key changes give seven entries: the first press gives two, while upArrow down and w up
    // give none because the value stays the same.
    EXPECT_THAT(rec.phases(), testing::ElementsAre(ActionPhase::Started, ActionPhase::Performed,  // w
                                                   ActionPhase::Performed,                        // d
                                                   ActionPhase::Performed,                        // a
                                                   ActionPhase::Performed,                        // a up
                                                   ActionPhase::Performed,                        // d up
                                                   ActionPhase::Canceled));                       // upArrow up
}

// Notes each callback as the action's name and the phase's integer value, so a started Fire reads
// "Fire2". The expected texts below therefore depend on the numbering of ActionPhase.
struct PlayerHandler : CTInput::IPlayerActions {
    std::vector<std::string> calls;
    void OnMove(const input::CallbackContext& c) override { calls.push_back("Move" + std::to_string(int(c.phase))); }
    void OnLook(const input::CallbackContext& c) override { calls.push_back("Look" + std::to_string(int(c.phase))); }
    void OnFire(const input::CallbackContext& c) override { calls.push_back("Fire" + std::to_string(int(c.phase))); }
    void OnGamepadEnter(const input::CallbackContext& c) override { calls.push_back("Enter" + std::to_string(int(c.phase))); }
};

TEST_F(CTInputTest, SetCallbacksMovesEveryNotificationToTheNewHandler) {
    input::Device* mouse = InputSystem::AddDevice("Mouse");
    CTInput ct;
    ct.Enable();
    PlayerHandler first, second;
    ct.Player().SetCallbacks(&first);
    Press(mouse, "leftButton", true);
    Press(mouse, "leftButton", false);
    EXPECT_THAT(first.calls, testing::ElementsAre("Fire2", "Fire3", "Fire4"));  // started, performed, canceled
    // The handler is swapped while the button is up, so the second one sees its press from the
    // start. The first must stay at its three calls.
    ct.Player().SetCallbacks(&second);
    Press(mouse, "leftButton", true);
    EXPECT_EQ(first.calls.size(), 3u);
    EXPECT_THAT(second.calls, testing::ElementsAre("Fire2", "Fire3"));
    // Null takes the handler off while the button is still held. The release that follows would
    // have been "Fire4", but nobody is told, so the second handler stays at two calls.
    ct.Player().SetCallbacks(nullptr);
    Press(mouse, "leftButton", false);
    EXPECT_EQ(second.calls.size(), 2u);
}

TEST_F(CTInputTest, MapsEnableAndDisableApartAndDisablingCancels) {
    input::Device* kb = InputSystem::AddDevice("Keyboard");
    CTInput ct;
    // Enables one map only, where ct.Enable() would turn on both.
    ct.Player().Enable();
    EXPECT_TRUE(ct.Player().enabled());
    EXPECT_FALSE(ct.UI().enabled());
    Recorder move, nav;
    move.Attach(ct.Player().Move());
    nav.Attach(ct.UI().Navigate());
    Press(kb, "w", true);
    // w is bound to Navigate as well as to Move, so this silence shows that the UI map is off, not
    // that the key is unknown to it.
    EXPECT_TRUE(nav.entries.empty());
    ct.Player().Disable();
    // The key is still down here: Canceled comes from disabling the map, not from a release.
    EXPECT_EQ(move.phases().back(), ActionPhase::Canceled);
    Press(kb, "w", false);
    // Started, Performed and the Canceled from Disable make three; the later release adds nothing
    // because the map is off.
    EXPECT_EQ(move.entries.size(), 3u);
}

TEST_F(CTInputTest, InitialStateCheckTriggersValueActionsAlreadyActuated) {
    input::Device* kb = InputSystem::AddDevice("Keyboard");
    input::Device* mouse = InputSystem::AddDevice("Mouse");
    InputSystem::QueueButton(kb, "d", true);
    InputSystem::QueueButton(mouse, "leftButton", true);
    // Both controls are already pressed before the action maps exist, so no change of theirs can
    // reach the actions later. Only a look at the current state can start Move.
    InputSystem::Update();
    CTInput ct;
    ct.Enable();
    Recorder move, fire;
    // The recorders are attached after Enable and still see Started, so the state is looked at in
    // the next update and not inside Enable.
    move.Attach(ct.Player().Move());
    fire.Attach(ct.Player().Fire());
    clock_.Step();
    EXPECT_THAT(move.phases(), testing::ElementsAre(ActionPhase::Started, ActionPhase::Performed));
    EXPECT_NEAR(ct.Player().Move()->ReadValue().x, 1, 1e-6);
    EXPECT_TRUE(fire.entries.empty());  // a button waits for the next press
}

TEST_F(CTInputTest, TheGamepadMaskLeavesTheKeyboardOut) {
    input::Device* kb = InputSystem::AddDevice("Keyboard");
    input::Device* pad = InputSystem::AddDevice("Gamepad");
    CTInput ct;
    // Only the group is set in the mask, so bindings are chosen by their group and not by path.
    ct.SetBindingMask(input::Binding{.groups = ct.GamepadScheme().bindingGroup});
    ct.Enable();
    Press(kb, "w", true);
    // w drives Move when there is no mask, so a phase of Waiting shows that the mask shut its
    // binding out.
    EXPECT_EQ(ct.Player().Move()->phase(), ActionPhase::Waiting);
    Set(pad, "leftStick", {0, 1});
    EXPECT_EQ(ct.Player().Move()->phase(), ActionPhase::Performed);
    // Submit has no group: every mask keeps it.
    Press(pad, "buttonSouth", true);
    EXPECT_EQ(ct.UI().Submit()->phase(), ActionPhase::Performed);
}

TEST_F(CTInputTest, SchemesLookupsAndEnumeration) {
    CTInput ct;
    ASSERT_EQ(ct.controlSchemes().size(), 5u);
    EXPECT_EQ(ct.KeyboardMouseScheme().name, "Keyboard&Mouse");
    EXPECT_EQ(ct.XRScheme().deviceRequirements[0].devicePath, "<XRController>");
    EXPECT_EQ(ct.TouchScheme().bindingGroup, "Touch");
    EXPECT_EQ(ct.JoystickScheme().name, "Joystick");
    input::Device* kb = InputSystem::AddDevice("Keyboard");
    // The scheme needs a keyboard and a mouse: the keyboard alone is not enough, and the next line
    // adds the mouse to complete the pair.
    EXPECT_FALSE(ct.KeyboardMouseScheme().SupportsDevices({kb}));
    EXPECT_TRUE(ct.KeyboardMouseScheme().SupportsDevices({kb, InputSystem::AddDevice("Mouse")}));

    // Four actions in the Player map (Move, Look, Fire, GamepadEnter) and ten in the UI map. A new
    // action has to be counted here too.
    EXPECT_EQ(ct.actions().size(), 14u);
    EXPECT_TRUE(ct.Contains(ct.UI().Point()));
    // The lookup ignores letter case and works without the map's name. An action that is not found
    // gives null, or throws when the second argument is true.
    EXPECT_EQ(ct.FindAction("submit"), ct.UI().Submit());
    EXPECT_EQ(ct.FindAction("nothing"), nullptr);
    EXPECT_THROW(ct.FindAction("nothing", true), std::invalid_argument);

    input::Action* action = nullptr;
    // FindBinding returns an index into bindings() and hands back the owning action through the
    // pointer. Here the binding found for the group is the one that feeds Look from a pointer's
    // delta.
    const int touch = ct.FindBinding(input::Binding{.groups = "Touch"}, &action);
    ASSERT_GE(touch, 0);
    EXPECT_EQ(ct.bindings()[touch].path, "<Pointer>/delta");
    EXPECT_EQ(action, ct.Player().Look());
    EXPECT_EQ(ct.FindBinding(input::Binding{.path = "<Mouse>/nothing"}, &action), -1);
    // A failed search also sets the pointer to null, so the Look action left from the search
    // before does not linger in it.
    EXPECT_EQ(action, nullptr);
}

TEST_F(CTInputTest, WindowEventsDriveTheKeyboardAndTheGamepad) {
    CTInput ct;
    ct.Enable();
    Recorder move;
    move.Attach(ct.Player().Move());
    // Here the input goes in as window events instead of writes to a device. A pushed event is
    // taken up when the clock steps, so each push needs a step before its effect is read.
    engine::InputEvents::Push(engine::InputEvent::KeyChange(engine::Key::W, true));
    clock_.Step();
    EXPECT_NEAR(ct.Player().Move()->ReadValue().y, 1, 1e-6);
    engine::InputEvents::Push(engine::InputEvent::KeyChange(engine::Key::W, false));
    clock_.Step();
    EXPECT_EQ(move.phases().back(), ActionPhase::Canceled);
    // The window's stick y grows downwards.
    engine::InputEvents::Push(engine::InputEvent::ControllerAxisMove(0, engine::GamepadAxis::LeftY, -1.f));
    clock_.Step();
    // The event's -1 is a stick pushed up, and the action must read +1: the sign is turned on the
    // way from the window to the gamepad.
    EXPECT_NEAR(ct.Player().Move()->ReadValue().y, 1, 1e-6);
    engine::InputEvents::Push(engine::InputEvent::MouseMove(4.f, 2.f));
    clock_.Step();
    EXPECT_NEAR(ct.Player().Look()->ReadValue().x, 4, 1e-6);
    clock_.Step();  // a still mouse: the delta goes back to zero
    EXPECT_EQ(ct.Player().Look()->phase(), ActionPhase::Waiting);
}

}  // namespace

namespace {

using engine::InputEvent;
using engine::MouseButton;
using Kind = InputEvent::Kind;

// Drives the maps frame by frame with window events and keeps a recorder for each action of
// interest, so that a test can ask what one frame brought about.
class CTInputWindowTest : public testsupport::InputTest {
protected:
    CTInputWindowTest() {
        ct_.Enable();
        // An action must be listed here before Last can report on it. std::map keeps its elements
        // at fixed addresses, so a recorder already attached does not move when further ones are
        // added.
        for (const char* name : {"Player/Fire", "UI/Click", "UI/Point", "UI/RightClick", "UI/MiddleClick", "UI/ScrollWheel"})
            recorders_[name].Attach(ct_.FindAction(name, true));
    }
    // Runs one frame: queues the events, empties the recorders, then steps the clock. The clearing
    // has to come before the step, which is when the notifications arrive; so the entries left are
    // those of this frame alone. A longer time, such as 0.5, lets a tap run out.
    void Frame(std::vector<InputEvent> events, double seconds = 1.0 / 60) {
        for (auto& e : events) engine::InputEvents::Push(std::move(e));
        for (auto& [name, r] : recorders_) r.entries.clear();
        clock_.Step(seconds);
    }
    // The last notification of the action in the last frame.
    std::optional<Recorder::Entry> Last(const std::string& action) {
        // Empty when the action said nothing in the frame. For a name missing from the
        // constructor's list, operator[] makes a new recorder that is attached to nothing, and the
        // result is empty as well.
        const auto& e = recorders_[action].entries;
        return e.empty() ? std::nullopt : std::optional(e.back());
    }
    // Window events count y from the top, the actions from the bottom: on a screen 600 high, 50
    // becomes 550.
    float Flip(float y) const { return static_cast<float>(engine::Screen::height()) - y; }

    CTInput ct_;
    std::map<std::string, Recorder> recorders_;
};

TEST_F(CTInputWindowTest, MouseButtonsAndTheWheelFromTheWindow) {
    // The rows run in order on the same devices and each is one frame, so a row relies on those
    // before it: the release in the second needs the press in the first. Fire reports a release as
    // Canceled, while MiddleClick reports it as Performed with the value 0. A button event also
    // carries the pointer's place, which is why the middle press moves UI/Point.
    struct Step {
        InputEvent event;
        const char* action;
        ActionPhase phase;
        Value value;
    } steps[] = {
        {InputEvent::MouseButtonChange(MouseButton::Left, true, 100, 50), "UI/Click", ActionPhase::Performed, {1}},
        {InputEvent::MouseButtonChange(MouseButton::Left, false, 110, 55), "Player/Fire", ActionPhase::Canceled, {}},
        {InputEvent::MouseButtonChange(MouseButton::Right, true, 110, 55), "UI/RightClick", ActionPhase::Performed, {1}},
        {InputEvent::MouseButtonChange(MouseButton::Middle, true, 120, 60), "UI/Point", ActionPhase::Performed, {120, Flip(60)}},
        {InputEvent::MouseButtonChange(MouseButton::Middle, false, 120, 60), "UI/MiddleClick", ActionPhase::Performed, {0}},
        {InputEvent::MouseWheelTurn(0, 2), "UI/ScrollWheel", ActionPhase::Performed, {0, 2}},
        {InputEvent::MouseMove(3, 4, 200, 10), "UI/Point", ActionPhase::Performed, {200, Flip(10)}},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.action);
        Frame({s.event});
        auto last = Last(s.action);
        ASSERT_TRUE(last);
        EXPECT_EQ(last->phase, s.phase);
        EXPECT_EQ(last->value, s.value);
    }
    // The wheel's turn lasted one frame: it went back to zero in the next.
    EXPECT_EQ(ct_.UI().ScrollWheel()->ReadValue(), Value{});
}

TEST_F(CTInputWindowTest, TouchesAndThePenFromTheWindow) {
    // A finger down: the first touch slot and the primary touch, at its place.
    Frame({InputEvent::Motion(Kind::TouchDown, 5, 0, 0, 10, 20)});
    // The touch counts as a click as soon as it is down. Player/Fire takes its touch from
    // primaryTouch/tap instead, so it waits for the finger to lift.
    EXPECT_EQ(Last("UI/Click")->phase, ActionPhase::Performed);
    EXPECT_EQ(Last("UI/Point")->value, (Value{10, Flip(20)}));
    input::Device* screen = InputSystem::FindDevice("Touchscreen");
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->FindControl("touch0/press")->value, Value{1});
    EXPECT_EQ(screen->FindControl("primaryTouch/press")->value, Value{1});
    // A second finger takes the next slot and is not the primary one.
    Frame({InputEvent::Motion(Kind::TouchDown, 9, 0, 0, 300, 40)});
    // Slots go by order of arrival and not by the finger's id: 5 has touch0 and 9 has touch1.
    EXPECT_EQ(screen->FindControl("touch1/position")->value, (Value{300, Flip(40)}));
    EXPECT_EQ(screen->FindControl("primaryTouch/position")->value, (Value{10, Flip(20)}));
    // The first finger up soon after: a tap, which fires once and is gone the next frame.
    Frame({InputEvent::Motion(Kind::TouchMotion, 5, 2, 0, 12, 20),
           InputEvent::Motion(Kind::TouchUp, 5, 0, 0, 12, 20)});
    ASSERT_TRUE(Last("Player/Fire"));
    // The finger went down two frames ago, about 0.033 s, well within a tap, and its move of 2
    // does not spoil it. The tap is a brief 1 on the control, so Fire starts and performs in this
    // frame.
    EXPECT_EQ(recorders_["Player/Fire"].phases(), (std::vector{ActionPhase::Started, ActionPhase::Performed}));
    Frame({});
    EXPECT_EQ(Last("Player/Fire")->phase, ActionPhase::Canceled);
    // The second finger, held past a tap's time, is no tap (and never became the primary).
    Frame({}, 0.5);
    Frame({InputEvent::Motion(Kind::TouchUp, 9, 0, 0, 300, 40)});
    EXPECT_FALSE(Last("Player/Fire"));
    // Finger 9 kept its slot after finger 5 had lifted, so its release clears touch1 and not
    // touch0.
    EXPECT_EQ(screen->FindControl("touch1/press")->value, Value{});
    // A finger held too long as the primary touch: no tap either.
    Frame({InputEvent::Motion(Kind::TouchDown, 11, 0, 0, 50, 50)});
    // The empty frame lets the time pass between down and up, since both in quick succession would
    // count as a tap.
    Frame({}, 0.5);
    Frame({InputEvent::Motion(Kind::TouchUp, 11, 0, 0, 50, 50)});
    EXPECT_FALSE(Last("Player/Fire"));

    // The pen: its tip clicks, its motion points.
    Frame({InputEvent::Motion(Kind::PenDown, 0, 0, 0, 5, 6)});
    EXPECT_EQ(Last("UI/Click")->phase, ActionPhase::Performed);
    EXPECT_EQ(InputSystem::FindDevice("Pen")->FindControl("tip")->value, Value{1});
    Frame({InputEvent::Motion(Kind::PenMotion, 0, 1, 1, 7, 8)});
    // Point takes the event's position (7, 8), not its motion (1, 1).
    EXPECT_EQ(Last("UI/Point")->value, (Value{7, Flip(8)}));
    Frame({InputEvent::Motion(Kind::PenUp, 0, 0, 0, 7, 8)});
    // Click reports the tip's release with the value zero, so there is an entry to read in this
    // frame.
    EXPECT_EQ(Last("UI/Click")->value, Value{});
}

}  // namespace
