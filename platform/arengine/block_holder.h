#pragma once
// Map blocks as scene objects.
//
// The block holder keeps one scene object per map block, under the scene object of its
// block root. Contract:
//   Hold(info, t)        creates the block's object (named after info.Name, else info.ID)
//                        under the root the first time an ID is held and returns the same
//                        controller for that ID afterwards. The object takes the local pose
//                        t unless localization has already placed the block: a found
//                        block keeps the pose localization gave it, so holding it again
//                        (a second annotation load) cannot pull it back to the origin.
//   Locate(id, pose)     the AR session's entry: the block was found at `pose` (local to
//                        the root). Marks it found and tracked and applies the strategies.
//   Lost(id)             the block is no longer tracked (HideWhenNotTracking hides it).
//   SetBlockRoot(root)   moves every held block under the new root, keeping local poses.
// The strategies (ActiveControl) decide when an object is active:
//   HideBeforeFirstFound inactive until its first Locate, active ever after (the default:
//                        content must not stand at the session origin before
//                        localization has put its block where it belongs);
//   HideWhenNotTracking  active only between a Locate and the next Lost;
//   None                 always active.
// The root counts as found once any of its blocks is, and as tracked while any is.
// Changing ActiveControl applies at once. Main thread only.
//
// Answers come from outside, so the blocks they may bring are bounded by what the viewer
// knows of the place:
//   AddPlaceBlocks(ids)  the place's blocks as the viewer learned them (its annotation file).
//   HoldAnswered(info)   the localizer's entry for a block an answer names. Once the place's
//                        blocks are known only those are held; before that at most
//                        kMaxUnconfirmedBlocks blocks are taken from answers, and those the
//                        place turns out not to have are taken back when it becomes known
//                        (no longer found nor tracked, never held from an answer again).
//                        Null when the block is refused.
// Lookups by id, Locate and Lost take constant time, whatever the number of blocks.
#include "arengine/block_info.h"

#include "engine/object.h"

#include <cstddef>
#include <unordered_map>
#include <unordered_set>
#include <string>
#include <vector>

namespace vistrel {

class BlockHolder;

// Shared by blocks and the root: found/tracked state and the strategy that maps it onto
// the object's activity.
class ActiveControlled : public engine::Component {
public:
    ActiveControlStrategy ActiveControl() const { return activeControl_; }
    void SetActiveControl(ActiveControlStrategy s);
    bool IsFound() const { return found_; }
    bool IsTracking() const { return tracking_; }

protected:
    friend class BlockHolder;
    void SetState(bool found, bool tracking);
    void Apply();

private:
    ActiveControlStrategy activeControl_ = ActiveControlStrategy::HideBeforeFirstFound;
    bool found_ = false;
    bool tracking_ = false;
};

class BlockController : public ActiveControlled {
public:
    BlockInfo Info;
    BlockHolder* Holder() const { return holder_.get(); }

private:
    friend class BlockHolder;
    engine::Ref<BlockHolder> holder_;
};

class BlockRootController : public ActiveControlled {};

class BlockHolder : public engine::Component {
public:
    // The root the blocks hang under; when unset, Hold makes one ("BlockRoot") under the
    // holder's object.
    engine::Ref<BlockRootController> blockRoot;

    BlockRootController* BlockRoot();
    void SetBlockRoot(BlockRootController* root);

    BlockController* Hold(const BlockInfo& info, const LocalTransform& transform = {});
    // Null when no block of that id is held (or its object was destroyed).
    BlockController* GetBlock(const std::string& id) const;
    // Held blocks in the order they were first held.
    std::vector<BlockController*> Blocks() const;

    void Locate(const std::string& id, const LocalTransform& pose);
    void Lost(const std::string& id);

    // Blocks held from answers before the place's blocks are known.
    static constexpr std::size_t kMaxUnconfirmedBlocks = 16;

    void AddPlaceBlocks(const std::vector<std::string>& ids);
    bool KnowsPlaceBlocks() const { return !placeBlocks_.empty(); }
    bool IsPlaceBlock(const std::string& id) const { return placeBlocks_.contains(id); }
    std::size_t PlaceBlockCount() const { return placeBlocks_.size(); }
    BlockController* HoldAnswered(const BlockInfo& info);

private:
    void SetBlockState(BlockController* block, bool found, bool tracking);
    void UpdateRootState();

    std::unordered_map<std::string, engine::Ref<BlockController>> blocks_;
    std::vector<std::string> order_;
    // Counts of held blocks found and tracked, so the root's state is known without a walk.
    std::size_t foundCount_ = 0;
    std::size_t trackingCount_ = 0;
    std::unordered_set<std::string> placeBlocks_;
    std::unordered_set<std::string> unconfirmed_;  // held from answers alone, place not known
    std::unordered_set<std::string> revoked_;      // taken back: the place does not have them
};

void ApplyLocalTransform(engine::Transform* t, const LocalTransform& pose);

}  // namespace vistrel
