/*
 * Checks when a collider test counts a point as inside, and which events blocks, their contents
 * and the root raise as a user moves through them. The collider part is a table of cases run
 * through one test body. The other tests build a tree of blocks under an inactive root, call
 * Start, attach listeners that write to one shared list, then move the user or step the clock a
 * frame at a time. Take returns that list and empties it, so each comparison covers just the
 * events since the last one. Listeners go on after Start, which puts them behind the root's own.
 */
#include "world_fixture.h"

#include <cmath>
#include <limits>

namespace {

using KestFramework::BlockEntity;
using KestFramework::BoxColliderTest;
using KestFramework::CircleColliderTest;
using KestFramework::ContentEntity;
using KestFramework::SphereColliderTest;
using testsupport::WorldTest;
using engine::Vector3;

// One object under a parent, and one point to test. The point is in world space, while center is
// relative to the object. Vectors left as {} are zero, which means no turn, no offset or the
// origin.
struct ColliderCase {
    const char* name;
    Vector3 objectEuler;
    Vector3 objectScale;
    Vector3 parentScale;
    int kind;  // 0 box, 1 sphere, 2 circle
    Vector3 center;
    Vector3 point;
    bool inside;
};

class ColliderCases : public testsupport::EngineTest, public ::testing::WithParamInterface<ColliderCase> {};

// The parent stays at the origin and unturned; only its scale varies, so a case can tell local
// scale from world scale.
TEST_P(ColliderCases, Contains) {
    const ColliderCase& c = GetParam();
    auto* parent = engine::GameObject::Create("parent");
    parent->transform()->SetLocalScale(c.parentScale);
    auto* go = engine::GameObject::Create("test");
    go->transform()->SetParent(parent->transform(), false);
    // Angles and scale are set after parenting and are relative to the parent: a parent scale of 2
    // with a local scale of 1 makes a world scale of 2.
    go->transform()->SetLocalEulerAngles(c.objectEuler);
    go->transform()->SetLocalScale(c.objectScale);
    // Each branch sets center on the concrete type, but the answer is asked through the common
    // base, as a block would hold it.
    KestFramework::ColliderTest* test = nullptr;
    if (c.kind == 0) {
        auto* box = go->AddComponent<BoxColliderTest>();
        box->center = c.center;
        test = box;
    } else if (c.kind == 1) {
        auto* sphere = go->AddComponent<SphereColliderTest>();
        sphere->center = c.center;
        test = sphere;
    } else {
        auto* circle = go->AddComponent<CircleColliderTest>();
        circle->center = c.center;
        test = circle;
    }
    EXPECT_EQ(test->Contains(c.point), c.inside);
}

// Each ordered comparison with NaN is false, so a check that only rejects points farther out than
// the half-extent would let NaN through as inside.
const float kNaN = std::numeric_limits<float>::quiet_NaN();

// Most rules come as a point just inside and one just outside. A box follows the world scale, a
// sphere the largest local scale, a circle the local x and z only: local z 3 gives radius 0.5 x 3
// = 1.5, which holds 1.4, while local y 5 leaves 0.5, which misses 0.6. The sphere center (0, 0,
// 1) turned 90 degrees about up lands on (1, 0, 0). The names become test names, so they must be
// unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Volumes, ColliderCases,
    ::testing::Values(
        ColliderCase{"BoxOnFaceIsInside", {}, {1, 1, 1}, {1, 1, 1}, 0, {}, {0.5f, 0, 0}, true},
        ColliderCase{"BoxJustPastFace", {}, {1, 1, 1}, {1, 1, 1}, 0, {}, {0.5001f, 0, 0}, false},
        // Size 1 scaled to 2: half-extent 1. Turned 45 degrees about up, (1.2, 0, 0) sits at
        // about (0.85, 0, +-0.85) in the box's orientation.
        ColliderCase{"RotatedScaledBoxHoldsPointOnDiagonal", {0, 45, 0}, {2, 2, 2}, {1, 1, 1}, 0, {}, {1.2f, 0, 0}, true},
        ColliderCase{"UnrotatedScaledBoxMissesIt", {}, {2, 2, 2}, {1, 1, 1}, 0, {}, {1.2f, 0, 0}, false},
        // World scale 2 from the parent, center (1, 0, 0): centre 1 unit away, half-extent 1.
        ColliderCase{"BoxCenterIsNotScaled", {}, {1, 1, 1}, {2, 2, 2}, 0, {1, 0, 0}, {1.95f, 0, 0}, true},
        ColliderCase{"BoxCenterIsNotScaledFar", {}, {1, 1, 1}, {2, 2, 2}, 0, {1, 0, 0}, {2.05f, 0, 0}, false},
        ColliderCase{"BoxNaNIsOutside", {}, {1, 1, 1}, {1, 1, 1}, 0, {}, {kNaN, 0, 0}, false},
        ColliderCase{"SphereSurfaceIsInside", {}, {1, 1, 1}, {1, 1, 1}, 1, {}, {0, 0.5f, 0}, true},
        // Local scale (1, 3, 1): radius 0.5 x 3.
        ColliderCase{"SphereRadiusFromLargestLocalScale", {}, {1, 3, 1}, {1, 1, 1}, 1, {}, {1.45f, 0, 0}, true},
        ColliderCase{"SpherePastScaledRadius", {}, {1, 3, 1}, {1, 1, 1}, 1, {}, {1.55f, 0, 0}, false},
        ColliderCase{"SphereIgnoresParentScale", {}, {1, 1, 1}, {4, 4, 4}, 1, {}, {0.6f, 0, 0}, false},
        ColliderCase{"SphereCenterIsRotated", {0, 90, 0}, {1, 1, 1}, {1, 1, 1}, 1, {0, 0, 1}, {1, 0, 0}, true},
        ColliderCase{"CircleHoldsPoint100Above", {}, {1, 1, 1}, {1, 1, 1}, 2, {}, {0.2f, 100, 0}, true},
        ColliderCase{"CircleHoldsPoint100Below", {}, {1, 1, 1}, {1, 1, 1}, 2, {}, {0, -100, 0.4f}, true},
        ColliderCase{"CircleMissesPointBesideIt", {}, {1, 1, 1}, {1, 1, 1}, 2, {}, {0.6f, 100, 0}, false},
        // Tipped 90 degrees about x, up points along z: the cylinder runs along z.
        ColliderCase{"TippedCircleRunsAlongItsUp", {90, 0, 0}, {1, 1, 1}, {1, 1, 1}, 2, {}, {0, 0.2f, 50}, true},
        ColliderCase{"CircleRadiusIgnoresLocalY", {}, {1, 5, 1}, {1, 1, 1}, 2, {}, {0.6f, 0, 0}, false},
        ColliderCase{"CircleRadiusFromLocalZ", {}, {1, 1, 3}, {1, 1, 1}, 2, {}, {1.4f, 0, 0}, true}),
    [](const auto& info) { return std::string(info.param.name); });

