#pragma once
// Shared setup: one loopback server per test process, a temp folder per test, and a web
// system left with no running request after each test.
#include "support/http_server.h"
#include "web_test_support.h"

#include <gtest/gtest.h>

namespace enginetest {

using LoopbackServer = testsupport::HttpServer;
using testsupport::Pattern;

class WebTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { server_ = new LoopbackServer(); }
    static void TearDownTestSuite() {
        engine::WebSystem::Get().Shutdown();
        delete server_;
        server_ = nullptr;
    }
    void TearDown() override {
        server_->ReleaseStalls();
        if (engine::WebSystem::Get().runningRequestCount() > 0) {
            engine::WebSystem::Get().Shutdown();
            engine::WebSystem::Get().PollFrame();
        }
        engine::AsyncOperation::DiscardCompletions();
    }

    static LoopbackServer& server() { return *server_; }
    const TempDir& temp() const { return temp_; }

private:
    static inline LoopbackServer* server_ = nullptr;
    TempDir temp_;
};

}  // namespace enginetest
