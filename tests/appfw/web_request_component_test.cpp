#include "appfw/event.h"
#include "appfw/web_request.h"

#include "support/engine_fixture.h"
#include "support/temp_dir.h"

#include <fstream>

namespace {

class WebRequests : public testsupport::EngineTest {
protected:
    WebRequests() {
        auto* fw = engine::GameObject::Create("fw");
        events_ = fw->AddComponent<appfw::EventComponent>();
        web_ = fw->AddComponent<appfw::WebRequestComponent>();
        events_->Subscribe(appfw::WebRequestSuccessEventArgs::EventId, this, [this](const appfw::GameEventArgs& e) {
            auto& s = static_cast<const appfw::WebRequestSuccessEventArgs&>(e);
            successes_.emplace_back(s.webRequestUri, std::string(s.bytes.begin(), s.bytes.end()));
        });
        events_->Subscribe(appfw::WebRequestFailureEventArgs::EventId, this, [this](const appfw::GameEventArgs& e) {
            auto& f = static_cast<const appfw::WebRequestFailureEventArgs&>(e);
            failures_.emplace_back(f.webRequestUri, f.errorMessage);
        });
    }
    testsupport::TempDir dir_;
    appfw::EventComponent* events_;
    appfw::WebRequestComponent* web_;
    std::vector<std::pair<std::string, std::string>> successes_, failures_;
};

TEST_F(WebRequests, APlainPathIsReadAsAFileAndReportedUnderTheGivenUri) {
    const std::string path = dir_ / "debugMode.json";
    std::ofstream(path) << R"({"enable":true})";
    const int serial = web_->AddWebRequest(path);
    EXPECT_EQ(serial, 1);
    ASSERT_TRUE(clock_.StepUntilPaced([&] { return !successes_.empty() || !failures_.empty(); }, 10));
    ASSERT_EQ(successes_.size(), 1u);
    EXPECT_EQ(successes_[0].first, path);
    EXPECT_EQ(successes_[0].second, R"({"enable":true})");
    EXPECT_EQ(web_->pendingCount(), 0u);
}

TEST_F(WebRequests, AMissingFileIsAFailureEventWithTheTransportText) {
    const std::string path = dir_ / "absent.json";
    web_->AddWebRequest(path);
    ASSERT_TRUE(clock_.StepUntilPaced([&] { return !failures_.empty(); }, 10));
    EXPECT_EQ(failures_[0].first, path);
    EXPECT_FALSE(failures_[0].second.empty());
    EXPECT_TRUE(successes_.empty());
}

}  // namespace
