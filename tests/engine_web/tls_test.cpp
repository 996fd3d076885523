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
    // The failure is told by libcurl's code, which callers classify by.
    EXPECT_TRUE(request->tlsFailed()) << request->transportCode();
    EXPECT_FALSE(request->timedOut());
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

TEST_F(TlsTest, RequestsToOneHostShareKeptAliveConnections) {
    engine::WebSystem::Get().SetExtraCaFile(cloud_->CaFile().string());
    WriteFile(content_->path() / "small.txt", "s");
    const std::string small = cloud_->AddFile("/tls/small.txt", content_->path() / "small.txt");
    const auto before = engine::WebSystem::Get().connectionsOpened();
    constexpr int kRequests = 30;
    for (int i = 0; i < kRequests; ++i) {
        auto request = Fetch(small);
        ASSERT_EQ(request->result(), Result::Success) << request->error();
    }
    // One after the other, so one connection serves them all unless the cloud drops it
    // after an idle second; a handshake per request would make this 30.
    EXPECT_LE(engine::WebSystem::Get().connectionsOpened() - before, 3u);
}

// A connection or TLS session made under one trust setting would otherwise answer a request
// sent after the setting changed, without the new setting ever being checked.
TEST_F(TlsTest, DroppingTheExtraCaFileAlsoDropsItsConnectionsAndSessions) {
    engine::WebSystem::Get().SetExtraCaFile(cloud_->CaFile().string());
    auto trusted = Fetch(url_);
    ASSERT_EQ(trusted->result(), Result::Success) << trusted->error();
    engine::WebSystem::Get().SetExtraCaFile("");
    auto refused = Fetch(url_);
    EXPECT_EQ(refused->result(), Result::ConnectionError);
    EXPECT_NE(refused->error().find("SSL certificate problem"), std::string::npos) << refused->error();

    // A file without a certificate in it is refused when set and changes nothing.
    WriteFile(content_->path() / "not-a-ca.pem", "-----BEGIN CERTIFICATE-----\nnot base64\n");
    engine::ScopedCapture cap;
    engine::WebSystem::Get().SetExtraCaFile((content_->path() / "not-a-ca.pem").string());
    EXPECT_TRUE(cap->Contains(engine::LogLevel::Error, "holds no PEM certificate"));
    EXPECT_EQ(Fetch(url_)->result(), Result::ConnectionError);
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
