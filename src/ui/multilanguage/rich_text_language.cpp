/*
 * Hands the matching entry's text to the rich-text control; the shared template has already
 * checked that both entry and control exist.
 */
#include "ui/multilanguage/rich_text_language.h"

#include "uikit/rich_text.h"
#include "ui/multilanguage/language_component_impl.h"

namespace KestFramework {

template class LanguageComponent<RichTextLanguage, TextLanguageBase>;

void RichTextLanguage::Apply(const LanguageConfig& config) { text->SetText(config.text); }

}  // namespace KestFramework
