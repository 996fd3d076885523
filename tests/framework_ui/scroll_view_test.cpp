/*
 * Checks that a scroll view fills its content with copies of an inactive template, one per name,
 * and recycles them through a pool. Calling Create again returns the shown items to the pool and
 * takes as many as the new list needs, so the object count grows to the longest list shown and no
 * further. Toggle views also report each item's switch to the handler given last. The fixture
 * builds the template and the view by hand, and Shown reads back the visible texts.
 */
#include "framework/ui/scroll_toggle_item.h"
#include "framework/ui/scroll_toggle_view.h"
#include "framework/ui/scroll_view.h"

#include "engine/log.h"
#include "engine/ui.h"
#include "support/engine_fixture.h"

#include <string>
#include <utility>
#include <vector>

namespace {

using engine::GameObject;
using KestFramework::UI::ScrollToggleItem;
using KestFramework::UI::ScrollToggleView;
using KestFramework::UI::ScrollView;
using KestFramework::UI::ScrollViewItem;

class PlainScrollView : public ScrollView {};

class ScrollViews : public testsupport::EngineTest {
protected:
    // An inactive item template: the item component on the root, its text on a child
    // "Label" and, for toggle items, a toggle on the root.
    template <class Item>
    GameObject* MakeTemplate() {
        GameObject* tmpl = GameObject::Create("Item");
        tmpl->SetActive(false);
        auto* item = tmpl->AddComponent<Item>();
        GameObject* label = GameObject::Create("Label");
        label->transform()->SetParent(tmpl->transform());
        // The item's text refers to a component inside the template. A copy must refer to the text
        // under itself instead, or writing a name would change the template.
        item->text = label->AddComponent<engine::ui::Text>();
        item->text->SetText("template");
        // The compile-time test drops the assignment for an item type without a toggle member,
        // where it would not compile.
        if constexpr (std::is_same_v<Item, ScrollToggleItem>) item->toggle = tmpl->AddComponent<engine::ui::Toggle>();
        return tmpl;
    }
    template <class View, class Item>
    View* MakeView() {
        GameObject* go = GameObject::Create("ScrollView");
        auto* view = go->AddComponent<View>();
        GameObject* content = GameObject::Create("Content");
        content->transform()->SetParent(go->transform());
        view->content = content->transform();
        view->scrollItem = MakeTemplate<Item>();
        return view;
    }

