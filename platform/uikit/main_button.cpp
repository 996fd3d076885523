/*
 * Holds a caption in buttonText; writing that field directly shows nothing until UpdateUI copies
 * it to textLabel.
 */
#include "uikit/main_button.h"

namespace uikit {

void MainButton::SetText(std::string text) {
    buttonText = std::move(text);
    UpdateUI();
}

void MainButton::UpdateUI() {
    links_.Resolve(*gameObject());
    if (textLabel) textLabel->SetText(buttonText);
}

void MainButton::OnCreate() { links_.Resolve(*gameObject()); }

}  // namespace uikit
