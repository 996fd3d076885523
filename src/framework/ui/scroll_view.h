#pragma once
// A list view that shows one item per name under `content`, reusing item objects through
// an object pool instead of destroying and making them.
//
// The item objects belong to the view: they are copies of `scrollItem` made under
// `content`, shown while in `items` and hidden while idle in the pool. Do not destroy or
// reparent them behind the view's back. The number of copies ever made is the largest
// number of names shown at once.
#include "engine/object.h"
#include "framework/ui/scroll_view_item.h"
#include "framework/util/pool.h"

#include <any>
#include <functional>
#include <string>
#include <vector>

namespace KestFramework::UI {

class ScrollView : public engine::Component {
public:
    engine::Transform* content = nullptr;
    // The item template: a scene object carrying a ScrollViewItem (usually kept inactive).
    engine::GameObject* scrollItem = nullptr;
    std::vector<ScrollViewItem*> items;
    Pool<ScrollViewItem*> pool;

    // Returns the shown items to the pool, then shows one item per name, in order: each
    // taken from the pool (the most recently returned first, a new copy when it is empty),
    // activated, moved to the end of the content, given its name as text, appended to
    // `items` and passed to onItemCreate(index, item) when that is given. A template
    // without a ScrollViewItem yields no item (an error is logged and the copy destroyed).
    virtual void Create(const std::vector<std::string>& names,
                        std::function<void(int, ScrollViewItem*)> onItemCreate = {});

protected:
    ScrollView();

    // The pool's operations.
    ScrollViewItem* CreatOne();
    ScrollViewItem* InitItem(ScrollViewItem* item, const std::any&);
    ScrollViewItem* Recovery(ScrollViewItem* item);
    void DestroyItems(ScrollViewItem* item);
};

}  // namespace KestFramework::UI
