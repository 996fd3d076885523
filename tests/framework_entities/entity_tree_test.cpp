/*
 * Drives small worlds of a root, blocks, contents and users through registration, removal and
 * destruction. Objects that exist when the root is switched on are registered by its creation;
 * later ones are passed to RegistBlock or RegistContent by hand. User positions and manual clock
 * frames decide which blocks are entered, and the tests then read the root's maps, counts and
 * event order. The user list is static and shared between tests, so the fixture clears it before
 * and after each one.
 */
#include "world_fixture.h"

namespace {

using KestFramework::BlockEntity;
using KestFramework::ContentEntity;
using KestFramework::UserEntity;
using testsupport::WorldTest;
using EntityTreeTest = WorldTest;

TEST_F(EntityTreeTest, CreationRegistersActiveBlocksAndContentsInHierarchyOrder) {
    auto* a = Block("a", rootObject_, {0, 0, 0});
    auto* inner = Block("inner", a->gameObject(), {0, 0, 0});
    // The plain group object between this block and the root makes it part of all blocks but not
    // of the root's child blocks.
    auto* grouped = Block("grouped", Group("group", rootObject_), {10, 0, 0});
    auto* hidden = Block("hidden", rootObject_, {20, 0, 0});
    hidden->gameObject()->SetActive(false);
    auto* c = Content("c", a->gameObject());
    auto* root = Start();

    // The walk is depth first: inner comes straight after its parent a and before grouped. The
    // inactive hidden block is left out.
    EXPECT_EQ(root->GetAllBlocks(), (std::vector<BlockEntity*>{a, inner, grouped}));
    EXPECT_EQ(root->GetAllChildBlocks(), (std::vector<BlockEntity*>{a}));
    BlockEntity* found = nullptr;
    EXPECT_TRUE(root->TryGetBlock("inner", found));
    EXPECT_EQ(found, inner);
    EXPECT_FALSE(root->TryGetChildBlock("inner", found));
    // A failed lookup overwrites the out value: it held inner from the call before and is null
    // now.
    EXPECT_EQ(found, nullptr);
    EXPECT_FALSE(root->TryGetBlock("hidden", found));
    ContentEntity* content = nullptr;
    EXPECT_TRUE(root->TryGetContent("c", content));

    // The block's own maps hold its direct children; caches reach the block and the root.
    EXPECT_TRUE(a->HasChildBlocks());
    EXPECT_TRUE(a->HasChildContents());
    EXPECT_EQ(inner->Parent(), a);
    EXPECT_EQ(inner->Root(), root);
    EXPECT_EQ(c->Parent(), a);
    EXPECT_EQ(c->Root(), root);
    // Parent is the enclosing block, not the root, so a top-level block has none.
    EXPECT_EQ(a->Parent(), nullptr);
    EXPECT_TRUE(a->InitFinish());
}

TEST_F(EntityTreeTest, RegistrationTwiceIsIgnoredAndAnEmptyRootHasNoBlocks) {
    auto* root = Start();
    EXPECT_TRUE(root->GetAllBlocks().empty());
    // Made after the root's creation, so nothing has registered it yet and the first RegistBlock
    // call below is the one that counts.
    auto* b = Block("b", rootObject_, {0, 0, 0});
    int rootRegist = 0, ownRegist = 0;
    root->OnBlockRegist.AddListener(engine::ListenerToken::New(), [&](BlockEntity*) { ++rootRegist; });
    b->OnBlockRegist.AddListener(engine::ListenerToken::New(), [&](BlockEntity*) { ++ownRegist; });
    root->RegistBlock(b);
    root->RegistBlock(b);
    EXPECT_EQ(rootRegist, 1);
    // One registration raises both the root's event and the block's own, and the repeated call
    // raises neither.
    EXPECT_EQ(ownRegist, 1);
    EXPECT_EQ(root->GetAllChildBlocks(), (std::vector<BlockEntity*>{b}));
}

TEST_F(EntityTreeTest, RemovingATrackedBlockLeavesItFirst) {
    auto* b = Block("b", rootObject_, {0, 0, 0});
    auto* root = Start();
    auto* user = AddUser("u");
    // The user starts at (100, 100, 100), outside the box of size 2 at the origin. The move and
    // one frame make the root track the block, which the removal below needs in order to raise an
    // exit.
    WalkTo(user, {0, 0, 0});
    ASSERT_TRUE(root->IsBlockTracking("b"));
    std::vector<std::string> order;
    b->OnBlockExit.AddListener(engine::ListenerToken::New(), [&](BlockEntity*) { order.push_back("exit"); });
    root->OnBlockRemove.AddListener(engine::ListenerToken::New(), [&](BlockEntity*) { order.push_back("root remove"); });
    b->OnBlockRemove.AddListener(engine::ListenerToken::New(), [&](BlockEntity*) { order.push_back("own remove"); });
    root->RmoveBlock(b);
    // The exit comes while the block is still registered, so exit listeners run before any removal
    // listener, and the root's removal event precedes the block's own.
    EXPECT_EQ(order, (std::vector<std::string>{"exit", "root remove", "own remove"}));
    EXPECT_FALSE(root->IsBlockTracking("b"));
    EXPECT_EQ(root->BlockEnteringCount(), 0u);
    EXPECT_FALSE(b->IsTracked());
    // The root no longer hears the block.
    int heard = 0;
    root->OnBlockEnter.AddListener(engine::ListenerToken::New(), [&](BlockEntity*) { ++heard; });
    b->TriggerIn();
    EXPECT_EQ(heard, 0);
}

TEST_F(EntityTreeTest, ContentsStartInactiveAndTheirTriggersReachTheRootUntilRemoved) {
    auto* b = Block("b", rootObject_, {0, 0, 0});
    auto* c = Content("c", b->gameObject());
    auto* root = Start();
    int deactivations = 0;
    c->OnContentDeactive.AddListener(engine::ListenerToken::New(), [&](ContentEntity*) { ++deactivations; });
    // Contents are switched off in the block's first frame, not at creation, so the listener added
    // after Start still sees it.
    clock_.Step();
    EXPECT_EQ(deactivations, 1);  // the block's first frame
    EXPECT_FALSE(c->Active());

    engine::ScopedCapture log;
    // The content was switched off by the frame above, so it is activated again before its trigger
    // is raised.
    c->ActiveEntity();
    c->TriggerIn();
    EXPECT_EQ(root->ActivedContents(), (std::vector<std::string>{"c"}));
    EXPECT_TRUE(log->Contains(engine::LogLevel::Info, "===== AnyAREnabled c"));

    std::vector<std::string> order;
    c->OnContentDeactive.AddListener(engine::ListenerToken::New(), [&](ContentEntity*) { order.push_back("deactive"); });
    root->OnContentRemove.AddListener(engine::ListenerToken::New(), [&](ContentEntity*) { order.push_back("root remove"); });
    root->RmoveContent(c);
    // Removal deactivates the content first, so its listeners run before the root announces the
    // removal.
    EXPECT_EQ(order, (std::vector<std::string>{"deactive", "root remove"}));
    EXPECT_FALSE(c->Active());
    EXPECT_EQ(root->ContentActivedCount(), 0u);
    // The content object still exists and can raise its trigger, but the root has stopped
    // listening, so the count stays at 0.
    c->TriggerIn();
    EXPECT_EQ(root->ContentActivedCount(), 0u);

    int registered = 0;
    root->OnContentRegist.AddListener(engine::ListenerToken::New(), [&](ContentEntity*) { ++registered; });
    // Registering a removed content again raises the event once and connects its triggers to the
    // root anew.
    root->RegistContent(c);
    EXPECT_EQ(registered, 1);
    c->TriggerIn();
    c->TriggerOut();
    EXPECT_EQ(root->ContentActivedCount(), 0u);
    EXPECT_TRUE(log->Contains(engine::LogLevel::Info, "===== AnyARDisable c"));
    // In then out brought the count back to 0; this second in gives 1, so a trigger out does not
    // disconnect the content.
    c->TriggerIn();
    EXPECT_EQ(root->ContentActivedCount(), 1u);
}

TEST_F(EntityTreeTest, MainIsTheEarliestEnabledUser) {
    Start();
    EXPECT_EQ(UserEntity::Main(), nullptr);
    auto* first = AddUser("first");
    auto* second = AddUser("second");
    EXPECT_EQ(UserEntity::Main(), first);
    first->gameObject()->SetActive(false);
    EXPECT_EQ(UserEntity::Main(), second);
    first->gameObject()->SetActive(true);
    // Switching a user off gives up its place: first comes back behind second, so the main user
    // does not change.
    EXPECT_EQ(UserEntity::Main(), second);
    second->gameObject()->SetActive(false);
    first->gameObject()->SetActive(false);
    EXPECT_EQ(UserEntity::Main(), nullptr);
    EXPECT_FALSE(UserEntity::HasUser());
}

TEST_F(EntityTreeTest, AUserWhoseIdIsTakenIsRefusedWithAnError) {
    auto* first = AddUser("same");
    engine::ScopedCapture log;
    auto* twin = AddUser("same");
    EXPECT_TRUE(log->Contains(engine::LogLevel::Error, "UserEntity.Register error: user has alreally exist : same"));
    // The twin's component exists, but the static list still holds only the first user with this
    // id.
    EXPECT_EQ(UserEntity::userList.size(), 1u);
    // Disabling the refused twin must not drop the registered user.
    twin->gameObject()->SetActive(false);
    EXPECT_EQ(UserEntity::Main(), first);
}

TEST_F(EntityTreeTest, UserPoseAccessorsReadAndWriteTheTransform) {
    // No root is started here: the accessors work on the user's own transform.
    auto* user = AddUser("u", {0, 0, 0});
    user->SetPosition({1, 2, 3});
    user->SetEularAngles({0, 90, 0});
    EXPECT_EQ(user->Position(), engine::Vector3(1, 2, 3));
    EXPECT_NEAR(user->EularAngles().y, 90.f, 1e-3f);
    EXPECT_TRUE(user->Active());
}

TEST_F(EntityTreeTest, DestroyingTheRootRaisesExitForEnteredBlocksOnly) {
    auto* a = Block("a", rootObject_, {0, 0, 0});
    auto* c = Content("c", a->gameObject());
    // At x = 50 this block is never entered, so it must not appear among the exits.
    Block("far", rootObject_, {50, 0, 0});
    auto* root = Start();
    auto* user = AddUser("u");
    WalkTo(user, {0, 0, 0});
    ASSERT_TRUE(c->Active());
    std::vector<std::string> exits;
    root->OnBlockExit.AddListener(engine::ListenerToken::New(), [&](BlockEntity* b) { exits.push_back(b->GetID()); });
    // Only the root component is destroyed, not its object, so a and c still exist and can be read
    // afterwards.
    engine::DestroyImmediate(root);
    EXPECT_EQ(exits, (std::vector<std::string>{"a"}));
    EXPECT_TRUE(a->IsTracked());  // its own exit does not run
    EXPECT_TRUE(c->Active());
}

TEST_F(EntityTreeTest, StateInfoSnapshotsTheEnteredNestedBlocks) {
    // The boxes of size 10, 4 and 2 share one centre, so a user at the origin is inside all three.
    auto* outer = Block("outer", rootObject_, {0, 0, 0}, {10, 10, 10});
    auto* mid = Block("mid", outer->gameObject(), {0, 0, 0}, {4, 4, 4});
    Block("inner", mid->gameObject(), {0, 0, 0});
    Start();
    auto* user = AddUser("u");
    user->SetPosition({0, 0, 0});
    clock_.StepFrames(3);  // one level per frame
    auto info = outer->GetStateInfo();
    EXPECT_EQ(info.id, "outer");
    ASSERT_EQ(info.onTriggerBlocksList.size(), 1u);
    EXPECT_EQ(info.onTriggerBlocksList[0].id, "mid");
    ASSERT_EQ(info.onTriggerBlocksList[0].onTriggerBlocksList.size(), 1u);
    EXPECT_EQ(info.onTriggerBlocksList[0].onTriggerBlocksList[0].id, "inner");
    // The innermost block has entered no blocks of its own, so the nested snapshot ends with an
    // empty list.
    EXPECT_TRUE(info.onTriggerBlocksList[0].onTriggerBlocksList[0].onTriggerBlocksList.empty());
}

// An active content destroyed without RmoveContent: the root counts it no longer, raises its
// removal, and takes a new content with its id.
TEST_F(EntityTreeTest, AContentDestroyedWhileActiveIsForgottenAndItsIdFree) {
    auto* b = Block("b", rootObject_, {0, 0, 0});
    auto* c = Content("c", b->gameObject());
    auto* root = Start();
    // The block's first frame switches its contents off. It has to pass before ActiveEntity, or it
    // would undo the activation.
    clock_.Step();
    c->ActiveEntity();
    c->TriggerIn();
    ASSERT_EQ(root->ContentActivedCount(), 1u);
    std::vector<std::string> order;
    c->OnContentDeactive.AddListener(engine::ListenerToken::New(), [&](ContentEntity*) { order.push_back("deactive"); });
    root->OnContentRemove.AddListener(engine::ListenerToken::New(), [&](ContentEntity* x) { order.push_back("remove " + x->GetID()); });
    engine::Destroy(c->gameObject());
    // Destroy is given a frame to take effect before the results are read, unlike DestroyImmediate
    // in other tests.
    clock_.Step();
    EXPECT_EQ(order, (std::vector<std::string>{"deactive", "remove c"}));
    EXPECT_EQ(root->ContentActivedCount(), 0u);
    ContentEntity* found = nullptr;
    EXPECT_FALSE(root->TryGetContent("c", found));

    // The root's creation is long past, so this content with the old id is registered by hand.
    auto* again = Content("c", b->gameObject());
    int registered = 0;
    root->OnContentRegist.AddListener(engine::ListenerToken::New(), [&](ContentEntity*) { ++registered; });
    root->RegistContent(again);
    EXPECT_EQ(registered, 1);
    EXPECT_TRUE(root->TryGetContent("c", found));
    EXPECT_EQ(found, again);
    again->TriggerIn();
    EXPECT_EQ(root->ActivedContents(), (std::vector<std::string>{"c"}));
}

// A block registered while its object was never switched on has no destruction hook to
// tell the root; once it is gone its id is still free for a new block.
TEST_F(EntityTreeTest, AnIdLeftByABlockThatWasNeverSwitchedOnIsFreeOnceItIsGone) {
    auto* root = Start();
    auto* dormant = Group("dormant", rootObject_);
    // Switched off before the component is added, so the block's creation hook never runs.
    dormant->SetActive(false);
    auto* never = dormant->AddComponent<BlockEntity>();
    never->id = "b";
    root->RegistBlock(never);
    engine::DestroyImmediate(dormant);
    auto* b = Block("b", rootObject_, {0, 0, 0});
    root->RegistBlock(b);
    BlockEntity* found = nullptr;
    EXPECT_TRUE(root->TryGetBlock("b", found));
    EXPECT_EQ(found, b);
    // Only the new block is listed: the destroyed one leaves no stale entry beside it.
    EXPECT_EQ(root->GetAllChildBlocks(), (std::vector<BlockEntity*>{b}));
}

}  // namespace
