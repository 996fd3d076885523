#pragma once
// Small worlds of root, blocks, contents and a user, built inactive and switched on at once
// so that the root's creation registers them all; frames come from the manual clock.
#include "framework/entities/collider_test.h"
#include "framework/entities/root_entity.h"

#include "support/engine_fixture.h"

#include "engine/log.h"

#include <string>
#include <vector>

namespace testsupport {

// A content whose trigger events the test can raise, as derived contents do.
class TriggerContent : public KestFramework::ContentEntity {
public:
    void TriggerIn() { InvokeContentTriggerIn(); }
    void TriggerOut() { InvokeContentTriggerOut(); }
};

class WorldTest : public EngineTest {
protected:
    WorldTest() {
        engine::Log::SetConsole(false);
        ClearUsers();
        rootObject_ = engine::GameObject::Create("Root");
        rootObject_->SetActive(false);
    }
    ~WorldTest() override { ClearUsers(); }

    static void ClearUsers() {
        KestFramework::UserEntity::userList.clear();
        KestFramework::UserEntity::userEntitys.Clear();
    }

    // A block with a box test of `size` centred at `position` (local to `parent`).
    KestFramework::BlockEntity* Block(const std::string& id, engine::GameObject* parent,
                                      engine::Vector3 position, engine::Vector3 size = {2, 2, 2}) {
        auto* go = engine::GameObject::Create(id);
        go->transform()->SetParent(parent->transform(), false);
        go->transform()->SetLocalPosition(position);
        auto* box = go->AddComponent<KestFramework::BoxColliderTest>();
        box->size = size;
        auto* block = go->AddComponent<KestFramework::BlockEntity>();
        block->id = id;
        return block;
    }
    TriggerContent* Content(const std::string& id, engine::GameObject* parent) {
        auto* go = engine::GameObject::Create(id);
        go->transform()->SetParent(parent->transform(), false);
        auto* c = go->AddComponent<TriggerContent>();
        c->id = id;
        return c;
    }
    engine::GameObject* Group(const std::string& name, engine::GameObject* parent) {
        auto* go = engine::GameObject::Create(name);
        go->transform()->SetParent(parent->transform(), false);
        return go;
    }
    // Adds the root and switches the world on; the first frame runs the blocks' start hooks.
    KestFramework::RootEntity* Start(bool trackChildOnly = false) {
        root_ = rootObject_->AddComponent<KestFramework::RootEntity>();
        root_->TrackChildOnly = trackChildOnly;
        rootObject_->SetActive(true);
        return root_;
    }
    KestFramework::UserEntity* AddUser(const std::string& id, engine::Vector3 at = {100, 100, 100}) {
        auto* go = engine::GameObject::Create("User " + id);
        go->SetActive(false);
        auto* user = go->AddComponent<KestFramework::UserEntity>();
        user->id = id;
        go->transform()->SetPosition(at);
        go->SetActive(true);
        return user;
    }
    // Moves the user and runs one frame.
    void WalkTo(KestFramework::UserEntity* user, engine::Vector3 at) {
        user->SetPosition(at);
        clock_.Step();
    }

    engine::GameObject* rootObject_;
    KestFramework::RootEntity* root_ = nullptr;
};

}  // namespace testsupport