// Records every event of the world's blocks and contents, in order.
class TriggerTest : public WorldTest {
protected:
    // The world's teardown raises exit events into the listeners below, which write to
    // events_: end it while events_ still exists.
    ~TriggerTest() override { engine_.Shutdown(); }

    // Entries read "A enter" or "A exit". The id is read when the event fires, from the block the
    // event passes along.
    void Watch(BlockEntity* b) {
        auto t = engine::ListenerToken::New(this);
        b->OnBlockEnter.AddListener(t, [this](BlockEntity* x) { events_.push_back(x->GetID() + " enter"); });
        b->OnBlockExit.AddListener(t, [this](BlockEntity* x) { events_.push_back(x->GetID() + " exit"); });
    }
    // A content has two pairs of events: being switched active or not, and its block being entered
    // or left. Both are recorded, because the tests pin their order against each other.
    void Watch(ContentEntity* c) {
        auto t = engine::ListenerToken::New(this);
        c->OnContentActive.AddListener(t, [this](ContentEntity* x) { events_.push_back(x->GetID() + " active"); });
        c->OnContentDeactive.AddListener(t, [this](ContentEntity* x) { events_.push_back(x->GetID() + " deactive"); });
        c->OnBlockEnter.AddListener(t, [this](ContentEntity* x, BlockEntity* b) {
            events_.push_back(x->GetID() + " in " + b->GetID());
        });
        c->OnBlockExit.AddListener(t, [this](ContentEntity* x, BlockEntity* b) {
            events_.push_back(x->GetID() + " out of " + b->GetID());
        });
    }
    // The prefix keeps what the root passes on apart from the same block's own event, so a block
    // watched both ways gives two entries.
    void WatchRoot() {
        auto t = engine::ListenerToken::New(this);
        root_->OnBlockEnter.AddListener(t, [this](BlockEntity* x) { events_.push_back("root: " + x->GetID() + " enter"); });
        root_->OnBlockExit.AddListener(t, [this](BlockEntity* x) { events_.push_back("root: " + x->GetID() + " exit"); });
    }
    // Call it before a step whose events matter, to drop what came earlier; the exchange leaves an
    // empty list behind.
    std::vector<std::string> Take() { return std::exchange(events_, {}); }

