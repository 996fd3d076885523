#include "uikit/list_item_picture_card.h"

#include "engine/sprite.h"
#include "engine/ui.h"

namespace uikit {

void ListItemPictureCard::Refresh() {
    links_.Resolve(*gameObject());
    if (titleLabel) titleLabel->SetText(titleText);
    if (descriptionLabel) descriptionLabel->SetText(descriptionText);
    if (firstImageView) firstImageView->SetSprite(firstImage);
    if (secondImageView) secondImageView->SetSprite(secondImage);
}

// Out of line: remembering a link needs the linked control's complete type.
engine::Component* ListItemPictureCard::CloneTo(engine::GameObject& target) const { return engine::Cloning::Copy(*this, target); }

}  // namespace uikit
