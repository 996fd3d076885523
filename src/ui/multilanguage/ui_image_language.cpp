#include "ui/multilanguage/ui_image_language.h"

#include "engine/sprite.h"
#include "engine/ui.h"

namespace KestFramework {

void UiImageLanguage::OnCreate() { text = GetComponent<engine::ui::Image>(); }

void UiImageLanguage::OnLanguageSetting(LanguageType type) {
    const LanguageConfig* config = FindLanguageConfig(textLanguageConfig, type);
    if (config != nullptr && text != nullptr) text->SetSprite(config->sprite);
}

engine::Component* UiImageLanguage::CloneTo(engine::GameObject& target) const {
    auto* c = target.AddComponent<UiImageLanguage>();
    c->Label = Label;
    c->textLanguageConfig = textLanguageConfig;
    return c;
}

}  // namespace KestFramework
