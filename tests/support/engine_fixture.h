#pragma once
// An engine with an empty start scene and a manual clock, for component tests.
#include "engine/engine.h"

#include <gtest/gtest.h>

namespace testsupport {

class EngineTest : public ::testing::Test {
protected:
    EngineTest() {
        engine::SceneManager::SetLoadFrames(3);
        engine::SceneManager::Register("Test/Start", [](engine::Scene&) {});
        engine::SceneManager::LoadStartScene("Test/Start");
    }
    engine::Engine engine_;
    engine::ManualClock clock_{engine_};
};

}  // namespace testsupport
