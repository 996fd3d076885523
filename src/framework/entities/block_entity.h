#pragma once
// A mapped area of the world. Its volume is the union of its collider tests; blocks nest
// (a block's direct children may be blocks or contents).
//
// Creation: collects the collider test of its own object and the blocks and contents on
// its direct children (inactive ones included; a child with both is a block only).
// First frame: deactivates every child content.
// TriggerIn:  log "===== block In <id>", IsTracked, OnBlockEnter, then each content's
//             BlockEnter (its OnBlockEnter, then activation), in map order.
// TriggerOut: TriggerOut of the entered child blocks (so the deepest leave first, log line
//             included), log "===== block out <id>", not IsTracked, each content's
//             BlockExit (deactivation, then its OnBlockExit), then OnBlockExit.
// Destroyed while registered: the root forgets it as RmoveBlock does (leaving first).
// OnBlockUpdate (the nested pass): exits entered children the position has left (or whose
// object went inactive), passes the position on to those still entered, then enters the
// children newly containing it. Handlers must not edit onTriggeredBlocks during the pass.
#include "framework/entities/entity.h"
#include "framework/entities/id_map.h"

#include "engine/event.h"

#include <optional>
#include <string>
#include <vector>

namespace KestFramework {

class ColliderTest;
class ContentEntity;
class RootEntity;

class BlockEntity : public Entity {
public:
    // Which nested blocks are entered: this block's id and, per entered child, its own info
    // (empty when no child is entered).
    struct BlockEntityInfo {
        std::string id;
        std::vector<BlockEntityInfo> onTriggerBlocksList;
    };

    IdMap<engine::Ref<BlockEntity>> childBlocks;
    IdMap<engine::Ref<ContentEntity>> childContents;
    std::vector<std::string> onTriggeredBlocks;
    std::vector<engine::Ref<ColliderTest>> spaceColliders;
    engine::Ref<BlockEntity> parent;
    engine::Ref<RootEntity> root;

    engine::Event<BlockEntity*> OnBlockEnter;
    engine::Event<BlockEntity*> OnBlockExit;
    engine::Event<BlockEntity*> OnBlockRegist;
    engine::Event<BlockEntity*> OnBlockRemove;

    bool InitFinish() const { return initFinish_; }
    bool IsTracked() const { return isTracked_; }
    void SetIsTracked(bool value) { isTracked_ = value; }

    // The nearest block above this one (cached); null for a block with no block above it.
    BlockEntity* Parent();
    // The root through the parent block, else the nearest root above (cached).
    RootEntity* Root();

    bool HasChildBlocks() const { return !childBlocks.empty(); }
    bool HasChildContents() const { return !childContents.empty(); }
    bool TryGetChildBlock(const std::string& id, BlockEntity*& control) const;
    bool TryGetChildContent(const std::string& id, ContentEntity*& control) const;

    void BlockRegistFinish() { OnBlockRegist.Invoke(this); }
    void BlockRemoveFinish() { OnBlockRemove.Invoke(this); }

    BlockEntityInfo GetStateInfo() const;

    // True when a collider test, tried in list order, contains the position.
    virtual bool Contains(const engine::Vector3& position);
    virtual void OnBlockUpdate(const std::optional<engine::Vector3>& userPosition, float deltaTime);
    void TriggerIn();
    void TriggerOut();

    void OnCreate() override;
    void OnStart() override;
    // A block destroyed while registered leaves the root that registered it, as RmoveBlock
    // does (unless that root goes too: its own destruction ends its entered blocks).
    void OnDestroy() override;

protected:
    void InvokeBlockEnter() { OnBlockEnter.Invoke(this); }
    void InvokeBlockExit() { OnBlockExit.Invoke(this); }

private:
    friend class RootEntity;
    bool initFinish_ = false;
    bool isTracked_ = false;
    // Set at registration: the object's parent carries a block, whose nested pass owns
    // this block's entries and exits.
    bool enclosedByBlock_ = false;
    // The root's pass entered it (its id is in the root's enteringBlocks): lets the pass skip
    // entered blocks without searching the list for every candidate.
    bool enteredByRoot_ = false;
    // The root whose registries hold this block (set by RegistBlock, cleared by RmoveBlock).
    engine::Ref<RootEntity> registeredAt_;
};

namespace detail {
// The nearest T on the object's parent or one of its ancestors.
template <class T>
T* FindAbove(const engine::Transform* t) {
    for (const engine::Transform* p = t->parent(); p; p = p->parent())
        if (T* found = p->gameObject()->GetComponent<T>()) return found;
    return nullptr;
}
// The nearest T on the object itself or one of its ancestors.
template <class T>
T* FindAtOrAbove(const engine::Transform* t) {
    if (T* found = t->gameObject()->GetComponent<T>()) return found;
    return FindAbove<T>(t);
}
// Parent and Root of blocks and contents: the nearest block above (cached), and the root
// through that block, else the nearest root above (cached).
BlockEntity* CachedParent(const engine::Transform* t, engine::Ref<BlockEntity>& cache);
RootEntity* CachedRoot(const engine::Transform* t, engine::Ref<BlockEntity>& parentCache,
                       engine::Ref<RootEntity>& cache);
}  // namespace detail

}  // namespace KestFramework
