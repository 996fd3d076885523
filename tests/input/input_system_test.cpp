// The input system stand-in: paths, definitions and their errors, phases of the kinds.
#include "engine/input_events.h"
#include "engine/log.h"
#include "engine/screen.h"
#include "input_fixture.h"

#include <gmock/gmock.h>

namespace {

using input::ActionAsset;
using input::ActionPhase;
using input::InputSystem;
using testsupport::Recorder;

// Builds actions from JSON text, feeds them device values and checks what their listeners heard.
// Press and Set queue one value and run one frame, so the notifications have arrived when they
// return. Tests that need several changes in a single frame queue or push them first and then step
// once.
class InputSystemTest : public testsupport::InputTest {};

TEST_F(InputSystemTest, PathsMatchByLayoutUsageAndWildcard) {
    input::Device* touch = InputSystem::AddDevice("Touchscreen");
    input::Device* pad = InputSystem::AddDevice("Gamepad");
    // The star stands for what follows the literal start of a name, so touch* takes in touch7 but
    // not primaryTouch. The last row has no device part in its path and does not match the pad's
    // stick.
    struct Case {
        const char* path;
        input::Device* device;
        const char* control;
        bool matches;
    } cases[] = {
        {"<Touchscreen>/touch*/position", touch, "touch7/position", true},
        {"<Touchscreen>/touch*/position", touch, "primaryTouch/position", false},
        {"<Pointer>/delta", touch, "delta", true},       // a touchscreen is a pointer
        {"<Mouse>/delta", touch, "delta", false},
        {"*/{Submit}", pad, "buttonSouth", true},
        {"*/{Submit}", pad, "buttonEast", false},
        {"<Gamepad>/leftStick/up", pad, "leftStick/up", true},
        {"<Gamepad>/LEFTSTICK", pad, "leftStick", true},  // names compare without case
        {"<Gamepad>/leftStick", pad, "leftStick/up", false},
        {"leftStick", pad, "leftStick", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // FindControl's result is dereferenced unchecked, so a row has to name a control the
        // device has, even where no match is expected.
        EXPECT_EQ(input::PathMatches(c.path, *c.device->FindControl(c.control)), c.matches);
    }
}

TEST_F(InputSystemTest, MalformedDefinitionsNameThePlace) {
    struct Case {
        const char* text;
        // A piece of the expected message: the way to the faulty element, counted from zero, and
        // mostly the reason too. bindings[1] is the second binding, the one that names the
        // undeclared action "B".
        const char* place;
    } cases[] = {
        {"{\"maps\": [", "not JSON at byte"},
        {"[1]", "top level: not an object"},
        {R"({"maps": [{"actions": []}]})", "maps[0].name: missing"},
        {R"({"maps": [{"name": "M", "actions": [{"name": "A", "type": "Stick"}]}]})",
         "maps[0].actions[0].type: unknown action type \"Stick\""},
        {R"({"maps": [{"name": "M", "actions": [{"name": "A", "type": "Button"}],
             "bindings": [{"path": "<Keyboard>/a", "action": "A"}, {"path": "<Keyboard>/b", "action": "B"}]}]})",
         "maps[0].bindings[1].action: no action \"B\" in map \"M\""},
        {R"({"maps": [{"name": "M", "actions": [{"name": "A", "type": "Button"}],
             "bindings": [{"name": "up", "path": "<Keyboard>/a", "action": "A", "isPartOfComposite": true}]}]})",
         "maps[0].bindings[0]: a composite part without a composite before it"},
        {R"({"maps": [{"name": "M", "actions": [{"name": "A", "type": "Value"}],
             "bindings": [{"path": "Circle", "action": "A", "isComposite": true}]}]})",
         "maps[0].bindings[0].path: unknown composite \"Circle\""},
        {R"({"maps": [{"name": "M", "actions": [{"name": "A", "type": "Button"}],
             "bindings": [{"path": "<Keyboard>/a", "action": "A", "interactions": "Hold"}]}]})",
         "maps[0].bindings[0].interactions: unknown interaction \"Hold\""},
        {R"({"controlSchemes": [{"name": "S", "devices": [{"isOptional": true}]}]})",
         "controlSchemes[0].devices[0].devicePath: missing"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        try {
            ActionAsset::FromJson(c.text);
            // Reached when FromJson accepts the text. ADD_FAILURE records that without leaving the
            // loop, so the remaining rows still run.
            ADD_FAILURE() << "no error";
        } catch (const input::DefinitionError& e) {
            EXPECT_THAT(e.what(), testing::HasSubstr(c.place));
        }
    }
}

