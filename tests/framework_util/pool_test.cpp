/*
 * Exercises an object pool that makes an object when it has none stored and otherwise hands back a
 * stored one, last in, first out. The factories number their items through a captured counter, so
 * a serial tells which creation an object came from. Optional callbacks run on the way out (init),
 * on the way in (recovery) and when the pool is emptied (destroy).
 */
#include "framework/util/pool.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using KestFramework::Pool;

struct Item {
    int serial;
    bool active = false;
    std::string label;
};

TEST(Pool, GetMakesOneObjectThenReusesIt) {
    int made = 0;
    Pool<std::shared_ptr<Item>> pool([&] { return std::make_shared<Item>(Item{++made, false, {}}); });
    const auto first = pool.Get();
    EXPECT_EQ(made, 1);
    EXPECT_EQ(pool.CreateCount(), 1);
    pool.Push(first);
    const auto again = pool.Get();
    EXPECT_EQ(again, first);
    EXPECT_EQ(pool.CreateCount(), 1);
    EXPECT_EQ(pool.Count(), 0);
}

TEST(Pool, TheMostRecentlyPushedComesBackFirstAndTheHighWaterMarkStays) {
    int made = 0;
    Pool<std::shared_ptr<Item>> pool([&] { return std::make_shared<Item>(Item{++made, false, {}}); });
    // Three calls with nothing pushed back between them force three separate objects.
    auto a = pool.Get(), b = pool.Get(), c = pool.Get();
    pool.Push(a);
    pool.Push(b);
    pool.Push(c);
    EXPECT_EQ(pool.Get(), c);
    EXPECT_EQ(pool.Count(), 2);
    // The mark records the fullest the pool has been, so it stays 3 although the last Get left 2
    // stored.
    EXPECT_EQ(pool.SavedMaxCount(), 3);
    EXPECT_EQ(pool.CreateCount(), 3);
}

TEST(Pool, CallbacksPrepareRecoverAndDestroy) {
    int made = 0;
    Pool<std::shared_ptr<Item>, std::string> pool([&] { return std::make_shared<Item>(Item{++made, false, {}}); });
    // The pool's second template argument is the type that Get takes and passes on to this
    // callback.
    pool.SetInitFunc([](std::shared_ptr<Item> item, const std::string& label) {
        item->active = true;
        item->label = label;
        return item;
    });
    pool.SetRecovery([](std::shared_ptr<Item> item) {
        item->active = false;
        return item;
    });
    std::vector<int> destroyed;
    pool.SetDestroy([&](std::shared_ptr<Item> item) { destroyed.push_back(item->serial); });

    auto a = pool.Get("first");
    auto b = pool.Get("second");
    EXPECT_TRUE(a->active);
    EXPECT_EQ(b->label, "second");
    pool.Push(a);
    EXPECT_FALSE(a->active);
    pool.Push(b);
    pool.Destroy();
    EXPECT_EQ(destroyed, (std::vector<int>{2, 1}));  // top of the stack first
    EXPECT_EQ(pool.Count(), 0);
    // Destroy leaves both counters alone; the two creations still count, and the next object gets
    // serial 3.
    EXPECT_EQ(pool.CreateCount(), 2);
    EXPECT_EQ(pool.SavedMaxCount(), 2);
    // A destroyed pool makes new objects again.
    EXPECT_EQ(pool.Get("third")->serial, 3);
}

TEST(Pool, MoveOnlyObjectsAreHandedOverNotCopied) {
    Pool<std::unique_ptr<int>> pool([] { return std::make_unique<int>(7); });
    auto p = pool.Get();
    // The address is noted before the move, because p is empty afterwards and could not be
    // compared.
    int* raw = p.get();
    pool.Push(std::move(p));
    EXPECT_EQ(pool.Get().get(), raw);
}

}  // namespace
