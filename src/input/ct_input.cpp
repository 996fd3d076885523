/*
 * Builds the input maps from an embedded JSON text and connects handler objects to their actions.
 * The constructor parses the text into an asset, then looks up each map and action by name and
 * caches the pointers, so later access needs no search. SetCallbacks on either map goes through
 * Rewire, which takes the old handler off the actions and puts the new one on. Dispose undoes this
 * in reverse: handlers come off first, then the asset is released. Control schemes are found on
 * first request, and their index is remembered.
 */
#include "input/ct_input.h"

#include <stdexcept>
#include <string>

namespace {

// The names in this text are keys for the code below: the constructor looks up maps and actions by
// them, and Scheme looks up control schemes. Renaming one here means changing it there too. Each
// binding refers to its action by name, and its groups repeat a scheme's bindingGroup;
// "Keyboard&Mouse;Touch" lists two groups. The parts of a composite stand directly after the
// composite's own entry, so keep them together when editing. The raw string's json delimiter lets
// quotes and brackets appear unescaped.
constexpr std::string_view kDefinition = R"json({
  "name": "CTInput",
  "maps": [
    {
      "name": "Player",
      "id": "df70fa95-8a34-4494-b137-73ab6b9c7d37",
      "actions": [
        {"name": "Move", "type": "Value", "id": "351f2ccd-1f9f-44bf-9bec-d62ac5c5f408", "expectedControlType": "Vector2", "initialStateCheck": true},
        {"name": "Look", "type": "Value", "id": "6b444451-8a00-4d00-a97e-f47457f736a8", "expectedControlType": "Vector2", "initialStateCheck": true},
        {"name": "Fire", "type": "Button", "id": "6c2ab1b8-8984-453a-af3d-a3c78ae1679a", "expectedControlType": "Button"},
        {"name": "GamepadEnter", "type": "Button", "id": "8e2f6a3c-47b1-4b0f-9c3f-2a6d1e5b7c90", "expectedControlType": "Button"}
      ],
      "bindings": [
        {"path": "<Gamepad>/leftStick", "groups": "Gamepad", "action": "Move"},
        {"name": "WASD", "path": "Dpad", "action": "Move", "isComposite": true},
        {"name": "up", "path": "<Keyboard>/w", "groups": "Keyboard&Mouse", "action": "Move", "isPartOfComposite": true},
        {"name": "up", "path": "<Keyboard>/upArrow", "groups": "Keyboard&Mouse", "action": "Move", "isPartOfComposite": true},
        {"name": "down", "path": "<Keyboard>/s", "groups": "Keyboard&Mouse", "action": "Move", "isPartOfComposite": true},
        {"name": "down", "path": "<Keyboard>/downArrow", "groups": "Keyboard&Mouse", "action": "Move", "isPartOfComposite": true},
        {"name": "left", "path": "<Keyboard>/a", "groups": "Keyboard&Mouse", "action": "Move", "isPartOfComposite": true},
        {"name": "left", "path": "<Keyboard>/leftArrow", "groups": "Keyboard&Mouse", "action": "Move", "isPartOfComposite": true},
        {"name": "right", "path": "<Keyboard>/d", "groups": "Keyboard&Mouse", "action": "Move", "isPartOfComposite": true},
        {"name": "right", "path": "<Keyboard>/rightArrow", "groups": "Keyboard&Mouse", "action": "Move", "isPartOfComposite": true},
        {"path": "<XRController>/{Primary2DAxis}", "groups": "XR", "action": "Move"},
        {"path": "<Joystick>/stick", "groups": "Joystick", "action": "Move"},
        {"path": "<Gamepad>/rightStick", "groups": "Gamepad", "action": "Look"},
        {"path": "<Pointer>/delta", "groups": "Keyboard&Mouse;Touch", "action": "Look"},
        {"path": "<Joystick>/{Hatswitch}", "groups": "Joystick", "action": "Look"},
        {"path": "<Gamepad>/rightTrigger", "groups": "Gamepad", "action": "Fire"},
        {"path": "<Mouse>/leftButton", "groups": "Keyboard&Mouse", "action": "Fire"},
        {"path": "<Touchscreen>/primaryTouch/tap", "groups": "Touch", "action": "Fire"},
        {"path": "<Joystick>/trigger", "groups": "Joystick", "action": "Fire"},
        {"path": "<XRController>/{PrimaryAction}", "groups": "XR", "action": "Fire"},
        {"path": "<HID::Gaming KB >/button7", "interactions": "Tap", "groups": "Gamepad", "action": "GamepadEnter"}
      ]
    },
    {
      "name": "UI",
      "id": "272f6d14-89ba-496f-b7ff-215263d3219f",
      "actions": [
        {"name": "Navigate", "type": "Value", "id": "c95b2375-e6d9-4b88-9c4c-c5e76515df4b", "expectedControlType": "Vector2", "initialStateCheck": true},
        {"name": "Submit", "type": "Button", "id": "7607c7b6-cd76-4816-beef-bd0341cfe950", "expectedControlType": "Button"},
        {"name": "Cancel", "type": "Button", "id": "15cef263-9014-4fd5-94d9-4e4a6234a6ef", "expectedControlType": "Button"},
        {"name": "Point", "type": "PassThrough", "id": "32b35790-4ed0-4e9a-aa41-69ac6d629449", "expectedControlType": "Vector2"},
        {"name": "Click", "type": "PassThrough", "id": "3c7022bf-7922-4f7c-a998-c437916075ad", "expectedControlType": "Button"},
        {"name": "ScrollWheel", "type": "PassThrough", "id": "0489e84a-4833-4c40-bfae-cea84b696689", "expectedControlType": "Vector2"},
        {"name": "MiddleClick", "type": "PassThrough", "id": "dad70c86-b58c-4b17-88ad-f5e53adf419e", "expectedControlType": ""},
        {"name": "RightClick", "type": "PassThrough", "id": "44b200b1-1557-4083-816c-b22cbdf77ddf", "expectedControlType": ""},
        {"name": "TrackedDevicePosition", "type": "PassThrough", "id": "24908448-c609-4bc3-a128-ea258674378a", "expectedControlType": "Vector3"},
        {"name": "TrackedDeviceOrientation", "type": "PassThrough", "id": "9caa3d8a-6b2f-4e8e-8bad-6ede561bd9be", "expectedControlType": "Quaternion"}
      ],
      "bindings": [
        {"name": "Gamepad", "path": "2DVector", "action": "Navigate", "isComposite": true},
        {"name": "up", "path": "<Gamepad>/leftStick/up", "groups": "Gamepad", "action": "Navigate", "isPartOfComposite": true},
        {"name": "up", "path": "<Gamepad>/rightStick/up", "groups": "Gamepad", "action": "Navigate", "isPartOfComposite": true},
        {"name": "down", "path": "<Gamepad>/leftStick/down", "groups": "Gamepad", "action": "Navigate", "isPartOfComposite": true},
        {"name": "down", "path": "<Gamepad>/rightStick/down", "groups": "Gamepad", "action": "Navigate", "isPartOfComposite": true},
        {"name": "left", "path": "<Gamepad>/leftStick/left", "groups": "Gamepad", "action": "Navigate", "isPartOfComposite": true},
        {"name": "left", "path": "<Gamepad>/rightStick/left", "groups": "Gamepad", "action": "Navigate", "isPartOfComposite": true},
        {"name": "right", "path": "<Gamepad>/leftStick/right", "groups": "Gamepad", "action": "Navigate", "isPartOfComposite": true},
        {"name": "right", "path": "<Gamepad>/rightStick/right", "groups": "Gamepad", "action": "Navigate", "isPartOfComposite": true},
        {"path": "<Gamepad>/dpad", "groups": "Gamepad", "action": "Navigate"},
        {"name": "Joystick", "path": "2DVector", "action": "Navigate", "isComposite": true},
        {"name": "up", "path": "<Joystick>/stick/up", "groups": "Joystick", "action": "Navigate", "isPartOfComposite": true},
        {"name": "down", "path": "<Joystick>/stick/down", "groups": "Joystick", "action": "Navigate", "isPartOfComposite": true},
        {"name": "left", "path": "<Joystick>/stick/left", "groups": "Joystick", "action": "Navigate", "isPartOfComposite": true},
        {"name": "right", "path": "<Joystick>/stick/right", "groups": "Joystick", "action": "Navigate", "isPartOfComposite": true},
        {"name": "Keyboard", "path": "2DVector", "action": "Navigate", "isComposite": true},
        {"name": "up", "path": "<Keyboard>/w", "groups": "Keyboard&Mouse", "action": "Navigate", "isPartOfComposite": true},
        {"name": "up", "path": "<Keyboard>/upArrow", "groups": "Keyboard&Mouse", "action": "Navigate", "isPartOfComposite": true},
        {"name": "down", "path": "<Keyboard>/s", "groups": "Keyboard&Mouse", "action": "Navigate", "isPartOfComposite": true},
        {"name": "down", "path": "<Keyboard>/downArrow", "groups": "Keyboard&Mouse", "action": "Navigate", "isPartOfComposite": true},
        {"name": "left", "path": "<Keyboard>/a", "groups": "Keyboard&Mouse", "action": "Navigate", "isPartOfComposite": true},
        {"name": "left", "path": "<Keyboard>/leftArrow", "groups": "Keyboard&Mouse", "action": "Navigate", "isPartOfComposite": true},
        {"name": "right", "path": "<Keyboard>/d", "groups": "Keyboard&Mouse", "action": "Navigate", "isPartOfComposite": true},
        {"name": "right", "path": "<Keyboard>/rightArrow", "groups": "Keyboard&Mouse", "action": "Navigate", "isPartOfComposite": true},
        {"path": "*/{Submit}", "action": "Submit"},
        {"path": "*/{Cancel}", "action": "Cancel"},
        {"path": "<Mouse>/position", "groups": "Keyboard&Mouse", "action": "Point"},
        {"path": "<Pen>/position", "groups": "Keyboard&Mouse", "action": "Point"},
        {"path": "<Touchscreen>/touch*/position", "groups": "Touch", "action": "Point"},
        {"path": "<Mouse>/leftButton", "groups": "Keyboard&Mouse", "action": "Click"},
        {"path": "<Pen>/tip", "groups": "Keyboard&Mouse", "action": "Click"},
        {"path": "<Touchscreen>/touch*/press", "groups": "Touch", "action": "Click"},
        {"path": "<XRController>/trigger", "groups": "XR", "action": "Click"},
        {"path": "<Mouse>/scroll", "groups": "Keyboard&Mouse", "action": "ScrollWheel"},
        {"path": "<Mouse>/middleButton", "groups": "Keyboard&Mouse", "action": "MiddleClick"},
        {"path": "<Mouse>/rightButton", "groups": "Keyboard&Mouse", "action": "RightClick"},
        {"path": "<XRController>/devicePosition", "groups": "XR", "action": "TrackedDevicePosition"},
        {"path": "<XRController>/deviceRotation", "groups": "XR", "action": "TrackedDeviceOrientation"}
      ]
    }
  ],
  "controlSchemes": [
    {"name": "Keyboard&Mouse", "bindingGroup": "Keyboard&Mouse", "devices": [{"devicePath": "<Keyboard>"}, {"devicePath": "<Mouse>"}]},
    {"name": "Gamepad", "bindingGroup": "Gamepad", "devices": [{"devicePath": "<Gamepad>"}]},
    {"name": "Touch", "bindingGroup": "Touch", "devices": [{"devicePath": "<Touchscreen>"}]},
    {"name": "Joystick", "bindingGroup": "Joystick", "devices": [{"devicePath": "<Joystick>"}]},
    {"name": "XR", "bindingGroup": "XR", "devices": [{"devicePath": "<XRController>"}]}
  ]
})json";

