#pragma once
// Puts the current language's text on the text control of its own object.
#include "engine/assets/instantiate.h"
#include "ui/multilanguage/text_language_base.h"

namespace engine::ui {
class Text;
}

namespace KestFramework {

class UiTextLanguage : public TextLanguageBase, public engine::Cloneable {
public:
    // Taken from this component's own object at creation.
    engine::ui::Text* text = nullptr;

    void OnCreate() override;
    void OnLanguageSetting(LanguageType type) override;
    engine::Component* CloneTo(engine::GameObject& target) const override;
};

}  // namespace KestFramework
