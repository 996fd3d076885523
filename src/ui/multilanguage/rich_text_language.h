#pragma once
// Puts the current language's text on the rich-text control of its own object.
#include "ui/multilanguage/language_component.h"
#include "ui/multilanguage/text_language_base.h"

namespace uikit {
class RichText;
}

namespace KestFramework {

class RichTextLanguage : public LanguageComponent<RichTextLanguage, TextLanguageBase> {
public:
    // Taken from this component's own object at creation.
    uikit::RichText* text = nullptr;

    uikit::RichText*& Control() { return text; }
    void Apply(const LanguageConfig& config);
};

extern template class LanguageComponent<RichTextLanguage, TextLanguageBase>;

}  // namespace KestFramework
