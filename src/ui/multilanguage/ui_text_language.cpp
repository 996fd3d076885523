#include "ui/multilanguage/ui_text_language.h"

#include "engine/ui.h"

namespace KestFramework {

void UiTextLanguage::OnCreate() { text = GetComponent<engine::ui::Text>(); }

void UiTextLanguage::OnLanguageSetting(LanguageType type) {
    const LanguageConfig* config = FindLanguageConfig(textLanguageConfig, type);
    if (config != nullptr && text != nullptr) text->SetText(config->text);
}

engine::Component* UiTextLanguage::CloneTo(engine::GameObject& target) const {
    auto* c = target.AddComponent<UiTextLanguage>();
    c->Label = Label;
    c->textLanguageConfig = textLanguageConfig;
    return c;
}

}  // namespace KestFramework