    // One list for blocks, contents and root, so that the order between them can be compared too.
    std::vector<std::string> events_;
};

TEST_F(TriggerTest, WalkingFromAIntoBInOneFrameLeavesABeforeEnteringB) {
    auto* a = Block("A", rootObject_, {0, 0, 0});
    auto* b = Block("B", rootObject_, {3, 0, 0});
    auto* ca = Content("ca", a->gameObject());
    auto* cb = Content("cb", b->gameObject());
    Start();
    Watch(a), Watch(b), Watch(ca), Watch(cb), WatchRoot();
    auto* user = AddUser("u");
    // A frame with the user in place before anything is recorded for the comparisons, so the first
    // events are not mixed with those of the start.
    clock_.Step();
    Take();  // contents deactivated in the first frame

    WalkTo(user, {0, 0, 0});
    // The root subscribed to its blocks at registration, before this test's listeners.
    EXPECT_EQ(Take(), (std::vector<std::string>{"root: A enter", "A enter", "ca in A", "ca active"}));
    EXPECT_TRUE(a->IsTracked());
    WalkTo(user, {3, 0, 0});
    // Leaving runs from the inside out, content first and then root and block; entering runs the
    // other way round. The whole of A's exit comes before the first event of B.
    EXPECT_EQ(Take(), (std::vector<std::string>{"ca deactive", "ca out of A", "root: A exit", "A exit",
                                                "root: B enter", "B enter", "cb in B", "cb active"}));
    EXPECT_FALSE(a->IsTracked());
    EXPECT_EQ(root_->EnteringBlocks(), (std::vector<std::string>{"B"}));
    // A move that stays inside B raises nothing.
    WalkTo(user, {3.5f, 0, 0});
    EXPECT_TRUE(Take().empty());
}

