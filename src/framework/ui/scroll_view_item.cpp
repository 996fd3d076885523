#include "framework/ui/scroll_view_item.h"

#include "engine/ui.h"

namespace KestFramework::UI {

void ScrollViewItem::SetText(const std::string& str) {
    ResolveLinks();
    if (text != nullptr) text->SetText(str);
}

void ScrollViewItem::CopyItemTo(ScrollViewItem& copy) const { copy.links_.Remember(*this, text, &copy.text); }

engine::Component* ScrollViewItem::CloneTo(engine::GameObject& target) const {
    auto* c = target.AddComponent<ScrollViewItem>();
    CopyItemTo(*c);
    return c;
}

}  // namespace KestFramework::UI
