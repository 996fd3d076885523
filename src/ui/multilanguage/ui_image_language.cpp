/*
 * Hands the matching entry's sprite to the image control; a null sprite in an entry is passed on
 * as it is.
 */
#include "ui/multilanguage/ui_image_language.h"

#include "engine/sprite.h"
#include "engine/ui.h"
#include "ui/multilanguage/language_component_impl.h"

namespace KestFramework {

template class LanguageComponent<UiImageLanguage, SpriteLanguageBase>;

void UiImageLanguage::Apply(const LanguageConfig& config) { text->SetSprite(config.sprite); }

}  // namespace KestFramework
