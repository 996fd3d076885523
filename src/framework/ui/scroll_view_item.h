#pragma once
// One item of a scroll view: a text, and the object it lives on.
#include "engine/assets/instantiate.h"
#include "engine/object.h"
#include "engine/ui_links.h"

#include <string>

namespace engine::ui {
class Text;
}

namespace KestFramework::UI {

class ScrollViewItem : public engine::Component, public engine::Cloneable {
public:
    // A link to a text control on the item's object or below it; copies of the item
    // link to their own copy of that control.
    engine::ui::Text* text = nullptr;

    // Sets the text control's text; nothing when there is none.
    void SetText(const std::string& str);

    void OnCreate() override { ResolveLinks(); }
    engine::Component* CloneTo(engine::GameObject& target) const override;

protected:
    void ResolveLinks() { links_.Resolve(*gameObject()); }
    // Copies this item's fields (and remembers its links) into `copy`.
    void CopyItemTo(ScrollViewItem& copy) const;
    engine::SubtreeLinks links_;
};

}  // namespace KestFramework::UI
