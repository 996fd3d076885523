#include "framework/ui/scroll_toggle_item.h"

#include "engine/ui.h"

namespace KestFramework::UI {

void ScrollToggleItem::OnToggleSwitch(std::function<void(bool)> onSwitch) {
    ResolveLinks();
    if (toggle == nullptr) return;
    toggle->onValueChanged.RemoveAllListeners();
    if (onSwitch) toggle->onValueChanged.AddListener(this, std::move(onSwitch));
}

// Out of line: remembering a link needs the linked control's complete type.
engine::Component* ScrollToggleItem::CloneTo(engine::GameObject& target) const { return engine::Cloning::Copy(*this, target); }

}  // namespace KestFramework::UI
