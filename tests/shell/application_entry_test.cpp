/*
 * Checks what ApplicationEntry's static getters and predicates answer in set-up situations. The
 * fixture tests build their game objects first, then StartEntry adds the entry component and steps
 * one frame, and only then are the getters asked. Statics outlive a single test, so they are reset
 * around each fixture test. The predicate tests need no engine: they set the platform or the debug
 * record directly and read the answer back.
 */
#include "shell/application_entry.h"

#include "engine/application.h"
#include "engine/log.h"
#include "framework/loader/scene_loader_manager.h"
#include "support/engine_fixture.h"

namespace {

using Halvane::ApplicationEntry;

// ManagerASub derives from ManagerA so that a lookup by exact type can be told apart from one that
// accepts subclasses.
struct ManagerA : KestFramework::ManagerBehaviour {};
struct ManagerASub : ManagerA {};
struct ManagerB : KestFramework::ManagerBehaviour {};

class Entry : public testsupport::EngineTest {
protected:
    Entry() { ApplicationEntry::ResetStatics(); }
    // Runs before the base fixture destroys its engine, so the statics are cleared while the
    // objects still exist.
    ~Entry() override { ApplicationEntry::ResetStatics(); }
    void StartEntry() {
        engine::GameObject::Create("entry")->AddComponent<ApplicationEntry>();
        clock_.Step();
    }
};

TEST_F(Entry, ManagersAreFoundByExactTypeOnly) {
    engine::GameObject::Create("m")->AddComponent<ManagerASub>();
    StartEntry();
    EXPECT_NE(ApplicationEntry::GetManager<ManagerASub>(), nullptr);
    EXPECT_EQ(ApplicationEntry::GetManager<ManagerA>(), nullptr) << "a subclass is not found through its base";
    // A non-null junk pointer, never dereferenced: the null check below then proves that a failed
    // lookup overwrites its argument.
    ManagerB* b = reinterpret_cast<ManagerB*>(0x1);
    EXPECT_FALSE(ApplicationEntry::TryGetManager(b));
    EXPECT_EQ(b, nullptr);
    EXPECT_EQ(ApplicationEntry::SceneLoader(), nullptr);
}

TEST_F(Entry, InactiveManagersAreNotRegisteredAndADuplicateStopsTheLoop) {
    auto* inactive = engine::GameObject::Create("inactive");
    inactive->AddComponent<ManagerB>();
    inactive->SetActive(false);
    engine::GameObject::Create("a1")->AddComponent<ManagerA>();
    engine::GameObject::Create("a2")->AddComponent<ManagerA>();
    // Created after both ManagerA objects on purpose. Created before them, it could be registered
    // before the duplicate is met and the last check would fail.
    engine::GameObject::Create("loader")->AddComponent<KestFramework::Loader::SceneLoaderManager>();
    // The capture must be open before StartEntry, because the error is logged during that frame.
    engine::ScopedCapture cap;
    StartEntry();
    EXPECT_EQ(ApplicationEntry::GetManager<ManagerB>(), nullptr);
    EXPECT_NE(ApplicationEntry::GetManager<ManagerA>(), nullptr);
    EXPECT_TRUE(cap->Contains(engine::LogLevel::Error, "already registered"));
    EXPECT_EQ(ApplicationEntry::SceneLoader(), nullptr) << "managers after the duplicate stay unregistered";
}

TEST_F(Entry, FrameworkHandlesAreFetchedAndMissingOnesStayNull) {
    engine::GameObject::Create("fw")->AddComponent<appfw::EventComponent>();
    StartEntry();
    EXPECT_NE(ApplicationEntry::Event, nullptr);
    EXPECT_EQ(ApplicationEntry::Procedure, nullptr);
    EXPECT_EQ(ApplicationEntry::FullScreenLoadView, nullptr);
}

TEST(EntryPredicates, PlatformPredicatesAreReadAfreshOnEveryCall) {
    using P = engine::RuntimePlatform;
    struct Row {
        P platform;
        bool android, iphone, phone, pc, editor;
    };
    // Android and iPhone both count as phone, while an editor is never a PC: LinuxEditor sets only
    // the last column.
    const Row rows[] = {
        {P::Android, true, false, true, false, false},      {P::IPhonePlayer, false, true, true, false, false},
        {P::LinuxPlayer, false, false, false, true, false}, {P::WindowsPlayer, false, false, false, true, false},
        {P::OSXPlayer, false, false, false, true, false},   {P::LinuxEditor, false, false, false, false, true},
        {P::WindowsEditor, false, false, false, false, true}, {P::OSXEditor, false, false, false, false, true},
    };
    for (const Row& r : rows) {
        engine::Application::SetPlatform(r.platform);
        SCOPED_TRACE(std::string(engine::Application::PlatformName(r.platform)));
        EXPECT_EQ(ApplicationEntry::IsAndroid(), r.android);
        EXPECT_EQ(ApplicationEntry::IsIPhone(), r.iphone);
        EXPECT_EQ(ApplicationEntry::IsPhone(), r.phone);
        EXPECT_EQ(ApplicationEntry::IsPC(), r.pc);
        EXPECT_EQ(ApplicationEntry::IsEditor(), r.editor);
    }
    // The platform is process-wide, so without this later tests would inherit OSXEditor from the
    // last row.
    engine::Application::SetPlatform(P::LinuxEditor);
}

TEST(EntryPredicates, DebugModeNeedsARecordWithEnableTrue) {
    ApplicationEntry::ResetStatics();
    EXPECT_FALSE(ApplicationEntry::IsDebugMode());
    // A default record leaves enable false, so having a record is not enough.
    ApplicationEntry::DebugMode = Halvane::DebugMode{};
    EXPECT_FALSE(ApplicationEntry::IsDebugMode());
    Halvane::DebugMode on;
    on.enable = true;
    ApplicationEntry::DebugMode = on;
    EXPECT_TRUE(ApplicationEntry::IsDebugMode()) << "regardless of eifMode";
    ApplicationEntry::ResetStatics();
}

}  // namespace
