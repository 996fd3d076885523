#pragma once
// The top of a world: the registry of every block and content below it, the per-frame block
// trigger pass, and the re-publication of its blocks' and contents' events.
//
// Trigger pass (once per frame while EnableBlockUpdate and a user exists), in this order:
//   1. exits: each entered block that no longer contains the user (or whose object is
//      inactive) is left (TriggerOut); the others get OnBlockUpdate(user, deltaTime), which
//      runs their nested pass;
//   2. entries: candidates newly containing the user are entered (TriggerIn).
// So the exits of a frame come before its entries, and a block entered in a frame gets its
// first OnBlockUpdate in the next one.
//
// Who owns a block's entry and exit: a block whose object's parent carries a block is
// nested, and only its enclosing block's nested pass enters and leaves it. The root's pass
// owns the others: the direct child blocks when TrackChildOnly is on, every registered block
// that is not nested when it is off (blocks under plain grouping objects included, and
// those are looked up among all blocks when they are left). No block is entered by both
// passes, and every block the root entered is left by it.
//
// Removal (RmoveBlock) leaves an entered block first, whichever pass entered it, and takes
// a nested block out of its enclosing block's pass too (RegistBlock puts it back). A block
// or content destroyed while registered is removed the same way by its destruction hook,
// and an entry whose entity is gone without one is stale: a new entity may take its id.
//
// The pass allocates nothing in a frame without exits.
#include "framework/entities/block_entity.h"
#include "framework/entities/content_entity.h"
#include "framework/entities/entity.h"
#include "framework/entities/id_map.h"
#include "framework/entities/user_entity.h"

#include "engine/event.h"

#include <string>
#include <vector>

namespace KestFramework {

class RootEntity : public Entity {
public:
    bool EnableBlockUpdate = true;
    bool TrackChildOnly = false;
    IdMap<engine::Ref<BlockEntity>> childBlocks;
    IdMap<engine::Ref<BlockEntity>> allBlocks;
    IdMap<engine::Ref<ContentEntity>> allContentObject;
    std::vector<std::string> enteringBlocks;
    std::vector<std::string> activedContents;

    engine::Event<BlockEntity*> OnBlockRegist;
    engine::Event<BlockEntity*> OnBlockRemove;
    engine::Event<BlockEntity*> OnBlockEnter;
    engine::Event<BlockEntity*> OnBlockExit;
    engine::Event<ContentEntity*> OnContentActived;
    engine::Event<ContentEntity*> OnContentDeactived;
    engine::Event<ContentEntity*> OnContentRegist;
    engine::Event<ContentEntity*> OnContentRemove;
    engine::Event<ContentEntity*> OnContentForceDeactived;  // raised by nothing here

    UserEntity* User() const { return UserEntity::Main(); }
    const std::vector<std::string>& EnteringBlocks() const { return enteringBlocks; }
    const std::vector<std::string>& ActivedContents() const { return activedContents; }
    size_t BlockEnteringCount() const { return enteringBlocks.size(); }
    size_t ContentActivedCount() const { return activedContents.size(); }

    void RegistBlock(BlockEntity* entity);
    void RmoveBlock(BlockEntity* entity);
    void RegistContent(ContentEntity* entity);
    void RmoveContent(ContentEntity* entity);

    bool TryGetChildBlock(const std::string& id, BlockEntity*& control) const;
    bool TryGetBlock(const std::string& id, BlockEntity*& control) const;
    bool TryGetContent(const std::string& id, ContentEntity*& control) const;
    bool IsBlockTracking(const std::string& id) const;
    std::vector<BlockEntity*> GetAllBlocks() const;
    std::vector<BlockEntity*> GetAllChildBlocks() const;

    void OnUpdate() override;
    virtual void UpdateBlockTrigger();
    virtual void AnyBlockEnter(BlockEntity* block);
    virtual void AnyBlockExit(BlockEntity* block);
    virtual void AnyContentEnabled(ContentEntity* ar);
    virtual void AnyContentDisable(ContentEntity* ar);

    void OnCreate() override;
    void OnDestroy() override;

private:
    // An entered block by id: among all blocks, so that one under a grouping object leaves.
    BlockEntity* FindEntered(const std::string& id) const;
};

}  // namespace KestFramework
