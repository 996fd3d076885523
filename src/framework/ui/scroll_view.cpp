#include "framework/ui/scroll_view.h"

#include "engine/assets/instantiate.h"
#include "engine/log.h"

namespace KestFramework::UI {

namespace {
// Re-parenting appends to the parent's children, which is what moving to the last place
// needs. Callers do it while the item is inactive (as every pooled item is), so the brief
// trip to the scene's root runs no hooks; local position, rotation and scale are kept.
void MoveToLastSibling(engine::Transform* t) {
    engine::Transform* parent = t->parent();
    if (parent == nullptr || parent->children().back() == t) return;
    t->SetParent(nullptr, false);
    t->SetParent(parent, false);
}
}  // namespace

ScrollView::ScrollView() : pool([this] { return CreatOne(); }) {
    pool.SetInitFunc([this](ScrollViewItem* item, const std::any& arg) { return InitItem(item, arg); });
    pool.SetRecovery([this](ScrollViewItem* item) { return Recovery(item); });
    pool.SetDestroy([this](ScrollViewItem* item) { DestroyItems(item); });
}

ScrollViewItem* ScrollView::CreatOne() {
    engine::GameObject* copy = engine::Instantiate(scrollItem, content);
    if (copy == nullptr) return nullptr;
    copy->SetActive(true);
    auto* item = copy->GetComponent<ScrollViewItem>();
    if (item == nullptr) {
        engine::Log::Error("ScrollView.CreatOne error: the item template " + scrollItem->name() +
                           " has no ScrollViewItem");
        engine::Destroy(copy);
    }
    return item;
}

ScrollViewItem* ScrollView::InitItem(ScrollViewItem* item, const std::any&) {
    if (item == nullptr) return nullptr;
    // Moved before it is shown; see MoveToLastSibling.
    MoveToLastSibling(item->transform());
    item->gameObject()->SetActive(true);
    return item;
}

ScrollViewItem* ScrollView::Recovery(ScrollViewItem* item) {
    item->gameObject()->SetActive(false);
    return item;
}

void ScrollView::DestroyItems(ScrollViewItem* item) { engine::Destroy(item->gameObject()); }

void ScrollView::Create(const std::vector<std::string>& names, std::function<void(int, ScrollViewItem*)> onItemCreate) {
    for (ScrollViewItem* item : items) pool.Push(item);
    items.clear();
    for (size_t i = 0; i < names.size(); ++i) {
        ScrollViewItem* item = pool.Get();
        if (item == nullptr) continue;
        item->SetText(names[i]);
        items.push_back(item);
        if (onItemCreate) onItemCreate(static_cast<int>(i), item);
    }
}

}  // namespace KestFramework::UI
