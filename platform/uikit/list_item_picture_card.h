#pragma once
// The picture card of a list item: a title, a description and two pictures. The fields are
// what the card holds; Refresh puts them on the card's controls.
#include "engine/assets/cloning.h"
#include "engine/object.h"
#include "engine/ui_links.h"

#include <memory>
#include <string>

namespace engine {
class Sprite;
}
namespace engine::ui {
class Image;
class Text;
}  // namespace engine::ui

namespace uikit {

// The fields its copies carry, and its links into the card (see engine/assets/cloning.h).
struct ListItemPictureCardFields {
    std::string titleText;
    std::string descriptionText;
    std::shared_ptr<engine::Sprite> firstImage;
    std::shared_ptr<engine::Sprite> secondImage;
    friend bool operator==(const ListItemPictureCardFields&, const ListItemPictureCardFields&) = default;
};

struct ListItemPictureCardLinks {
    // The controls that show them (optional links into the card).
    engine::ui::Text* titleLabel = nullptr;
    engine::ui::Text* descriptionLabel = nullptr;
    engine::ui::Image* firstImageView = nullptr;
    engine::ui::Image* secondImageView = nullptr;
};

class ListItemPictureCard : public engine::Component,
                            public ListItemPictureCardFields,
                            public ListItemPictureCardLinks,
                            public engine::Cloneable {
public:
    // Puts the texts and the pictures on their controls; a control that is not set is
    // skipped. A null picture clears its view's sprite.
    void Refresh();

    void OnCreate() override { links_.Resolve(*gameObject()); }
    using CopiedFields = engine::CopiedStructs<ListItemPictureCardFields>;
    using CopiedLinks = engine::CopiedStructs<ListItemPictureCardLinks>;
    engine::Component* CloneTo(engine::GameObject& target) const override;

private:
    friend class engine::Cloning;
    engine::SubtreeLinks links_;
};

}  // namespace uikit
