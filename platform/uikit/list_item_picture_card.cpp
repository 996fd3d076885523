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

engine::Component* ListItemPictureCard::CloneTo(engine::GameObject& target) const {
    auto* c = target.AddComponent<ListItemPictureCard>();
    c->titleText = titleText;
    c->descriptionText = descriptionText;
    c->firstImage = firstImage;
    c->secondImage = secondImage;
    c->links_.Remember(*this, titleLabel, &c->titleLabel);
    c->links_.Remember(*this, descriptionLabel, &c->descriptionLabel);
    c->links_.Remember(*this, firstImageView, &c->firstImageView);
    c->links_.Remember(*this, secondImageView, &c->secondImageView);
    return c;
}

}  // namespace uikit