TEST_F(TriggerTest, NestedBlocksEnterOneFramePerLevelAndLeaveInnerFirst) {
    // Both modes must give the same events here: outer is a direct child of the root, and inner is
    // entered by outer's pass, not by the root's.
    for (bool trackChildOnly : {false, true}) {
        SCOPED_TRACE(trackChildOnly ? "TrackChildOnly" : "all blocks");
        // Each round builds its own tree in place of the fixture's root, inactive until the blocks
        // are in it.
        rootObject_ = engine::GameObject::Create("Root");
        rootObject_->SetActive(false);
        auto* outer = Block("outer", rootObject_, {0, 0, 0}, {10, 10, 10});
        auto* inner = Block("inner", outer->gameObject(), {0, 0, 0});
        Start(trackChildOnly);
        Watch(outer), Watch(inner);
        // Without this the second round would still have the first round's user.
        ClearUsers();
        auto* user = AddUser("u");

        WalkTo(user, {0, 0, 0});
        EXPECT_EQ(Take(), (std::vector<std::string>{"outer enter"}));
        // Walking to the same place again just runs another frame: outer has to be entered before
        // its pass looks at inner.
        WalkTo(user, {0, 0, 0});
        EXPECT_EQ(Take(), (std::vector<std::string>{"inner enter"}));
        clock_.StepFrames(3);
        EXPECT_TRUE(Take().empty()) << "no block is entered twice";
        // The root lists only the outermost block entered; the nested one is in outer's own list.
        EXPECT_EQ(root_->EnteringBlocks(), (std::vector<std::string>{"outer"}));
        EXPECT_EQ(outer->onTriggeredBlocks, (std::vector<std::string>{"inner"}));

        // Out of the inner block only, then back in, then out of both at once.
        WalkTo(user, {3, 0, 0});
        EXPECT_EQ(Take(), (std::vector<std::string>{"inner exit"}));
        WalkTo(user, {0, 0, 0});
        EXPECT_EQ(Take(), (std::vector<std::string>{"inner enter"}));
        // Opened only now, so the log holds the lines of this last move alone.
        engine::ScopedCapture log;
        WalkTo(user, {50, 0, 0});
        // Unlike entering, leaving does not take a frame per level: one move ends both, inner
        // first.
        EXPECT_EQ(Take(), (std::vector<std::string>{"inner exit", "outer exit"}));
        EXPECT_EQ(log->Texts(engine::LogLevel::Info),
                  (std::vector<std::string>{"===== block out inner", "===== block out outer"}));
        EXPECT_FALSE(inner->IsTracked());
        EXPECT_EQ(root_->BlockEnteringCount(), 0u);
        engine::DestroyImmediate(rootObject_);
    }
}

TEST_F(TriggerTest, ABlockUnderAGroupingObjectIsEnteredAndLeftByTheRoot) {
    // The grouping object carries no block of its own, so no enclosing block can enter this one
    // and the root has to do it.
    auto* grouped = Block("grouped", Group("group", rootObject_), {0, 0, 0});
    Start();
    Watch(grouped);
    auto* user = AddUser("u");
    WalkTo(user, {0, 0, 0});
    // A second frame in the same place; the single entry expected below shows that it is not
    // entered twice.
    WalkTo(user, {0, 0, 0});
    EXPECT_EQ(Take(), (std::vector<std::string>{"grouped enter"}));
    WalkTo(user, {9, 0, 0});
    EXPECT_EQ(Take(), (std::vector<std::string>{"grouped exit"}));
    EXPECT_EQ(root_->BlockEnteringCount(), 0u);
}

TEST_F(TriggerTest, TrackChildOnlyIgnoresBlocksBelowTheDirectChildren) {
    auto* grouped = Block("grouped", Group("group", rootObject_), {0, 0, 0});
    // With this mode on, the root looks only at its direct children. Here that child is no block,
    // so nothing passes the search on, unlike a block nested in another block.
    Start(true);
    Watch(grouped);
    auto* user = AddUser("u");
    WalkTo(user, {0, 0, 0});
    // More frames, so that an entry that merely came late would show as well.
    clock_.StepFrames(2);
    EXPECT_TRUE(Take().empty());
}

TEST_F(TriggerTest, ABlockSwitchedOffWhileTheUserIsInsideIsLeftNextFrame) {
    auto* a = Block("A", rootObject_, {0, 0, 0});
    auto* c = Content("c", a->gameObject());
    Start();
    auto* user = AddUser("u");
    WalkTo(user, {0, 0, 0});
    ASSERT_TRUE(c->Active());
    // Watched only after the entry, so the list starts with the exit.
    Watch(a);
    a->gameObject()->SetActive(false);
    // Switching the object off raises nothing by itself; the exit comes from the next frame's
    // pass.
    EXPECT_TRUE(Take().empty());
    clock_.Step();
    EXPECT_EQ(Take(), (std::vector<std::string>{"A exit"}));
    EXPECT_FALSE(c->Active());
    clock_.Step();
    EXPECT_TRUE(Take().empty()) << "an inactive block is not entered again";
    // The user has not moved, so being active again is enough for the block to be entered.
    a->gameObject()->SetActive(true);
    clock_.Step();
    EXPECT_EQ(Take(), (std::vector<std::string>{"A enter"}));
}

