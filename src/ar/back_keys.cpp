#include "ar/back_keys.h"

#include "engine/ui.h"
#include "input/actions.h"

#include <utility>

namespace Halvane {
namespace {

constexpr std::string_view kBackKeys = R"json({
  "name": "BackKeys",
  "maps": [
    {
      "name": "Back",
      "actions": [{"name": "Back", "type": "Button", "expectedControlType": "Button"}],
      "bindings": [
        {"path": "*/{Back}", "action": "Back"},
        {"path": "<Keyboard>/backspace", "action": "Back"}
      ]
    }
  ]
})json";

}  // namespace

BackKeys::BackKeys() : keys_(input::ActionAsset::FromJson(kBackKeys)) {
    keys_->FindAction("Back/Back")->performed.AddListener(this, &BackKeys::OnBackKey);
}

BackKeys::~BackKeys() = default;

void BackKeys::OnEnable() { keys_->Enable(); }

void BackKeys::OnDisable() {
    keys_->Disable();
    pressed_ = false;
}

// Only noted here: the press happens in the update, outside the input system's dispatch,
// since going back unloads the scene this component lives in.
void BackKeys::OnBackKey(const input::CallbackContext&) { pressed_ = true; }

void BackKeys::OnUpdate() {
    if (std::exchange(pressed_, false) && button) button->Click();
}

}  // namespace Halvane
