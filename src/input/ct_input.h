/*
 * Wraps one input asset and offers its actions as named accessors instead of string lookups.
 * CTInput owns the asset; PlayerActions and UIActions hold plain pointers obtained from it plus
 * the handler currently subscribed. General queries are passed straight to the asset, so they are
 * valid only between construction and Dispose. A user typically sets a handler on a map, enables
 * the map or the whole asset, and disposes the wrapper at the end.
 */
#pragma once
// The viewer's input actions: the "Player" and "UI" maps with their actions, bindings and
// the five control schemes, built from one definition text, with a typed accessor per
// action and one handler object per map.
#include "input/actions.h"

#include <memory>
#include <optional>
#include <string_view>
#include <vector>

class CTInput {
public:
    // The definition the maps are built from.
    static std::string_view Definition();

    CTInput();
    ~CTInput();
    // A copy would share the first object's action pointers without owning their asset. Declaring
    // these also means there is no implicit move.
    CTInput(const CTInput&) = delete;
    CTInput& operator=(const CTInput&) = delete;

    // Ownership stays here, so callers must not delete the result; it is null after Dispose.
    input::ActionAsset* asset() const { return asset_.get(); }
    void Enable();
    void Disable();
    // Releases the asset; the wrapper is unusable afterwards.
    void Dispose();

    const std::optional<input::Binding>& bindingMask() const { return asset_->bindingMask(); }
    void SetBindingMask(std::optional<input::Binding> mask) { asset_->SetBindingMask(std::move(mask)); }
    const std::optional<std::vector<input::Device*>>& devices() const { return asset_->devices(); }
    void SetDevices(std::optional<std::vector<input::Device*>> d) { asset_->SetDevices(std::move(d)); }
    const std::vector<input::ControlScheme>& controlSchemes() const { return asset_->controlSchemes(); }
    // Returns a vector by value, unlike controlSchemes(), so keep the result instead of calling
    // this repeatedly in a loop.
    std::vector<input::Binding> bindings() const { return asset_->bindings(); }
    bool Contains(const input::Action* action) const { return asset_->Contains(action); }
    std::vector<input::Action*> actions() const { return asset_->actions(); }
    input::Action* FindAction(std::string_view actionNameOrId, bool throwIfNotFound = false) const {
        return asset_->FindAction(actionNameOrId, throwIfNotFound);
    }
    int FindBinding(const input::Binding& bindingMask, input::Action** action) const {
        return asset_->FindBinding(bindingMask, action);
    }

    // One method per action receives all three notifications, started, performed and canceled, so
    // an implementation that cares about the difference has to read it from the context.
    class IPlayerActions {
    public:
        virtual ~IPlayerActions() = default;
        virtual void OnMove(const input::CallbackContext& context) = 0;
        virtual void OnLook(const input::CallbackContext& context) = 0;
        virtual void OnFire(const input::CallbackContext& context) = 0;
        virtual void OnGamepadEnter(const input::CallbackContext& context) = 0;
    };
    class IUIActions {
    public:
        virtual ~IUIActions() = default;
        virtual void OnNavigate(const input::CallbackContext& context) = 0;
        virtual void OnSubmit(const input::CallbackContext& context) = 0;
        virtual void OnCancel(const input::CallbackContext& context) = 0;
        virtual void OnPoint(const input::CallbackContext& context) = 0;
        virtual void OnClick(const input::CallbackContext& context) = 0;
        virtual void OnScrollWheel(const input::CallbackContext& context) = 0;
        virtual void OnMiddleClick(const input::CallbackContext& context) = 0;
        virtual void OnRightClick(const input::CallbackContext& context) = 0;
        virtual void OnTrackedDevicePosition(const input::CallbackContext& context) = 0;
        virtual void OnTrackedDeviceOrientation(const input::CallbackContext& context) = 0;
    };

    class PlayerActions {
    public:
        input::Action* Move() const { return move_; }
        input::Action* Look() const { return look_; }
        input::Action* Fire() const { return fire_; }
        input::Action* GamepadEnter() const { return gamepadEnter_; }
        input::ActionMap* Get() const { return map_; }
        void Enable() { map_->Enable(); }
        void Disable() { map_->Disable(); }
        bool enabled() const { return map_->enabled(); }
        // Moves the started, performed and canceled notifications of every action of the
        // map from the previous handler to `instance`; null only unsubscribes.
        void SetCallbacks(IPlayerActions* instance);

    private:
        // The fields are private and filled in by the CTInput constructor; an enclosing class has
        // no special access to its nested class's private members.
        friend class CTInput;
        input::ActionMap* map_ = nullptr;
        input::Action *move_ = nullptr, *look_ = nullptr, *fire_ = nullptr, *gamepadEnter_ = nullptr;
        // Not owned. Kept so that the next SetCallbacks knows whom to unsubscribe.
        IPlayerActions* callbacks_ = nullptr;
    };

    class UIActions {
    public:
        // The indices in these accessors follow the name list in the CTInput constructor.
        input::Action* Navigate() const { return a_[0]; }
        input::Action* Submit() const { return a_[1]; }
        input::Action* Cancel() const { return a_[2]; }
        input::Action* Point() const { return a_[3]; }
        input::Action* Click() const { return a_[4]; }
        input::Action* ScrollWheel() const { return a_[5]; }
        input::Action* MiddleClick() const { return a_[6]; }
        input::Action* RightClick() const { return a_[7]; }
        input::Action* TrackedDevicePosition() const { return a_[8]; }
        input::Action* TrackedDeviceOrientation() const { return a_[9]; }
        input::ActionMap* Get() const { return map_; }
        void Enable() { map_->Enable(); }
        void Disable() { map_->Disable(); }
        bool enabled() const { return map_->enabled(); }
        // Replaces the handler in the same way as PlayerActions::SetCallbacks, with null removing
        // it.
        void SetCallbacks(IUIActions* instance);

    private:
        friend class CTInput;
        input::ActionMap* map_ = nullptr;
        input::Action* a_[10] = {};
        IUIActions* callbacks_ = nullptr;
    };

    // Take the result by reference. A copy would have its own callbacks_, so a handler set through
    // it would be unknown to player_ and would not be removed by Dispose.
    PlayerActions& Player() { return player_; }
    UIActions& UI() { return ui_; }

    // Each of these pairs an index field with a scheme name from the definition, and throws
    // std::logic_error if the asset has no such scheme.
    const input::ControlScheme& KeyboardMouseScheme() { return Scheme(keyboardMouseIndex_, "Keyboard&Mouse"); }
    const input::ControlScheme& GamepadScheme() { return Scheme(gamepadIndex_, "Gamepad"); }
    const input::ControlScheme& TouchScheme() { return Scheme(touchIndex_, "Touch"); }
    const input::ControlScheme& JoystickScheme() { return Scheme(joystickIndex_, "Joystick"); }
    const input::ControlScheme& XRScheme() { return Scheme(xrIndex_, "XR"); }

private:
    const input::ControlScheme& Scheme(int& index, std::string_view name);

    std::unique_ptr<input::ActionAsset> asset_;
    PlayerActions player_;
    UIActions ui_;
    // -1 means not looked up yet. Each scheme has its own field, so finding one says nothing about
    // the others.
    int keyboardMouseIndex_ = -1, gamepadIndex_ = -1, touchIndex_ = -1, joystickIndex_ = -1, xrIndex_ = -1;
};