    // The texts of the active children of the content, in sibling order.
    static std::vector<std::string> Shown(const ScrollView& view) {
        std::vector<std::string> out;
        // Pooled items stay under the content while inactive, so the children must be filtered.
        for (engine::Transform* child : view.content->children())
            if (child->gameObject()->activeSelf())
                out.push_back(child->gameObject()->GetComponent<ScrollViewItem>()->text->text());
        return out;
    }
    using Names = std::vector<std::string>;
};

TEST_F(ScrollViews, ItemsAppearInTheOrderOfTheNamesAndCopiesDriveTheirOwnTexts) {
    auto* view = MakeView<PlainScrollView, ScrollViewItem>();
    std::vector<std::pair<int, ScrollViewItem*>> created;
    view->Create({"north", "harbour", "old town"}, [&](int i, ScrollViewItem* item) { created.emplace_back(i, item); });
    EXPECT_EQ(Shown(*view), (Names{"north", "harbour", "old town"}));
    ASSERT_EQ(view->items.size(), 3u);
    ASSERT_EQ(created.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(created[static_cast<size_t>(i)], std::make_pair(i, view->items[static_cast<size_t>(i)]));
        EXPECT_EQ(view->items[static_cast<size_t>(i)]->transform()->parent(), view->content);
    }
    // Still the old text: the names went to the labels of the copies, not to the template's.
    EXPECT_EQ(view->scrollItem->GetComponent<ScrollViewItem>()->text->text(), "template");
    EXPECT_FALSE(view->scrollItem->activeSelf());
    EXPECT_EQ(view->pool.CreateCount(), 3);
}

TEST_F(ScrollViews, ShorterListsReuseItemsAndHideTheRest) {
    auto* view = MakeView<PlainScrollView, ScrollViewItem>();
    view->Create({"a", "b", "c"});
    // Keeps the objects in the order of the first fill, a, b, c, to identify them after reuse.
    const std::vector<ScrollViewItem*> first = view->items;

    view->Create({"d", "e"});
    EXPECT_EQ(view->pool.CreateCount(), 3) << "no new object";
    EXPECT_EQ(view->content->childCount(), 3u);
    EXPECT_EQ(Shown(*view), (Names{"d", "e"}));
    // The most recently returned items come back first.
    EXPECT_EQ(view->items, (std::vector<ScrollViewItem*>{first[2], first[1]}));
    EXPECT_FALSE(first[0]->gameObject()->activeSelf());
    // Three were made and two are shown, so one lies idle in the pool.
    EXPECT_EQ(view->pool.Count(), 1);

    view->Create({});
    EXPECT_TRUE(view->items.empty());
    EXPECT_TRUE(Shown(*view).empty()) << "an empty list hides every item";
    EXPECT_EQ(view->pool.Count(), 3);
}

TEST_F(ScrollViews, TheObjectsMadeAreTheLargestListShownAtOnce) {
    auto* view = MakeView<PlainScrollView, ScrollViewItem>();
    // The second number is the running maximum of the list lengths: 3, 1, 4, 2, 4 gives 3, 3, 4,
    // 4, 4.
    const std::pair<Names, int> steps[] = {
        {{"a", "b", "c"}, 3},
        {{"a"}, 3},
        {{"a", "b", "c", "d"}, 4},
        {{"x", "y"}, 4},
        {{"1", "2", "3", "4"}, 4},
    };
    for (const auto& [names, made] : steps) {
        view->Create(names);
        EXPECT_EQ(Shown(*view), names);
        EXPECT_EQ(view->pool.CreateCount(), made);
        EXPECT_EQ(view->content->childCount(), static_cast<size_t>(made));
    }
}

TEST_F(ScrollViews, AToggleViewReportsTheSwitchedItemToTheLatestHandlerOnly) {
    auto* view = MakeView<ScrollToggleView, ScrollToggleItem>();
    std::vector<std::string> calls;
    view->Create({"a", "b", "c"}, [&](int i, bool on) { calls.push_back("old " + std::to_string(i) + (on ? " on" : " off")); });
    // This second Create reuses two of the three items, which already carry the old handler; the
    // new one must replace it, not join it.
    view->Create({"a", "b"}, [&](int i, bool on) { calls.push_back("new " + std::to_string(i) + (on ? " on" : " off")); });

    auto* second = dynamic_cast<ScrollToggleItem*>(view->items.at(1));
    ASSERT_NE(second, nullptr);
    ASSERT_NE(second->toggle, nullptr);
    EXPECT_EQ(second->toggle->gameObject(), second->gameObject()) << "the copy's own toggle";
    // The toggle starts off, so two clicks report on and then off.
    second->toggle->Click();
    second->toggle->Click();
    EXPECT_EQ(calls, (std::vector<std::string>{"new 1 on", "new 1 off"}));
    // More than one listener here would mean that each reuse leaves another behind.
    EXPECT_EQ(second->toggle->onValueChanged.ListenerCount(), 1u);
}

TEST_F(ScrollViews, ATemplateWithoutAnItemComponentYieldsNoItems) {
    auto* view = MakeView<PlainScrollView, ScrollViewItem>();
    GameObject* bare = GameObject::Create("Bare");
    bare->SetActive(false);
    view->scrollItem = bare;
    engine::ScopedCapture capture;
    int callbacks = 0;
    view->Create({"a", "b"}, [&](int, ScrollViewItem*) { ++callbacks; });
    EXPECT_TRUE(view->items.empty());
    EXPECT_EQ(callbacks, 0);
    EXPECT_TRUE(capture->Contains(engine::LogLevel::Error, "has no ScrollViewItem"));
    // The children are counted after a step, which lets the destruction of the copies take effect.
    clock_.Step();
    EXPECT_EQ(view->content->childCount(), 0u) << "the useless copies are destroyed";
}

}  // namespace