TEST_F(InputSystemTest, AnUnknownPathResolvesToNothingAndIsLoggedOnce) {
    // Has to be open before the first Enable, because that is where the paths are resolved and the
    // warning is logged.
    engine::ScopedCapture log;
    InputSystem::AddDevice("Keyboard");
    auto asset = ActionAsset::FromJson(R"({"maps": [{"name": "M",
        "actions": [{"name": "A", "type": "Button"}],
        "bindings": [{"path": "<Keyboard>/nosuchkey", "action": "A"}, {"path": "<Keyboard>/space", "action": "A"},
                     {"path": "<Gamepad>/buttonSouth", "action": "A"}]}]})");
    asset->Enable();
    asset->Disable();
    // The second Enable meets the same unknown path again; the count of 1 below shows that the
    // warning is not repeated.
    asset->Enable();
    EXPECT_EQ(log->Count(engine::LogLevel::Warning, "\"<Keyboard>/nosuchkey\" of action \"M/A\""), 1u);
    // A known control of a device that is not there is not an error.
    EXPECT_EQ(log->Count(engine::LogLevel::Warning, "buttonSouth"), 0u);
    auto* action = asset->FindAction("A");
    // Three bindings give one control at this point: nosuchkey does not exist and no gamepad is
    // there yet. The size is asserted because the next check indexes the list.
    ASSERT_EQ(action->controls().size(), 1u);
    EXPECT_EQ(action->controls()[0]->name, "space");
    // A device added later joins the enabled action.
    InputSystem::AddDevice("Gamepad");
    // No new Enable is needed: buttonSouth joins space as soon as the device is added.
    EXPECT_EQ(action->controls().size(), 2u);
}

TEST_F(InputSystemTest, PassThroughReportsEveryChangeAndARemovedDeviceIsDropped) {
    input::Device* mouse = InputSystem::AddDevice("Mouse");
    auto asset = ActionAsset::FromJson(R"({"maps": [{"name": "M",
        "actions": [{"name": "P", "type": "PassThrough", "expectedControlType": "Vector2"}],
        "bindings": [{"path": "<Mouse>/position", "action": "P"}]}]})");
    asset->Enable();
    Recorder rec;
    rec.Attach(asset->FindAction("P"));
    Set(mouse, "position", {1, 1});
    Set(mouse, "position", {1, 1});  // no change, no notification
    Set(mouse, "position", {0, 0});
    // Three values were set and two notifications came. A pass-through action reports the return
    // to {0, 0} as Performed too, with no Started before it and no Canceled after it.
    EXPECT_THAT(rec.phases(), testing::ElementsAre(ActionPhase::Performed, ActionPhase::Performed));
    // Queued directly instead of through Set, which would run the frame and deliver {5, 5} before
    // the device is removed.
    InputSystem::QueueValue(mouse, "position", {5, 5});
    InputSystem::RemoveDevice(mouse);  // unplugged with a change still queued
    clock_.Step();
    EXPECT_EQ(rec.entries.size(), 2u);
    EXPECT_TRUE(asset->FindAction("P")->controls().empty());
}

