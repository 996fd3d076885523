/*
 * Checks that a block holder keeps one scene object per block id under a shared root, and decides
 * where it stands and when it shows. Hold brings a block in, Locate places it and marks it found
 * and tracked, and Lost ends the tracking but not the found state. The tests step no frames, so
 * every effect must be there as soon as the call returns.
 */
#include "arengine/block_holder.h"

#include "support/engine_fixture.h"

namespace {

using vistrel::ActiveControlStrategy;
using vistrel::BlockHolder;
using vistrel::BlockInfo;
using vistrel::LocalTransform;

class BlockHolderTest : public testsupport::EngineTest {
protected:
    // No root is assigned here, so the one that tests read from BlockRoot() comes from the holder
    // itself.
    BlockHolderTest() {
        holderObject_ = engine::GameObject::Create("Holder");
        holder_ = holderObject_->AddComponent<BlockHolder>();
    }
    engine::GameObject* holderObject_;
    BlockHolder* holder_;
};

TEST_F(BlockHolderTest, HoldingAnIdTwiceReusesItsObjectUnderTheRoot) {
    auto* a = holder_->Hold(BlockInfo{.ID = "a", .Name = "Hall", .Timestamp = "1"});
    auto* again = holder_->Hold(BlockInfo{.ID = "a"});
    auto* b = holder_->Hold(BlockInfo{.ID = "b"});
    EXPECT_EQ(a, again);
    EXPECT_NE(a, b);
    EXPECT_EQ(a->gameObject()->name(), "Hall");
    // A block held without a name takes its id as the object's name.
    EXPECT_EQ(b->gameObject()->name(), "b");
    // A holder that knows only the id keeps the name and version the service gave.
    EXPECT_EQ(a->Info.Name, "Hall");
    EXPECT_EQ(a->Info.Timestamp, "1");
    ASSERT_NE(holder_->BlockRoot(), nullptr);
    EXPECT_EQ(a->transform()->parent(), holder_->BlockRoot()->transform());
    // Three calls to Hold but two ids, so two children; Blocks() lists them in the order they were
    // first held.
    EXPECT_EQ(holder_->BlockRoot()->transform()->childCount(), 2u);
    EXPECT_EQ(holder_->Blocks(), (std::vector<vistrel::BlockController*>{a, b}));
}

TEST_F(BlockHolderTest, HoldSetsTheLocalPoseUntilLocalizationPlacedTheBlock) {
    LocalTransform moved;
    moved.Position = {1, 2, 3};
    moved.Scale = {2, 2, 2};
    auto* a = holder_->Hold(BlockInfo{.ID = "a"}, moved);
    EXPECT_EQ(a->transform()->localPosition(), engine::Vector3(1, 2, 3));
    holder_->Hold(BlockInfo{.ID = "a"});  // identity again
    EXPECT_EQ(a->transform()->localPosition(), engine::Vector3(0, 0, 0));
    EXPECT_EQ(a->transform()->localScale(), engine::Vector3(1, 1, 1));

    LocalTransform found;
    found.Position = {5, 0, 7};
    holder_->Locate("a", found);
    // The same call that reset the pose above must now leave (5, 0, 7) alone, or holding again
    // would pull a localized block back to the origin.
    holder_->Hold(BlockInfo{.ID = "a"});
    EXPECT_EQ(a->transform()->localPosition(), engine::Vector3(5, 0, 7));
}

TEST_F(BlockHolderTest, SettingTheRootMovesHeldBlocks) {
    auto* a = holder_->Hold(BlockInfo{.ID = "a"});
    auto* other = engine::GameObject::Create("Map")->AddComponent<vistrel::BlockRootController>();
    holder_->SetBlockRoot(other);
    // A block held before the change is reparented, and one held afterwards goes straight under
    // the new root.
    EXPECT_EQ(a->transform()->parent(), other->transform());
    EXPECT_EQ(holder_->Hold(BlockInfo{.ID = "c"})->transform()->parent(), other->transform());
}

TEST_F(BlockHolderTest, StrategiesDecideWhenBlocksAndTheRootShow) {
    auto* a = holder_->Hold(BlockInfo{.ID = "a"});
    auto* b = holder_->Hold(BlockInfo{.ID = "b"});
    auto* root = holder_->BlockRoot();
    // Hidden until found by default: content must not stand at the session's origin first.
    EXPECT_EQ(a->ActiveControl(), ActiveControlStrategy::HideBeforeFirstFound);
    EXPECT_FALSE(a->gameObject()->activeSelf());
    EXPECT_FALSE(root->gameObject()->activeSelf());
    a->SetActiveControl(ActiveControlStrategy::None);
    // activeSelf is the object's own flag, so it can be true while the root above is still
    // inactive.
    EXPECT_TRUE(a->gameObject()->activeSelf());
    a->SetActiveControl(ActiveControlStrategy::HideBeforeFirstFound);
    b->SetActiveControl(ActiveControlStrategy::HideWhenNotTracking);
    root->SetActiveControl(ActiveControlStrategy::HideBeforeFirstFound);
    EXPECT_FALSE(a->gameObject()->activeSelf());
    EXPECT_FALSE(b->gameObject()->activeSelf());
    EXPECT_FALSE(root->gameObject()->activeSelf());

    holder_->Locate("a", {});
    holder_->Locate("b", {});
    EXPECT_TRUE(a->gameObject()->activeSelf());
    EXPECT_TRUE(b->gameObject()->activeSelf());
    EXPECT_TRUE(root->gameObject()->activeSelf());

    // Both blocks have been found by now, so losing them hides only b, whose strategy follows
    // tracking.
    holder_->Lost("a");
    holder_->Lost("b");
    EXPECT_TRUE(a->gameObject()->activeSelf());
    EXPECT_FALSE(b->gameObject()->activeSelf());
    EXPECT_TRUE(root->gameObject()->activeSelf());
    EXPECT_TRUE(a->IsFound());
    EXPECT_FALSE(a->IsTracking());
}

TEST_F(BlockHolderTest, LocatingAnUnheldBlockHoldsIt) {
    LocalTransform pose;
    pose.Position = {0, 1, 0};
    holder_->Locate("new", pose);
    auto* block = holder_->GetBlock("new");
    ASSERT_NE(block, nullptr);
    EXPECT_TRUE(block->IsTracking());
    EXPECT_EQ(block->transform()->localPosition(), engine::Vector3(0, 1, 0));
    // GetBlock only looks up: an unknown id gives null, whereas Locate creates the block.
    EXPECT_EQ(holder_->GetBlock("missing"), nullptr);
}

}  // namespace
