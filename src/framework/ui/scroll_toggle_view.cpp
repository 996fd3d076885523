/*
 * Fills the list through the base view, tying each toggle item to one shared callback with its
 * index in names.
 */
#include "framework/ui/scroll_toggle_view.h"

#include "framework/ui/scroll_toggle_item.h"

namespace KestFramework::UI {

void ScrollToggleView::Create(const std::vector<std::string>& names, std::function<void(int, bool)> onSwitch) {
    ScrollView::Create(names, [onSwitch](int index, ScrollViewItem* item) {
        auto* toggleItem = dynamic_cast<ScrollToggleItem*>(item);
        // An item of another type stays listed but gets no handler.
        if (toggleItem == nullptr) return;
        toggleItem->OnToggleSwitch([onSwitch, index](bool value) {
            if (onSwitch) onSwitch(index, value);
        });
    });
}

}  // namespace KestFramework::UI