// Swaps the handler on a list of actions. The comma fold calls the lambda once per method from
// left to right, and the counter moves along with it, so the first method is tied to actions[0],
// the second to actions[1] and so on. The array must therefore hold at least as many actions as
// methods are passed, in the same order. The handler is not owned here: it has to stay alive until
// it is replaced or removed with null.
template <class Handler, class... Methods>
void Rewire(input::Action* const* actions, Handler*& current, Handler* next, Methods... methods) {
    size_t i = 0;
    auto each = [&](auto method) {
        input::Action* a = actions[i++];
        // Removal comes before adding, so passing the current handler again leaves it subscribed
        // once and not twice. The removal must name the same handler and method pairs that were
        // added. On the first call there is no current handler and this step is skipped.
        if (current) {
            a->started.RemoveListener(current, method);
            a->performed.RemoveListener(current, method);
            a->canceled.RemoveListener(current, method);
        }
        // With a null next, the actions are left without this handler. If current is null as well,
        // no action is touched at all.
        if (next) {
            a->started.AddListener(next, method);
            a->performed.AddListener(next, method);
            a->canceled.AddListener(next, method);
        }
    };
    (each(methods), ...);
    // current is a reference to the map's callbacks_ field, so this records who must be
    // unsubscribed by the next call. It is set only after the fold, because the removals still
    // need the old value.
    current = next;
}

}  // namespace