// A frame may bring several motions from the window: a pointer's delta and the wheel's
// scroll are distances, so one frame's motions add up; a position is where the pointer is,
// so the last one holds; the next frame without motion brings the distances back to zero.
TEST_F(InputSystemTest, TheMotionsOfOneFrameAddUpAndThePositionIsTheLast) {
    auto asset = ActionAsset::FromJson(R"({"maps": [{"name": "M",
        "actions": [{"name": "Look", "type": "Value", "expectedControlType": "Vector2"}],
        "bindings": [{"path": "<Pointer>/delta", "action": "Look"}]}]})");
    asset->Enable();
    Recorder rec;
    rec.Attach(asset->FindAction("Look"));
    using K = engine::InputEvent::Kind;
    // Window events count y downwards and the controls count it upwards. The last mouse event is
    // at x = 10 + 25 * 4 = 110 and y = 50 + 5 * 4 = 70, so the position is {110, height - 70}; the
    // four deltas add up to 100 and 20, and the second changes sign.
    const float height = float(engine::Screen::height());
    // Four motions of the mouse (25 px right, 5 px down each), a touch's two, two wheel turns.
    for (int i = 1; i <= 4; ++i) engine::InputEvents::Push(engine::InputEvent::MouseMove(25.f, 5.f, 10.f + 25 * i, 50.f + 5 * i));
    // Touch 7 goes down without motion, then moves by 10 + 30 = 40 across and 0 - 8 = -8 in y,
    // which becomes +8. As the first finger down it is found under touch0 and primaryTouch, not
    // under its own id.
    engine::InputEvents::Push(engine::InputEvent::Motion(K::TouchDown, 7, 0, 0, 300, 300));
    engine::InputEvents::Push(engine::InputEvent::Motion(K::TouchMotion, 7, 10.f, 0, 310, 300));
    engine::InputEvents::Push(engine::InputEvent::Motion(K::TouchMotion, 7, 30.f, -8.f, 340, 292));
    engine::InputEvents::Push(engine::InputEvent::MouseWheelTurn(0, 1.f));
    engine::InputEvents::Push(engine::InputEvent::MouseWheelTurn(0, 2.f));
    clock_.Step();
    // The test adds no devices itself. They come into being from the pushed events during the
    // step, so they can be looked up only after it.
    input::Device* mouse = InputSystem::FindDevice("Mouse");
    input::Device* screen = InputSystem::FindDevice("Touchscreen");
    ASSERT_NE(mouse, nullptr);
    ASSERT_NE(screen, nullptr);
    const struct {
        input::Device* device;
        const char* control;
        input::Value value;
    } cases[] = {
        {mouse, "delta", {100, -20}},  // deltas point up
        {mouse, "position", {110, height - 70}},
        {mouse, "scroll", {0, 3}},
        {screen, "touch0/delta", {40, 8}},
        {screen, "primaryTouch/delta", {40, 8}},
        {screen, "touch0/position", {340, height - 292}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.control);
        EXPECT_EQ(c.device->FindControl(c.control)->value, c.value);
    }
    // The action saw the frame's motion once, as its sum.
    ASSERT_FALSE(rec.entries.empty());
    // The last entry is compared, not the count, because a touchscreen is a pointer as well and
    // its delta matches the same binding.
    EXPECT_EQ(rec.entries.back().value, (input::Value{100, -20}));
    clock_.Step();
    for (const char* control : {"delta", "scroll"}) EXPECT_EQ(mouse->FindControl(control)->value, input::Value{}) << control;
    EXPECT_EQ(screen->FindControl("touch0/delta")->value, input::Value{});
    EXPECT_EQ(mouse->FindControl("position")->value, (input::Value{110, height - 70}));
    // Motions that cancel out within a frame leave the pointer where it was.
    engine::InputEvents::Push(engine::InputEvent::MouseMove(30.f, 0, 140, 70));
    engine::InputEvents::Push(engine::InputEvent::MouseMove(-30.f, 0, 110, 70));
    clock_.Step();
    EXPECT_EQ(mouse->FindControl("delta")->value, input::Value{});
}

TEST_F(InputSystemTest, AHandlerThatDisablesTheMapStopsFurtherNotifications) {
    input::Device* kb = InputSystem::AddDevice("Keyboard");
    auto asset = ActionAsset::FromJson(R"({"maps": [{"name": "M",
        "actions": [{"name": "A", "type": "Button"}, {"name": "B", "type": "Button"}],
        "bindings": [{"path": "<Keyboard>/space", "action": "A"}, {"path": "<Keyboard>/space", "action": "B"}]}]})");
    asset->Enable();
    int b = 0;
    // The disable happens while the press is still being handed out. B is bound to the same key
    // and is due after A, so b staying at 0 shows that the disable takes effect at once and not at
    // the end of the frame.
    asset->FindAction("A")->performed.AddListener(engine::ListenerToken::New(), [&](const input::CallbackContext&) {
        asset->FindActionMap("M")->Disable();
    });
    asset->FindAction("B")->performed.AddListener(engine::ListenerToken::New(), [&](const input::CallbackContext&) { ++b; });
    Press(kb, "space", true);
    EXPECT_EQ(b, 0);
    EXPECT_FALSE(asset->FindAction("A")->enabled());
}

}  // namespace

namespace {

// Two actions on one key let a test see what a handler of the first does to notifications still
// due for the same change.
const char* const kTwoOnSpace = R"({"maps": [{"name": "M",
    "actions": [{"name": "A", "type": "Button"}, {"name": "B", "type": "Button"}],
    "bindings": [{"path": "<Keyboard>/space", "action": "A"}, {"path": "<Keyboard>/space", "action": "B"}]}]})";

