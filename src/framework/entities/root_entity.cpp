/*
 * Keeps the world's blocks and contents registered by id and turns the user's movement into block
 * entries and exits. OnCreate registers what is active below this object; each registration
 * subscribes the Any... handlers, which raise the root's own events in turn. OnUpdate then
 * compares the user's position with the blocks once per call. A block entered here is recorded
 * twice, by its id in enteringBlocks and by its enteredByRoot_ flag, and code that changes one
 * must change the other.
 */
#include "framework/entities/root_entity.h"

#include "engine/engine.h"
#include "engine/log.h"

#include <algorithm>
#include <functional>

namespace KestFramework {

namespace {
// Returns the live entities in map order; entries whose entity is gone are left out, so the result
// can be shorter than the map.
template <class T>
std::vector<T*> Values(const IdMap<engine::Ref<T>>& map) {
    std::vector<T*> out;
    out.reserve(map.size());
    for (const auto& [id, ref] : map)
        if (T* v = ref.get()) out.push_back(v);
    return out;
}

// Every T on the object and its active descendants, depth first, parents before children.
template <class T>
void CollectActive(engine::GameObject* go, std::vector<T*>& out) {
    // An inactive object ends the walk for its whole subtree, so OnCreate does not register
    // entities below it.
    if (!go->activeInHierarchy()) return;
    for (T* t : go->GetComponents<T>()) out.push_back(t);
    for (engine::Transform* child : go->transform()->children()) CollectActive(child->gameObject(), out);
}
}  // namespace

void RootEntity::RegistBlock(BlockEntity* entity) {
    const std::string& id = entity->GetID();
    if (const engine::Ref<BlockEntity>* held = allBlocks.Find(id)) {
        // The first live holder of an id wins. Registering the same block again also ends here,
        // which keeps its listeners from being added twice.
        if (held->get()) return;
        // The block once registered under this id is gone without a word: its entry is
        // stale, and the id is free for the new block.
        allBlocks.Remove(id);
        childBlocks.Remove(id);
        EraseFirstId(enteringBlocks, id);
    }
    allBlocks.Add(id, entity);
    engine::Transform* parentTransform = entity->transform()->parent();
    if (parentTransform == transform()) childBlocks.Add(id, entity);
    // Only the direct parent is examined, so a plain grouping object between two blocks makes the
    // inner one count as not nested.
    BlockEntity* enclosing = parentTransform ? parentTransform->gameObject()->GetComponent<BlockEntity>() : nullptr;
    entity->enclosedByBlock_ = enclosing != nullptr;
    // A nested block removed earlier comes back to its enclosing block's pass (a block that
    // has not collected its children yet will find it itself).
    if (enclosing && enclosing->InitFinish()) enclosing->childBlocks.Add(id, entity);
    entity->registeredAt_ = this;
    entity->OnBlockEnter.AddListener(this, &RootEntity::AnyBlockEnter);
    entity->OnBlockExit.AddListener(this, &RootEntity::AnyBlockExit);
    // Raised once the maps, flags and listeners are in place, so a handler can already find the
    // block through TryGetBlock.
    OnBlockRegist.Invoke(entity);
    entity->BlockRegistFinish();
}

void RootEntity::RmoveBlock(BlockEntity* entity) {
    // A copy, so the same id serves every step below whatever the callbacks in between do to the
    // entity.
    const std::string id = entity->GetID();
    engine::Transform* parentTransform = entity->transform()->parent();
    BlockEntity* enclosing = parentTransform ? parentTransform->gameObject()->GetComponent<BlockEntity>() : nullptr;
    if (IsBlockTracking(id)) {
        entity->TriggerOut();
        EraseFirstId(enteringBlocks, id);
    } else if (entity->IsTracked()) {
        // Entered by its enclosing block's pass, not by this root's: it leaves all the same.
        entity->TriggerOut();
    }
    // A removed nested block is no longer entered by its enclosing block's pass either.
    if (enclosing) {
        BlockEntity* child = nullptr;
        // The comparison with entity matters when the enclosing block holds a different block
        // under the same id; that one stays.
        if (enclosing->TryGetChildBlock(id, child) && child == entity) {
            EraseFirstId(enclosing->onTriggeredBlocks, id);
            enclosing->childBlocks.Remove(id);
        }
    }
    entity->enteredByRoot_ = false;
    if (entity->registeredAt_.get() == this) entity->registeredAt_ = nullptr;
    allBlocks.Remove(id);
    childBlocks.Remove(id);
    // Unsubscribed only after the leave above, so an OnBlockExit raised by it still reaches
    // AnyBlockExit.
    entity->OnBlockEnter.RemoveListener(this, &RootEntity::AnyBlockEnter);
    entity->OnBlockExit.RemoveListener(this, &RootEntity::AnyBlockExit);
    OnBlockRemove.Invoke(entity);
    entity->BlockRemoveFinish();
}

void RootEntity::RegistContent(ContentEntity* entity) {
    const std::string& id = entity->GetID();
    if (const engine::Ref<ContentEntity>* held = allContentObject.Find(id)) {
        if (held->get()) return;
        allContentObject.Remove(id);  // stale: the content once registered under it is gone
        EraseFirstId(activedContents, id);
    }
    allContentObject.Add(id, entity);
    entity->registeredAt_ = this;
    entity->OnContentTriggerIn.AddListener(this, &RootEntity::AnyContentEnabled);
    entity->OnContentTriggerOut.AddListener(this, &RootEntity::AnyContentDisable);
    OnContentRegist.Invoke(entity);
    entity->ContentRegistFinish();
}

void RootEntity::RmoveContent(ContentEntity* entity) {
    const std::string id = entity->GetID();
    // Deactivated while AnyContentDisable is still subscribed, so the root can still report the
    // content as deactivated before it reports the removal.
    if (HoldsId(activedContents, id)) entity->DeactiveEntity();
    EraseFirstId(activedContents, id);
    if (entity->registeredAt_.get() == this) entity->registeredAt_ = nullptr;
    allContentObject.Remove(id);
    entity->OnContentTriggerIn.RemoveListener(this, &RootEntity::AnyContentEnabled);
    entity->OnContentTriggerOut.RemoveListener(this, &RootEntity::AnyContentDisable);
    OnContentRemove.Invoke(entity);
    entity->ContentRemoveFinish();
}

bool RootEntity::TryGetChildBlock(const std::string& id, BlockEntity*& control) const {
    return TryGetRef(childBlocks, id, control);
}
bool RootEntity::TryGetBlock(const std::string& id, BlockEntity*& control) const {
    return TryGetRef(allBlocks, id, control);
}
bool RootEntity::TryGetContent(const std::string& id, ContentEntity*& control) const {
    return TryGetRef(allContentObject, id, control);
}
bool RootEntity::IsBlockTracking(const std::string& id) const { return HoldsId(enteringBlocks, id); }
std::vector<BlockEntity*> RootEntity::GetAllBlocks() const { return Values(allBlocks); }
std::vector<BlockEntity*> RootEntity::GetAllChildBlocks() const { return Values(childBlocks); }

BlockEntity* RootEntity::FindEntered(const std::string& id) const {
    BlockEntity* block = nullptr;
    TryGetBlock(id, block);
    return block;
}

void RootEntity::OnUpdate() {
    if (EnableBlockUpdate && User()) UpdateBlockTrigger();
}

void RootEntity::UpdateBlockTrigger() {
    UserEntity* user = User();
    // Tested here as well as in OnUpdate because this method is public and can be called directly.
    if (!user) return;
    const engine::Vector3 u = user->Position();
    const float dt = engine::Time::deltaTime();

    std::vector<std::string> gone;  // allocates only when the first exit is noted
    // This loop only notes the ids to drop and leaves the erasing for later, so its own exits do
    // not shift the indices. Example: with A and B entered, a user who steps from A into C while
    // staying in B gives gone = [A] and an update for B; the list then becomes [B], and the second
    // loop makes it [B, C].
    for (size_t i = 0; i < enteringBlocks.size(); ++i) {
        BlockEntity* block = FindEntered(enteringBlocks[i]);
        // An id without a live block is passed over but stays listed; RegistBlock clears it when a
        // new block takes the id.
        if (!block) continue;
        if (block->gameObject()->activeInHierarchy() && block->Contains(u)) {
            block->OnBlockUpdate(u, dt);
        } else {
            gone.push_back(enteringBlocks[i]);
            // Cleared before TriggerOut, so callbacks see the flag already down, while
            // IsBlockTracking still answers true until the erase after the loop.
            block->enteredByRoot_ = false;
            block->TriggerOut();
        }
    }
    for (const std::string& id : gone) EraseFirstId(enteringBlocks, id);

    const IdMap<engine::Ref<BlockEntity>>& candidates = TrackChildOnly ? childBlocks : allBlocks;
    for (size_t i = 0; i < candidates.size(); ++i) {
        const auto& [id, ref] = candidates[i];
        BlockEntity* block = ref.get();
        // The enteredByRoot_ test keeps a block the user is still inside from being entered again
        // each frame, without searching enteringBlocks.
        if (!block || (!TrackChildOnly && block->enclosedByBlock_) || block->enteredByRoot_) continue;
        if (block->gameObject()->activeInHierarchy() && block->Contains(u)) {
            // List and flag are set before TriggerIn, so a callback that removes the block finds
            // it tracked and leaves it properly. Nothing reads id or ref after TriggerIn, so a
            // callback may change the map without leaving a stale reference in use here.
            enteringBlocks.push_back(id);
            block->enteredByRoot_ = true;
            block->TriggerIn();
        }
    }
}

// Subscribed through a member pointer, which dispatches virtually, so an override in a derived
// root is what runs.
void RootEntity::AnyBlockEnter(BlockEntity* block) { OnBlockEnter.Invoke(block); }
void RootEntity::AnyBlockExit(BlockEntity* block) { OnBlockExit.Invoke(block); }

void RootEntity::AnyContentEnabled(ContentEntity* ar) {
    engine::Log::Info("===== AnyAREnabled " + ar->GetID());
    // Listed before the event, so listeners already find the id in ActivedContents;
    // AnyContentDisable likewise drops it before raising its event.
    activedContents.push_back(ar->GetID());
    OnContentActived.Invoke(ar);
}

void RootEntity::AnyContentDisable(ContentEntity* ar) {
    engine::Log::Info("===== AnyARDisable " + ar->GetID());
    EraseFirstId(activedContents, ar->GetID());
    OnContentDeactived.Invoke(ar);
}

void RootEntity::OnCreate() {
    Entity::OnCreate();
    std::vector<BlockEntity*> blocks;
    CollectActive(gameObject(), blocks);
    // Registration starts after the walk is complete, so handlers that alter the hierarchy cannot
    // disturb it.
    for (BlockEntity* b : blocks) RegistBlock(b);
    std::vector<ContentEntity*> contents;
    CollectActive(gameObject(), contents);
    for (ContentEntity* c : contents) RegistContent(c);
}

void RootEntity::OnDestroy() {
    for (const std::string& id : enteringBlocks)
        if (BlockEntity* block = FindEntered(id)) {
            block->enteredByRoot_ = false;
            // Raises the root's own event directly instead of calling TriggerOut, so this reports
            // the exit to the root's listeners without running the block's leave.
            OnBlockExit.Invoke(block);
        }
    enteringBlocks.clear();
}

}  // namespace KestFramework
