#include "framework/entities/content_entity.h"

#include "framework/entities/block_entity.h"
#include "framework/entities/root_entity.h"

namespace KestFramework {

BlockEntity* ContentEntity::Parent() {
    if (!parent) parent = detail::FindAbove<BlockEntity>(transform());
    return parent.get();
}

RootEntity* ContentEntity::Root() {
    if (!root) {
        BlockEntity* p = Parent();
        root = p ? p->Root() : detail::FindAtOrAbove<RootEntity>(transform());
    }
    return root.get();
}

void ContentEntity::BlockEnter(BlockEntity* block) {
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

}  // namespace KestFramework
