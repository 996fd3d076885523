#include "framework/ui/scroll_toggle_item.h"

#include "engine/ui.h"

namespace KestFramework::UI {

void ScrollToggleItem::OnToggleSwitch(std::function<void(bool)> onSwitch) {
    ResolveLinks();
    if (toggle == nullptr) return;
    toggle->onValueChanged.RemoveAllListeners();
    if (onSwitch) toggle->onValueChanged.AddListener(this, std::move(onSwitch));
}

engine::Component* ScrollToggleItem::CloneTo(engine::GameObject& target) const {
    auto* c = target.AddComponent<ScrollToggleItem>();
    CopyItemTo(*c);
    c->links_.Remember(*this, toggle, &c->toggle);
    return c;
}

}  // namespace KestFramework::UI
