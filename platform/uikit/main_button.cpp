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

engine::Component* MainButton::CloneTo(engine::GameObject& target) const {
    auto* c = target.AddComponent<MainButton>();
    CopyButtonTo(*c);
    c->buttonText = buttonText;
    c->links_.Remember(*this, textLabel, &c->textLabel);
    return c;
}

}  // namespace uikit