TEST_F(InputSystemTest, AStartedHandlerThatDisablesTheActionEndsItsNotifications) {
    input::Device* kb = InputSystem::AddDevice("Keyboard");
    auto asset = ActionAsset::FromJson(kTwoOnSpace);
    asset->Enable();
    input::Action* a = asset->FindAction("A");
    Recorder rec;
    rec.Attach(a);
    // Added after the recorder's listener. If it ran first, the cancel that Disable raises inside
    // it would be recorded ahead of Started.
    a->started.AddListener(engine::ListenerToken::New(), [&](const input::CallbackContext&) { asset->Disable(); });
    Press(kb, "space", true);
    // Started, then the cancel of the disable; never a performed on a disabled action.
    EXPECT_THAT(rec.phases(), testing::ElementsAre(ActionPhase::Started, ActionPhase::Canceled));
    EXPECT_FALSE(a->enabled());
    EXPECT_EQ(a->phase(), ActionPhase::Disabled);
    Press(kb, "space", false);
    // The action was already canceled by the disable, so letting go of the key brings no second
    // cancel.
    EXPECT_EQ(rec.entries.size(), 2u);
}

TEST_F(InputSystemTest, ListenersAddedOrRemovedDuringANotification) {
    input::Device* kb = InputSystem::AddDevice("Keyboard");
    auto asset = ActionAsset::FromJson(kTwoOnSpace);
    asset->Enable();
    input::Action* a = asset->FindAction("A");
    std::vector<std::string> calls;
    // These two tokens are kept by name because the first handler needs them later, one to add a
    // listener and one to remove it.
    const auto late = engine::ListenerToken::New();
    const auto second = engine::ListenerToken::New();
    a->performed.AddListener(engine::ListenerToken::New(), [&](const input::CallbackContext&) {
        calls.push_back("first");
        // The size is 1 only during the first press, so the listener list is changed once; on the
        // second press it is already 2.
        if (calls.size() == 1) {
            a->performed.AddListener(late, [&](const input::CallbackContext&) { calls.push_back("late"); });
            a->performed.RemoveListener(second);
        }
    });
    a->performed.AddListener(second, [&](const input::CallbackContext&) { calls.push_back("second"); });
    Press(kb, "space", true);
    // The one added waits for the next notification; the one removed before its turn is skipped.
    EXPECT_THAT(calls, testing::ElementsAre("first"));
    // The list itself changes at once: "second" is gone and "late" is counted although it has not
    // been called yet.
    EXPECT_EQ(a->performed.ListenerCount(), 2u);
    // The key must go up before another press is a change. The release does not raise performed,
    // so calls grows on the two presses alone.
    Press(kb, "space", false);
    Press(kb, "space", true);
    EXPECT_THAT(calls, testing::ElementsAre("first", "first", "late"));
}

TEST_F(InputSystemTest, AHandlerThatDestroysItsAssetOrUnplugsTheDevice) {
    enum class Does { DestroyAsset, RemoveDevice };
    for (Does does : {Does::DestroyAsset, Does::RemoveDevice}) {
        SCOPED_TRACE(does == Does::DestroyAsset ? "destroys its asset" : "unplugs the keyboard");
        InputSystem::Reset();
        input::Device* kb = InputSystem::AddDevice("Keyboard");
        auto first = ActionAsset::FromJson(kTwoOnSpace);
        auto second = ActionAsset::FromJson(kTwoOnSpace);
        // Enabled before the second asset, because the counts below rely on this asset's A being
        // notified ahead of the second asset's actions.
        first->Enable();
        second->Enable();
        int later = 0;
        first->FindAction("A")->performed.AddListener(engine::ListenerToken::New(), [&](const input::CallbackContext&) {
            // This destroys the action being notified and the listener that is running, from
            // inside its own call. The dispatch must therefore not touch either one afterwards,
            // yet still go on to the other asset.
            if (does == Does::DestroyAsset) first.reset();
            else InputSystem::RemoveDevice(kb);
        });
        for (const char* name : {"A", "B"})
            second->FindAction(name)->performed.AddListener(engine::ListenerToken::New(),
                                                            [&](const input::CallbackContext&) { ++later; });
        InputSystem::QueueButton(kb, "enter", true);  // queued behind the press
        Press(kb, "space", true);
        if (does == Does::DestroyAsset) {
            // The other asset's actions on the same key still hear it.
            EXPECT_EQ(later, 2);
            EXPECT_EQ(first, nullptr);
        } else {
            // Unplugged mid-change: nothing more from that keyboard, the queued key dropped.
            EXPECT_EQ(later, 0);
            EXPECT_TRUE(InputSystem::devices().empty());
            EXPECT_TRUE(second->FindAction("A")->controls().empty());
        }
        // One more frame runs with the asset or the keyboard gone, which gives a leftover
        // reference to either a chance to show itself.
        clock_.Step();
    }
}

}  // namespace
