/*
 * Follows a position through nested blocks and tells their contents when it enters or leaves.
 * OnCreate gathers the direct children into the id maps, and OnBlockUpdate then compares the
 * position with their volumes, keeping the entered ones in onTriggeredBlocks and recursing into
 * them. TriggerIn and TriggerOut carry each change to the contents and event handlers.
 */
#include "framework/entities/block_entity.h"

#include "framework/entities/collider_test.h"
#include "framework/entities/content_entity.h"
#include "framework/entities/root_entity.h"

#include "engine/log.h"

#include <algorithm>

namespace KestFramework {

BlockEntity* detail::CachedParent(const engine::Transform* t, engine::Ref<BlockEntity>& cache) {
    // A search that finds nothing leaves the cache empty, so the next call walks the ancestors
    // again. A filled cache is not refreshed here when the object moves under another parent.
    if (!cache) cache = FindAbove<BlockEntity>(t);
    return cache.get();
}

RootEntity* detail::CachedRoot(const engine::Transform* t, engine::Ref<BlockEntity>& parentCache,
                               engine::Ref<RootEntity>& cache) {
    if (!cache) {
        BlockEntity* p = CachedParent(t, parentCache);
        // Going through the parent lets every block on the way up cache its own root. The topmost
        // block also looks on its own object, so a root sharing that object is found.
        cache = p ? p->Root() : FindAtOrAbove<RootEntity>(t);
    }
    return cache.get();
}

BlockEntity* BlockEntity::Parent() { return detail::CachedParent(transform(), parent); }
RootEntity* BlockEntity::Root() { return detail::CachedRoot(transform(), parent, root); }

bool BlockEntity::TryGetChildBlock(const std::string& id, BlockEntity*& control) const {
    return TryGetRef(childBlocks, id, control);
}

bool BlockEntity::TryGetChildContent(const std::string& id, ContentEntity*& control) const {
    return TryGetRef(childContents, id, control);
}

BlockEntity::BlockEntityInfo BlockEntity::GetStateInfo() const {
    // GetID is not const because it may generate the id on first read, hence the cast.
    BlockEntityInfo info{.id = const_cast<BlockEntity*>(this)->GetID()};
    for (const std::string& childId : onTriggeredBlocks) {
        BlockEntity* child = nullptr;
        if (TryGetChildBlock(childId, child)) info.onTriggerBlocksList.push_back(child->GetStateInfo());
    }
    return info;
}

bool BlockEntity::Contains(const engine::Vector3& position) {
    // With no collider tests the loop finds nothing and the block contains no position.
    for (const engine::Ref<ColliderTest>& test : spaceColliders)
        if (ColliderTest* t = test.get(); t && t->Contains(position)) return true;
    return false;
}

void BlockEntity::OnBlockUpdate(const std::optional<engine::Vector3>& userPosition, float deltaTime) {
    // A missing position changes nothing: entered children stay entered and no exit is raised.
    if (!userPosition || childBlocks.empty()) return;
    const engine::Vector3 u = *userPosition;
    std::vector<std::string> gone;  // allocates only when the first exit is noted
    for (size_t i = 0; i < onTriggeredBlocks.size(); ++i) {
        BlockEntity* child = nullptr;
        if (!TryGetChildBlock(onTriggeredBlocks[i], child)) continue;
        if (child->gameObject()->activeInHierarchy() && child->Contains(u)) {
            child->OnBlockUpdate(userPosition, deltaTime);
        } else {
            // Exits are only noted here, because erasing inside the loop would shift the list:
            // with A, B, C entered and B leaving at index 1, C would move to index 1 and be
            // skipped.
            gone.push_back(onTriggeredBlocks[i]);
            child->TriggerOut();
        }
    }
    for (const std::string& id : gone) EraseFirstId(onTriggeredBlocks, id);
    for (size_t i = 0; i < childBlocks.size(); ++i) {
        const auto& [id, ref] = childBlocks[i];
        BlockEntity* child = ref.get();
        // Children still entered were already updated above. One entered below gets its first
        // OnBlockUpdate in the next pass, so a position that appears inside two nested levels
        // enters them one pass apart.
        if (!child || HoldsId(onTriggeredBlocks, id))
            continue;
        if (child->gameObject()->activeInHierarchy() && child->Contains(u)) {
            // Listed before TriggerIn, so handlers already find the child among the entered ones.
            onTriggeredBlocks.push_back(id);
            child->TriggerIn();
        }
    }
}

void BlockEntity::TriggerIn() {
    engine::Log::Info("===== block In " + GetID());
    isTracked_ = true;
    InvokeBlockEnter();
    // Walking by index with the size read each time keeps the loop valid if a handler adds
    // contents, and reaches those too.
    for (size_t i = 0; i < childContents.size(); ++i)
        if (ContentEntity* c = childContents[i].second.get()) c->BlockEnter(this);
}

void BlockEntity::TriggerOut() {
    // The entered nested blocks leave first, so that the deepest block's exit (its log line
    // included) comes before its enclosing block's.
    for (size_t i = 0; i < onTriggeredBlocks.size(); ++i) {
        BlockEntity* child = nullptr;
        if (TryGetChildBlock(onTriggeredBlocks[i], child)) child->TriggerOut();
    }
    // Emptied so that a later exit does not repeat the nested ones.
    onTriggeredBlocks.clear();
    engine::Log::Info("===== block out " + GetID());
    isTracked_ = false;
    for (size_t i = 0; i < childContents.size(); ++i)
        if (ContentEntity* c = childContents[i].second.get()) c->BlockExit(this);
    InvokeBlockExit();
}

void BlockEntity::OnCreate() {
    Entity::OnCreate();
    if (auto* test = GetComponent<ColliderTest>()) {
        bool held = std::any_of(spaceColliders.begin(), spaceColliders.end(),
                                [&](const engine::Ref<ColliderTest>& r) { return r.get() == test; });
        if (!held) spaceColliders.emplace_back(test);
    }
    for (engine::Transform* child : transform()->children()) {
        engine::GameObject* go = child->gameObject();
        if (auto* block = go->GetComponent<BlockEntity>()) {
            engine::Log::Info("id " + block->GetID());
            // GetID creates a missing id, so the child need not have run its own OnCreate. Add
            // refuses a duplicate id: only the first such child is held.
            childBlocks.Add(block->GetID(), block);
        } else if (auto* content = go->GetComponent<ContentEntity>()) {
            childContents.Add(content->GetID(), content);
        }
    }
    initFinish_ = true;
}

void BlockEntity::OnStart() {
    // Calls DeactiveEntity rather than BlockExit, so no OnBlockExit is raised for a block that was
    // never entered.
    for (size_t i = 0; i < childContents.size(); ++i)
        if (ContentEntity* c = childContents[i].second.get()) c->DeactiveEntity();
}

void BlockEntity::OnDestroy() {
    RootEntity* r = registeredAt_.get();
    // A block that was never registered has no root here and skips this.
    if (r && r->IsAlive() && r->gameObject()->IsAlive()) r->RmoveBlock(this);
}

}  // namespace KestFramework
