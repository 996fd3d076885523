#include "shell/procedures.h"

#include "support/engine_fixture.h"

namespace {

using namespace Halvane;

// The launcher decides by the owner's "MainUIState": absent or 0 goes to the menu, 1 (set
// when coming back from the AR scene) straight to the map list.
TEST(MainSceneLuncher, GoesToTheMenuFirstAndToTheMapListOnceMainUIStateIsMap) {
    struct Case {
        std::optional<int32_t> mainUIState;
        const char* expected;
    };
    for (const Case& c : {Case{std::nullopt, "ProcedureMainSceneMenu"}, Case{0, "ProcedureMainSceneMenu"},
                          Case{1, "ProcedureMainSceneMaps"}}) {
        engine::Engine eng;
        engine::ManualClock clock(eng);
        engine::SceneManager::Register("Test/Start", [](engine::Scene&) {});
        engine::SceneManager::LoadStartScene("Test/Start");
        auto* component = engine::GameObject::Create("fw")->AddComponent<appfw::ProcedureComponent>();
        RegisterProcedures(*component);
        clock.Step();  // enters the start procedure
        auto& owner = component->owner();
        if (c.mainUIState) owner.SetData<int32_t>("MainUIState", *c.mainUIState);
        owner.ChangeState<ProcedureMainSceneLuncher>();
        clock.Step();
        ASSERT_NE(component->CurrentProcedure(), nullptr);
        EXPECT_EQ(component->CurrentProcedure()->Name(), c.expected);
    }
}

}  // namespace
