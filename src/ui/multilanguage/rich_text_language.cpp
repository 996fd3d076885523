#include "ui/multilanguage/rich_text_language.h"

#include "uikit/rich_text.h"

namespace KestFramework {

void RichTextLanguage::OnCreate() { text = GetComponent<uikit::RichText>(); }

void RichTextLanguage::OnLanguageSetting(LanguageType type) {
    const LanguageConfig* config = FindLanguageConfig(textLanguageConfig, type);
    if (config != nullptr && text != nullptr) text->SetText(config->text);
}

engine::Component* RichTextLanguage::CloneTo(engine::GameObject& target) const {
    auto* c = target.AddComponent<RichTextLanguage>();
    c->Label = Label;
    c->textLanguageConfig = textLanguageConfig;
    return c;
}

}  // namespace KestFramework
