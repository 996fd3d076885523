#pragma once
// The keys that mean back press a back button, through its own click: whatever is shown
// over the view, they take the user back as the button would. They are the controls the
// input system gives the Back usage (Escape, a gamepad's east face button) and Backspace.
#include "engine/object.h"

#include <memory>

namespace input {
class ActionAsset;
struct CallbackContext;
}  // namespace input

namespace engine::ui {
class Button;
}

namespace Halvane {

class BackKeys : public engine::Component {
public:
    engine::ui::Button* button = nullptr;

    BackKeys();
    ~BackKeys() override;

    void OnEnable() override;
    void OnDisable() override;
    void OnUpdate() override;

private:
    void OnBackKey(const input::CallbackContext& context);

    std::unique_ptr<input::ActionAsset> keys_;
    bool pressed_ = false;  // a back key went down since the last update
};

}  // namespace Halvane
