// HTTPS against the reference cloud, whose certificate comes from a development CA made
// at its start: trusted only through the extra CA file, never by default.
#include "engine/log.h"
#include "engine/web/download_handler_buffer.h"
#include "engine/web/web_request.h"
#include "engine/web/web_system.h"
#include "refcloud/ref_cloud.h"
#include "support/http_server.h"
#include "web_test_support.h"

#include <gtest/gtest.h>

namespace enginetest {
namespace {

using engine::WebRequest;
using testsupport::Pattern;
using Result = engine::WebRequest::Result;

class TlsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        refcloud::Options options;
        options.packDir = HALVANE_SOURCE_DIR "/assets/SamplePlaces";
        cloud_ = new refcloud::RefCloud(options);
        content_ = new TempDir();
        WriteFile(content_->path() / "body.bin", Pattern(1'500'000));
        url_ = cloud_->AddFile("/tls/body.bin", content_->path() / "body.bin");
    }
    static void TearDownTestSuite() {
        engine::WebSystem::Get().Shutdown();
        engine::WebSystem::Get().SetExtraCaFile("");
        delete cloud_;
        delete content_;
    }
    void TearDown() override {
        engine::WebSystem::Get().SetExtraCaFile("");
        engine::AsyncOperation::DiscardCompletions();
    }

    static std::shared_ptr<WebRequest> Fetch(const std::string& url) {
        auto request = WebRequest::Get(url);
        request->SendWebRequest();
        EXPECT_TRUE(FramesUntilDone(*request));
        return request;
    }

    static inline refcloud::RefCloud* cloud_ = nullptr;
    static inline TempDir* content_ = nullptr;
    static inline std::string url_;
};

TEST_F(TlsTest, TheExtraCaFileMakesTheDevelopmentCloudTrusted) {
    engine::WebSystem::Get().SetExtraCaFile(cloud_->CaFile().string());
    auto request = Fetch(url_);
    EXPECT_EQ(request->result(), Result::Success) << request->error();
    EXPECT_EQ(request->responseCode(), 200);
    EXPECT_TRUE(request->downloadHandlerAs<engine::DownloadHandlerBuffer>()->text() == Pattern(1'500'000));

    // The certificate names localhost too; the host name is verified against it.
    std::string viaName = url_;
    viaName.replace(viaName.find("127.0.0.1"), 9, "localhost");
    auto named = Fetch(viaName);
    EXPECT_EQ(named->result(), Result::Success) << named->error();
}

TEST_F(TlsTest, WithoutTheExtraCaFileTheCertificateIsRefused) {
    auto request = Fetch(url_);
    EXPECT_EQ(request->result(), Result::ConnectionError);
    EXPECT_NE(request->error().find("SSL certificate problem"), std::string::npos) << request->error();
    EXPECT_EQ(request->downloadHandlerAs<engine::DownloadHandlerBuffer>()->text(), "");
}

TEST_F(TlsTest, AnUnreadableCaFileIsLoggedAndTrustsNothingExtra) {
    engine::ScopedCapture cap;
    engine::WebSystem::Get().SetExtraCaFile((content_->path() / "no-such-ca.pem").string());
    EXPECT_TRUE(cap->Contains(engine::LogLevel::Error, "WebSystem.SetExtraCaFile cannot read"));
    auto request = Fetch(url_);
    EXPECT_EQ(request->result(), Result::ConnectionError);
    EXPECT_NE(request->error().find("SSL certificate problem"), std::string::npos) << request->error();
}

TEST_F(TlsTest, AnErrorStatusOverHttpsKeepsItsBody) {
    engine::WebSystem::Get().SetExtraCaFile(cloud_->CaFile().string());
    auto request = Fetch(cloud_->BaseUrl() + "/tls/absent.bin");
    EXPECT_EQ(request->result(), Result::ProtocolError);
    EXPECT_EQ(request->responseCode(), 404);
    EXPECT_EQ(request->error(), "HTTP/1.1 404 Not Found");
    EXPECT_EQ(request->downloadHandlerAs<engine::DownloadHandlerBuffer>()->data().size(), request->downloadedBytes());
}

}  // namespace
}  // namespace enginetest
