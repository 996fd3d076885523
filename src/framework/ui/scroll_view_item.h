#pragma once
// One item of a scroll view: a text, and the object it lives on.
#include "engine/assets/cloning.h"
#include "engine/object.h"
#include "engine/ui_links.h"

#include <string>

namespace engine::ui {
class Text;
}

namespace KestFramework::UI {

// Its link, which copies point at their own control (see engine/assets/cloning.h).
struct ScrollViewItemLinks {
    // A link to a text control on the item's object or below it; copies of the item
    // link to their own copy of that control.
    engine::ui::Text* text = nullptr;
};

class ScrollViewItem : public engine::Component, public ScrollViewItemLinks, public engine::Cloneable {
public:
    // Sets the text control's text; nothing when there is none.
    void SetText(const std::string& str);

    void OnCreate() override { ResolveLinks(); }
    using CopiedFields = engine::CopiedStructs<>;
    using CopiedLinks = engine::CopiedStructs<ScrollViewItemLinks>;
    engine::Component* CloneTo(engine::GameObject& target) const override;

protected:
    void ResolveLinks() { links_.Resolve(*gameObject()); }
    friend class engine::Cloning;
    engine::SubtreeLinks links_;
};

}  // namespace KestFramework::UI
