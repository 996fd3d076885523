/*
 * Keeps one scene object per block ID and turns localization results into what the scene shows.
 * Hold finds or creates the object; Locate and Lost then change its found and tracking flags
 * through SetBlockState, which also keeps two running counts. UpdateRootState derives the root's
 * flags from those counts, so it runs after the blocks have changed. HoldAnswered and
 * AddPlaceBlocks share three ID sets that decide which answered IDs get as far as Hold.
 */
#include "arengine/block_holder.h"

namespace vistrel {

void ApplyLocalTransform(engine::Transform* t, const LocalTransform& pose) {
    t->SetLocalPosition(pose.Position);
    t->SetLocalRotation(pose.Rotation);
    t->SetLocalScale(pose.Scale);
}

void ActiveControlled::SetActiveControl(ActiveControlStrategy s) {
    activeControl_ = s;
    Apply();
}

void ActiveControlled::SetState(bool found, bool tracking) {
    found_ = found;
    tracking_ = tracking;
    Apply();
}

void ActiveControlled::Apply() {
    bool show = true;
    switch (activeControl_) {
        case ActiveControlStrategy::HideBeforeFirstFound: show = found_; break;
        case ActiveControlStrategy::HideWhenNotTracking: show = tracking_; break;
        case ActiveControlStrategy::None: break;
    }
    if (gameObject()->activeSelf() != show) gameObject()->SetActive(show);
}

BlockRootController* BlockHolder::BlockRoot() {
    if (!blockRoot) {
        auto* go = engine::GameObject::Create("BlockRoot", gameObject()->scene());
        go->transform()->SetParent(transform(), false);
        SetBlockRoot(go->AddComponent<BlockRootController>());
    }
    return blockRoot.get();
}

// Null only clears the reference: held blocks stay under their present parent until the next
// BlockRoot call makes a root and moves them there.
void BlockHolder::SetBlockRoot(BlockRootController* root) {
    blockRoot = root;
    if (!root) return;
    for (BlockController* b : Blocks()) b->transform()->SetParent(root->transform(), false);
    UpdateRootState();
}

BlockController* BlockHolder::GetBlock(const std::string& id) const {
    auto it = blocks_.find(id);
    return it == blocks_.end() ? nullptr : it->second.get();
}

std::vector<BlockController*> BlockHolder::Blocks() const {
    std::vector<BlockController*> out;
    out.reserve(order_.size());
    for (const std::string& id : order_)
        if (BlockController* b = GetBlock(id)) out.push_back(b);
    return out;
}

BlockController* BlockHolder::Hold(const BlockInfo& info, const LocalTransform& transform) {
    BlockController* block = GetBlock(info.ID);
    if (!block) {
        BlockRootController* root = BlockRoot();
        auto* go = engine::GameObject::Create(info.Name.empty() ? info.ID : info.Name,
                                              root->gameObject()->scene());
        go->transform()->SetParent(root->transform(), false);
        block = go->AddComponent<BlockController>();
        block->holder_ = this;
        block->Info.ID = info.ID;
        // An ID whose object was destroyed still has its map entry, so it gets a new object but
        // keeps its old place in order_ and is not listed twice.
        if (!blocks_.contains(info.ID)) order_.push_back(info.ID);
        blocks_[info.ID] = block;
    }
    // Keep what the caller does not know: a holder of a block by ID alone must not erase the
    // name or version the service gave it.
    if (!info.Name.empty()) block->Info.Name = info.Name;
    if (!info.Timestamp.empty()) block->Info.Timestamp = info.Timestamp;
    if (!block->IsFound()) ApplyLocalTransform(block->transform(), transform);
    // SetState has not run for a new block, so this call is what hides it under the default
    // strategy: found_ is false, hence show is false.
    block->Apply();
    return block;
}

void BlockHolder::Locate(const std::string& id, const LocalTransform& pose) {
    BlockController* block = GetBlock(id);
    if (!block) block = Hold(BlockInfo{.ID = id});
    // The pose goes in before the state, so an object that becomes active here is already in its
    // place.
    ApplyLocalTransform(block->transform(), pose);
    SetBlockState(block, true, true);
    UpdateRootState();
}

void BlockHolder::Lost(const std::string& id) {
    if (BlockController* block = GetBlock(id)) {
        SetBlockState(block, block->IsFound(), false);
        UpdateRootState();
    }
}

void BlockHolder::SetBlockState(BlockController* block, bool found, bool tracking) {
    // Must run before SetState, as it compares against the old flags. The subtraction is unsigned:
    // going from found to not found gives 0 - 1, which wraps, and adding that to a count of 3
    // wraps back to 2.
    foundCount_ += static_cast<std::size_t>(found) - static_cast<std::size_t>(block->IsFound());
    trackingCount_ += static_cast<std::size_t>(tracking) - static_cast<std::size_t>(block->IsTracking());
    block->SetState(found, tracking);
}

void BlockHolder::AddPlaceBlocks(const std::vector<std::string>& ids) {
    for (const std::string& id : ids)
        if (!id.empty()) {
            placeBlocks_.insert(id);
            revoked_.erase(id);
        }
    if (placeBlocks_.empty()) return;
    // What answers brought before the place was known is kept only where the place has it.
    for (const std::string& id : unconfirmed_) {
        if (placeBlocks_.contains(id)) continue;
        revoked_.insert(id);
        // The object itself stays held; only its flags are cleared, so its strategy decides
        // whether it is still shown.
        if (BlockController* block = GetBlock(id)) SetBlockState(block, false, false);
    }
    unconfirmed_.clear();
    UpdateRootState();
}

BlockController* BlockHolder::HoldAnswered(const BlockInfo& info) {
    if (info.ID.empty() || revoked_.contains(info.ID)) return nullptr;
    if (KnowsPlaceBlocks()) return placeBlocks_.contains(info.ID) ? Hold(info) : nullptr;
    // Held already by the scene (not from an answer), or from an earlier answer.
    if (GetBlock(info.ID)) return Hold(info);
    // Counts distinct new IDs only: with 16 taken, a 17th is refused, while a repeat of a held one
    // has already returned above.
    if (unconfirmed_.size() >= kMaxUnconfirmedBlocks) return nullptr;
    unconfirmed_.insert(info.ID);
    return Hold(info);
}

void BlockHolder::UpdateRootState() {
    if (!blockRoot) return;
    blockRoot->SetState(foundCount_ > 0, trackingCount_ > 0);
}

}  // namespace vistrel
