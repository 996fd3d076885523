#pragma once
// A thing placed in a block. Its block activates it when the user enters and deactivates it
// when the user leaves. Activation and deactivation do not check the previous state: each
// call raises its event again.
#include "framework/entities/entity.h"

#include "engine/event.h"

namespace KestFramework {

class BlockEntity;
class RootEntity;

class ContentEntity : public Entity {
public:
    engine::Event<ContentEntity*, BlockEntity*> OnBlockEnter;
    engine::Event<ContentEntity*, BlockEntity*> OnBlockExit;
    engine::Event<ContentEntity*> OnContentActive;
    engine::Event<ContentEntity*> OnContentDeactive;
    engine::Event<ContentEntity*> OnContentTriggerIn;
    engine::Event<ContentEntity*> OnContentTriggerOut;
    engine::Event<ContentEntity*> OnContentRegist;
    engine::Event<ContentEntity*> OnContentRemove;
    engine::Ref<BlockEntity> parent;
    engine::Ref<RootEntity> root;

    bool Active() const { return active_; }
    void SetActive(bool value) { active_ = value; }

    BlockEntity* Parent();
    RootEntity* Root();

    // Raise OnBlockEnter, then activate / deactivate, then raise OnBlockExit.
    virtual void BlockEnter(BlockEntity* block);
    virtual void BlockExit(BlockEntity* block);
    virtual void ActiveEntity();
    virtual void DeactiveEntity();

    void ContentRegistFinish() { OnContentRegist.Invoke(this); }
    void ContentRemoveFinish() { OnContentRemove.Invoke(this); }

    // The id is made on its first read.
    void OnCreate() override {}
    // A content destroyed while registered leaves the root that registered it, as
    // RmoveContent does (unless that root goes too).
    void OnDestroy() override;

protected:
    void InvokeBlockEnter(BlockEntity* block) { OnBlockEnter.Invoke(this, block); }
    void InvokeBlockExit(BlockEntity* block) { OnBlockExit.Invoke(this, block); }
    void InvokeContentActive() { OnContentActive.Invoke(this); }
    void InvokeContentDeactive() { OnContentDeactive.Invoke(this); }
    void InvokeContentTriggerIn() { OnContentTriggerIn.Invoke(this); }
    void InvokeContentTriggerOut() { OnContentTriggerOut.Invoke(this); }

private:
    friend class RootEntity;
    bool active_ = false;
    // The root whose registry holds this content (set by RegistContent, cleared by RmoveContent).
    engine::Ref<RootEntity> registeredAt_;
};

}  // namespace KestFramework