TEST_F(TriggerTest, WithoutAUserOrWithUpdatesOffNothingIsEntered) {
    auto* a = Block("A", rootObject_, {0, 0, 0});
    Start();
    Watch(a);
    // Three situations in turn: no user at all, a user inside A while updates are off, and updates
    // on again with the user switched off. The one check at the end covers them together.
    clock_.StepFrames(2);
    auto* user = AddUser("u", {0, 0, 0});
    root_->EnableBlockUpdate = false;
    clock_.StepFrames(2);
    user->gameObject()->SetActive(false);
    root_->EnableBlockUpdate = true;
    clock_.StepFrames(2);
    EXPECT_TRUE(Take().empty());
    EXPECT_EQ(root_->BlockEnteringCount(), 0u);
}

TEST_F(TriggerTest, ABlockWithoutColliderTestContainsNothing) {
    auto* go = Group("bare", rootObject_);
    auto* bare = go->AddComponent<BlockEntity>();
    Start();
    EXPECT_TRUE(bare->spaceColliders.empty());
    // No collider means no space, not unlimited space: even the block's own origin is outside.
    EXPECT_FALSE(bare->Contains({0, 0, 0}));
}

// The user stands in a nested block when it is removed from the root: it is left at once
// (its contents deactivated, its exit heard by the root), whichever pass entered it, and
// its enclosing block's pass does not take it back until it is registered again.
TEST_F(TriggerTest, RemovingANestedBlockTheUserIsInLeavesItUntilItIsRegisteredAgain) {
    for (bool trackChildOnly : {false, true}) {
        SCOPED_TRACE(trackChildOnly ? "TrackChildOnly" : "all blocks");
        rootObject_ = engine::GameObject::Create("Root");
        rootObject_->SetActive(false);
        // Outer spans x from 0 to 10, and inner sits 1 from its centre, at 5 + 1 = 6, where the
        // user goes.
        auto* outer = Block("outer", rootObject_, {5, 0, 0}, {10, 10, 10});
        auto* inner = Block("inner", outer->gameObject(), {1, 0, 0});
        auto* ci = Content("ci", inner->gameObject());
        Start(trackChildOnly);
        ClearUsers();
        auto* user = AddUser("u");
        // Two frames, one for each level, so that inner is entered before the test begins.
        WalkTo(user, {6, 0, 0});
        WalkTo(user, {6, 0, 0});
        ASSERT_TRUE(inner->IsTracked());
        ASSERT_TRUE(ci->Active());
        Watch(inner), Watch(ci), WatchRoot();
        int removed = 0;
        root_->OnBlockRemove.AddListener(engine::ListenerToken::New(this), [&](BlockEntity*) { ++removed; });

        // No frame runs between this call and the comparison, so the exit must happen inside the
        // call.
        root_->RmoveBlock(inner);
        EXPECT_EQ(Take(), (std::vector<std::string>{"ci deactive", "ci out of inner", "root: inner exit", "inner exit"}));
        EXPECT_EQ(removed, 1);
        EXPECT_FALSE(inner->IsTracked());
        EXPECT_FALSE(ci->Active());
        // The enclosing block must drop the id too, or its list would name a block the root no
        // longer knows.
        EXPECT_TRUE(outer->onTriggeredBlocks.empty());
        EXPECT_EQ(outer->GetStateInfo().onTriggerBlocksList.size(), 0u);
        BlockEntity* found = nullptr;
        EXPECT_FALSE(root_->TryGetBlock("inner", found));
        // The user still stands at 6, inside inner's space, so only the missing registration keeps
        // it out.
        clock_.StepFrames(3);
        EXPECT_TRUE(Take().empty()) << "a removed block is not entered again";
        EXPECT_EQ(root_->EnteringBlocks(), (std::vector<std::string>{"outer"}));

        root_->RegistBlock(inner);
        // One frame is enough, since outer was never left.
        clock_.Step();
        // The root listens again, after the test's listener this time.
        EXPECT_EQ(Take(), (std::vector<std::string>{"inner enter", "root: inner enter", "ci in inner", "ci active"}));
        EXPECT_EQ(outer->onTriggeredBlocks, (std::vector<std::string>{"inner"}));
        // Destroyed while the counter is alive, because the listener on this root writes to it.
        // The Take that follows drops the teardown's events before the next round.
        engine::DestroyImmediate(rootObject_);
        Take();
    }
}

