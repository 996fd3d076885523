#pragma once
// A scroll view whose items carry a toggle (its template carries a ScrollToggleItem) and
// report which item was switched.
#include "framework/ui/scroll_view.h"

namespace KestFramework::UI {

class ScrollToggleView : public ScrollView {
public:
    // ScrollView::Create, then each toggle item's toggle reports to onSwitch(index, isOn)
    // and to nothing else: the handlers of earlier Create calls are removed.
    void Create(const std::vector<std::string>& names, std::function<void(int, bool)> onSwitch);
};

}  // namespace KestFramework::UI
