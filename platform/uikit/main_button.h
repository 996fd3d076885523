#pragma once
// A main button: a button with its own caption. It is an engine button, so the button of
// its object (GetComponent<engine::ui::Button>) is this one: interactable, onClick and
// Click() are the button's.
#include "engine/ui.h"

#include <string>

namespace uikit {

class MainButton : public engine::ui::Button {
public:
    std::string buttonText;
    // Where the caption is shown (optional link into the button).
    engine::ui::Text* textLabel = nullptr;

    const std::string& text() const { return buttonText; }
    // Stores the caption and shows it.
    void SetText(std::string text);
    // Puts buttonText on textLabel.
    void UpdateUI();

    void OnCreate() override;
    engine::Component* CloneTo(engine::GameObject& target) const override;

private:
    engine::SubtreeLinks links_;
};

}  // namespace uikit