// A block destroyed without RmoveBlock while the user is inside it, at the top or nested:
// it leaves (contents deactivated, exit and removal heard), the registries forget it, and a
// new block with its id is registered and entered.
TEST_F(TriggerTest, ABlockDestroyedWhileTheUserIsInsideIsForgottenAndItsIdFree) {
    for (bool nested : {false, true}) {
        SCOPED_TRACE(nested ? "nested" : "top level");
        rootObject_ = engine::GameObject::Create("Root");
        rootObject_->SetActive(false);
        // Outer spans x from -50 to 10, so the user at 0 is inside it in both rounds and it must
        // stay entered throughout.
        auto* outer = Block("outer", rootObject_, {-20, 0, 0}, {60, 10, 10});
        engine::GameObject* home = nested ? outer->gameObject() : rootObject_;
        // Nested, the position counts from outer: -20 + 20 = 0. So b lies at the world origin in
        // both rounds.
        auto* b = Block("b", home, nested ? Vector3(20, 0, 0) : Vector3(0, 0, 0));
        auto* c = Content("c", b->gameObject());
        Start();
        ClearUsers();
        auto* user = AddUser("u");
        WalkTo(user, {0, 0, 0});
        WalkTo(user, {0, 0, 0});
        ASSERT_TRUE(b->IsTracked());
        Watch(c), WatchRoot();
        std::vector<std::string> removed;
        root_->OnBlockRemove.AddListener(engine::ListenerToken::New(this),
                                         [&](BlockEntity* x) { removed.push_back(x->GetID()); });

        // The object goes during the step that follows, not in this call, so the events are
        // compared after the clock has moved.
        engine::Destroy(b->gameObject());
        clock_.Step();
        // The block itself is not watched here, so its exit shows only through the root.
        EXPECT_EQ(Take(), (std::vector<std::string>{"c deactive", "c out of b", "root: b exit"}));
        EXPECT_EQ(removed, (std::vector<std::string>{"b"}));
        BlockEntity* found = nullptr;
        EXPECT_FALSE(root_->TryGetBlock("b", found));
        EXPECT_FALSE(root_->IsBlockTracking("b"));
        EXPECT_EQ(root_->EnteringBlocks(), (std::vector<std::string>{"outer"}));
        EXPECT_TRUE(outer->onTriggeredBlocks.empty());
        EXPECT_EQ(root_->GetAllBlocks(), (std::vector<BlockEntity*>{outer}));

        // Same id, same place. Had the registries kept the old entry, this id would still be taken
        // or lead to the destroyed block.
        auto* again = Block("b", home, nested ? Vector3(20, 0, 0) : Vector3(0, 0, 0));
        int registered = 0;
        // Attached after the first block was registered, so the count is of the new one alone.
        root_->OnBlockRegist.AddListener(engine::ListenerToken::New(this), [&](BlockEntity*) { ++registered; });
        root_->RegistBlock(again);
        EXPECT_EQ(registered, 1);
        EXPECT_TRUE(root_->TryGetBlock("b", found));
        EXPECT_EQ(found, again);
        // Outer is still entered, so a single frame suffices when nested as well. The new block
        // has no content, which leaves the root's entry as the only event.
        clock_.Step();
        EXPECT_EQ(Take(), (std::vector<std::string>{"root: b enter"}));
        EXPECT_TRUE(again->IsTracked());
        engine::DestroyImmediate(rootObject_);
        Take();
    }
}

}  // namespace
