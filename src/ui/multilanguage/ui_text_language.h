#pragma once
// Puts the current language's text on the text control of its own object.
#include "ui/multilanguage/language_component.h"
#include "ui/multilanguage/text_language_base.h"

namespace engine::ui {
class Text;
}

namespace KestFramework {

class UiTextLanguage : public LanguageComponent<UiTextLanguage, TextLanguageBase> {
public:
    // Taken from this component's own object at creation.
    engine::ui::Text* text = nullptr;

    engine::ui::Text*& Control() { return text; }
    void Apply(const LanguageConfig& config);
};

extern template class LanguageComponent<UiTextLanguage, TextLanguageBase>;

}  // namespace KestFramework
