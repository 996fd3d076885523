#pragma once
// A main button: a button with its own caption. It is an engine button, so the button of
// its object (GetComponent<engine::ui::Button>) is this one: interactable, onClick and
// Click() are the button's.
#include "engine/ui.h"

#include <string>

namespace uikit {

// The fields its copies carry besides the button's, and its link (see
// engine/assets/cloning.h).
struct MainButtonFields {
    std::string buttonText;
    friend bool operator==(const MainButtonFields&, const MainButtonFields&) = default;
};

struct MainButtonLinks {
    // Where the caption is shown (optional link into the button).
    engine::ui::Text* textLabel = nullptr;
};

class MainButton : public engine::ui::Button, public MainButtonFields, public MainButtonLinks {
public:
    const std::string& text() const { return buttonText; }
    // Stores the caption and shows it.
    void SetText(std::string text);
    // Puts buttonText on textLabel.
    void UpdateUI();

    void OnCreate() override;
    using CopiedFields = engine::ui::Button::CopiedFields::With<MainButtonFields>;
    using CopiedLinks = engine::CopiedStructs<MainButtonLinks>;
    engine::Component* CloneTo(engine::GameObject& target) const override { return engine::Cloning::Copy(*this, target); }

private:
    friend class engine::Cloning;
    engine::SubtreeLinks links_;
};

}  // namespace uikit
