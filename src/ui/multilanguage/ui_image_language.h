#pragma once
// Puts the current language's sprite on the image control of its own object.
#include "engine/assets/instantiate.h"
#include "ui/multilanguage/sprite_language_base.h"

namespace engine::ui {
class Image;
}

namespace KestFramework {

class UiImageLanguage : public SpriteLanguageBase, public engine::Cloneable {
public:
    // The image control, taken from this component's own object at creation.
    engine::ui::Image* text = nullptr;

    void OnCreate() override;
    void OnLanguageSetting(LanguageType type) override;
    engine::Component* CloneTo(engine::GameObject& target) const override;
};

}  // namespace KestFramework
