#include "framework/ui/scroll_view_item.h"

#include "engine/ui.h"

namespace KestFramework::UI {

void ScrollViewItem::SetText(const std::string& str) {
    ResolveLinks();
    if (text != nullptr) text->SetText(str);
}

// Out of line: remembering a link needs the linked control's complete type.
engine::Component* ScrollViewItem::CloneTo(engine::GameObject& target) const { return engine::Cloning::Copy(*this, target); }

}  // namespace KestFramework::UI
