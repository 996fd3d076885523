/*
 * Switches a content on and off as its block is entered and left, raising events for each step.
 * The flag changes before its event, so handlers read the new state.
 */
#include "framework/entities/content_entity.h"

#include "framework/entities/block_entity.h"
#include "framework/entities/root_entity.h"

namespace KestFramework {

BlockEntity* ContentEntity::Parent() { return detail::CachedParent(transform(), parent); }
RootEntity* ContentEntity::Root() { return detail::CachedRoot(transform(), parent, root); }

void ContentEntity::BlockEnter(BlockEntity* block) {
    // Handlers of this event run while the content still has its previous active state.
    InvokeBlockEnter(block);
    ActiveEntity();
}

void ContentEntity::BlockExit(BlockEntity* block) {
    DeactiveEntity();
    InvokeBlockExit(block);
}

void ContentEntity::ActiveEntity() {
    active_ = true;
    InvokeContentActive();
}

void ContentEntity::DeactiveEntity() {
    active_ = false;
    InvokeContentDeactive();
}

void ContentEntity::OnDestroy() {
    RootEntity* r = registeredAt_.get();
    if (r && r->IsAlive() && r->gameObject()->IsAlive()) r->RmoveContent(this);
}

}  // namespace KestFramework
