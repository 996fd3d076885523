/*
 * Requests local files through the web request component and checks the outcome by the events it
 * raises. The fixture puts the event and request components on one object and sorts results into
 * two lists: uri with body for successes, uri with error text for failures. Results arrive in
 * later frames, so each test steps the clock until one shows up or a limit is reached.
 */
#include "appfw/event.h"
#include "appfw/web_request.h"

#include "support/engine_fixture.h"
#include "support/temp_dir.h"

#include <filesystem>
#include <fstream>
#include <vector>

namespace {

class WebRequests : public testsupport::EngineTest {
protected:
    WebRequests() {
        auto* fw = engine::GameObject::Create("fw");
        events_ = fw->AddComponent<appfw::EventComponent>();
        web_ = fw->AddComponent<appfw::WebRequestComponent>();
        events_->Subscribe(appfw::WebRequestSuccessEventArgs::EventId, this, [this](const appfw::GameEventArgs& e) {
            auto& s = static_cast<const appfw::WebRequestSuccessEventArgs&>(e);
            // The bytes are copied into a string, so the record does not depend on the event
            // object staying alive.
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
    // Waiting for either list lets a failure end the wait early; the size check below then reports
    // it.
    ASSERT_TRUE(clock_.StepUntilPaced([&] { return !successes_.empty() || !failures_.empty(); }, 120));
    ASSERT_EQ(successes_.size(), 1u);
    EXPECT_EQ(successes_[0].first, path);
    EXPECT_EQ(successes_[0].second, R"({"enable":true})");
    EXPECT_EQ(web_->pendingCount(), 0u);
}

TEST_F(WebRequests, APathWithASpaceHashQuestionMarkPercentOrChineseNameReadsThatFile) {
    // A streaming-assets folder may sit anywhere; the debug file under it must still load.
    const std::filesystem::path folder = dir_ / "Streaming Assets #2 ?v=1 100% 资源";
    std::filesystem::create_directories(folder);
    const std::vector<std::string> paths = {folder / "debugMode.json", folder / "调试 #?%41.json"};
    // Each file holds its own path, so a body read from the wrong file is noticed. The temporary
    // stream closes at the end of the statement, before any request is made.
    for (const auto& p : paths) std::ofstream(p) << p;
    // In percent encoding %41 means A, so a loader that decoded the path would open this file
    // instead of the requested one.
    std::ofstream(folder / "调试 #?A.json") << "decoded name: the wrong file";
    for (const auto& p : paths) web_->AddWebRequest(p);
    ASSERT_TRUE(clock_.StepUntilPaced([&] { return successes_.size() + failures_.size() == paths.size(); }, 10));
    // The streamed text is evaluated only when the assertion fails, so failures_[0] is not read
    // from an empty list.
    ASSERT_TRUE(failures_.empty()) << failures_[0].first << ": " << failures_[0].second;
    // Comparing by index also requires the results to arrive in the order of the requests.
    for (size_t i = 0; i < paths.size(); ++i) {
        EXPECT_EQ(successes_[i].first, paths[i]);
        EXPECT_EQ(successes_[i].second, paths[i]);
    }
}

TEST_F(WebRequests, AMissingFileIsAFailureEventWithTheTransportText) {
    const std::string path = dir_ / "absent.json";
    web_->AddWebRequest(path);
    ASSERT_TRUE(clock_.StepUntilPaced([&] { return !failures_.empty(); }, 120));
    EXPECT_EQ(failures_[0].first, path);
    EXPECT_FALSE(failures_[0].second.empty());
    EXPECT_TRUE(successes_.empty());
}

}  // namespace
