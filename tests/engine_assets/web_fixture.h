#pragma once
// An engine whose frames drive real web requests (the frame loop polls the web system),
// and a temp folder per test.
#include "engine/async_operation.h"
#include "engine/web/web_request.h"
#include "engine/web/web_system.h"
#include "support/engine_fixture.h"
#include "support/temp_dir.h"

#include <memory>

namespace assetstest {

class WebAssetTest : public testsupport::EngineTest {
protected:
    void TearDown() override {
        if (engine::WebSystem::Get().runningRequestCount() > 0) {
            engine::WebSystem::Get().Shutdown();
            engine::WebSystem::Get().PollFrame();
        }
        engine::AsyncOperation::DiscardCompletions();
    }

    // Sends `request` and runs frames until it is seen done (real I/O: a wall-time cap as a safety net).
    bool SendAndWait(const std::shared_ptr<engine::WebRequest>& request) {
        request->SendWebRequest();
        return clock_.StepUntil([&] { return request->isDone(); }, 1 << 30, 120);
    }

    testsupport::TempDir temp_;
};

}  // namespace assetstest