// The view points at a string literal, so it stays valid for the whole run, even after Dispose.
std::string_view CTInput::Definition() { return kDefinition; }

// Each map pointer is used for action lookups right after it is found, so the map names here must
// exist in kDefinition. The pointers stored in player_ and ui_ are plain, non-owning ones; only
// asset_ owns anything.
CTInput::CTInput() : asset_(input::ActionAsset::FromJson(kDefinition)) {
    player_.map_ = asset_->FindActionMap("Player");
    player_.move_ = player_.map_->FindAction("Move");
    player_.look_ = player_.map_->FindAction("Look");
    player_.fire_ = player_.map_->FindAction("Fire");
    player_.gamepadEnter_ = player_.map_->FindAction("GamepadEnter");
    ui_.map_ = asset_->FindActionMap("UI");
    // The position in this list is the index in a_, which the accessors in UIActions and the
    // method list in UIActions::SetCallbacks both rely on. "Point" is fourth, so it lands in
    // a_[3], is returned by Point() and is tied to OnPoint. A new action needs the same place in
    // all three, and larger array sizes here and in the class.
    const char* uiNames[10] = {"Navigate",    "Submit",      "Cancel",     "Point",
                               "Click",       "ScrollWheel", "MiddleClick", "RightClick",
                               "TrackedDevicePosition", "TrackedDeviceOrientation"};
    for (int i = 0; i < 10; ++i) ui_.a_[i] = ui_.map_->FindAction(uiNames[i]);
}

