#pragma once
// A scroll view item with a toggle.
#include "framework/ui/scroll_view_item.h"

#include <functional>

namespace engine::ui {
class Toggle;
}

namespace KestFramework::UI {

struct ScrollToggleItemLinks {
    // A link to a toggle on the item's object or below it (remapped in copies like text).
    engine::ui::Toggle* toggle = nullptr;
};

class ScrollToggleItem : public ScrollViewItem, public ScrollToggleItemLinks {
public:
    // Removes every listener from the toggle's value-changed event, then adds onSwitch
    // (an empty function adds nothing). Nothing when there is no toggle.
    void OnToggleSwitch(std::function<void(bool)> onSwitch);

    using CopiedLinks = ScrollViewItem::CopiedLinks::With<ScrollToggleItemLinks>;
    engine::Component* CloneTo(engine::GameObject& target) const override;
};

}  // namespace KestFramework::UI
