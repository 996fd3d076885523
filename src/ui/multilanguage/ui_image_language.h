#pragma once
// Puts the current language's sprite on the image control of its own object.
#include "ui/multilanguage/language_component.h"
#include "ui/multilanguage/sprite_language_base.h"

namespace engine::ui {
class Image;
}

namespace KestFramework {

class UiImageLanguage : public LanguageComponent<UiImageLanguage, SpriteLanguageBase> {
public:
    // The image control, taken from this component's own object at creation.
    engine::ui::Image* text = nullptr;

    engine::ui::Image*& Control() { return text; }
    void Apply(const LanguageConfig& config);
};

extern template class LanguageComponent<UiImageLanguage, SpriteLanguageBase>;

}  // namespace KestFramework