// Disposing twice is fine, so an owner may already have called Dispose by hand.
CTInput::~CTInput() { Dispose(); }

// Acts on the whole asset; to switch one map alone, use Enable on Player() or UI(). Needs the
// asset, so it must not be called after Dispose.
void CTInput::Enable() {
    asset_->Enable();
}

void CTInput::Disable() { asset_->Disable(); }

void CTInput::Dispose() {
    // An empty asset_ marks the object as already disposed, which makes a second call do nothing.
    if (!asset_) return;
    // Handlers are removed while the asset still exists, since Rewire reaches the actions through
    // pointers obtained from it. Resetting the asset first would leave these calls working on
    // released objects.
    player_.SetCallbacks(nullptr);
    ui_.SetCallbacks(nullptr);
    asset_.reset();
}

void CTInput::PlayerActions::SetCallbacks(IPlayerActions* instance) {
    // The order here must match the method list in the call below: move_ pairs with OnMove, look_
    // with OnLook, and so on. A swapped pair would still compile, because the methods share one
    // signature.
    input::Action* actions[] = {move_, look_, fire_, gamepadEnter_};
    Rewire(actions, callbacks_, instance, &IPlayerActions::OnMove, &IPlayerActions::OnLook, &IPlayerActions::OnFire,
           &IPlayerActions::OnGamepadEnter);
}

void CTInput::UIActions::SetCallbacks(IUIActions* instance) {
    // The methods follow the order of a_, not that of the interface, so OnNavigate must stay first
    // for a_[0] and OnTrackedDeviceOrientation last for a_[9].
    Rewire(a_, callbacks_, instance, &IUIActions::OnNavigate, &IUIActions::OnSubmit, &IUIActions::OnCancel,
           &IUIActions::OnPoint, &IUIActions::OnClick, &IUIActions::OnScrollWheel, &IUIActions::OnMiddleClick,
           &IUIActions::OnRightClick, &IUIActions::OnTrackedDevicePosition, &IUIActions::OnTrackedDeviceOrientation);
}

// Finds a scheme by name once and keeps its position in the caller's index field. A negative index
// means not found yet, so a failed search is repeated on the next call, while a successful one is
// never repeated. The remembered index is right only as long as the asset's scheme list keeps its
// order.
const input::ControlScheme& CTInput::Scheme(int& index, std::string_view name) {
    if (index < 0) index = asset_->FindControlScheme(name);
    // The view is turned into a std::string because the message is put together with +.
    if (index < 0) throw std::logic_error("no control scheme \"" + std::string(name) + "\"");
    // The result is a reference and not a copy, so use it only while the asset exists.
    return asset_->controlSchemes()[index];
}
