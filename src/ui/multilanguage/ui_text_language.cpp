/*
 * Hands the matching entry's text to the text control, which the shared template has checked for
 * null.
 */
#include "ui/multilanguage/ui_text_language.h"

#include "engine/ui.h"
#include "ui/multilanguage/language_component_impl.h"

namespace KestFramework {

template class LanguageComponent<UiTextLanguage, TextLanguageBase>;

void UiTextLanguage::Apply(const LanguageConfig& config) { text->SetText(config.text); }

}  // namespace KestFramework
