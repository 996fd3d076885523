// The asset-bundle download handler over real file:// and HTTP requests.
#include "engine/assets/asset_bundle.h"
#include "engine/assets/download_handlers.h"
#include "support/http_server.h"
#include "image_files.h"
#include "web_fixture.h"

#include <gtest/gtest.h>

namespace {

using assetstest::Bytes;
using engine::WebRequest;
using Result = engine::WebRequest::Result;

// Adds a request builder to the shared web fixture, which supplies the clock, the temporary
// directory and SendAndWait used below.
class BundleHandlerTest : public assetstest::WebAssetTest {
protected:
    // Hands the handler back through the reference as well, because the bundle and its own error
    // are read from the handler and not from the request. The handler is attached before the
    // caller sends the request.
    std::shared_ptr<WebRequest> BundleRequest(const std::string& url, std::shared_ptr<engine::DownloadHandlerAssetBundle>& handler) {
        auto request = WebRequest::Get(url);
        handler = std::make_shared<engine::DownloadHandlerAssetBundle>();
        request->SetDownloadHandler(handler);
        return request;
    }
    const std::filesystem::path markers_ = assetstest::SamplePack() / "Bundles/markers.glb";
};

TEST_F(BundleHandlerTest, ParsesASampleBundleFromAFile) {
    std::shared_ptr<engine::DownloadHandlerAssetBundle> handler;
    auto request = BundleRequest(assetstest::FileUrl(markers_), handler);
    request->SendWebRequest();
    EXPECT_EQ(handler->assetBundle(), nullptr);  // nothing before done
    ASSERT_TRUE(clock_.StepUntil([&] { return request->isDone(); }, 1 << 30, 120));
    EXPECT_EQ(request->result(), Result::Success) << request->error();
    // The handler has to give out the bundle only once the request is done; before that, the check
    // above expects null.
    auto bundle = handler->assetBundle();
    ASSERT_NE(bundle, nullptr);
    EXPECT_EQ(bundle->GetAllAssetNames(), (std::vector<std::string>{"Arrow", "Cube"}));
    EXPECT_EQ(bundle->LoadAsset("Arrow")->root()->children[0].name, "ArrowHead");
}

TEST_F(BundleHandlerTest, BodiesThatAreNotBundlesEndAsDataProcessingErrors) {
    const Bytes glb = assetstest::ReadFile(markers_);
    struct Case {
        const char* file;
        Bytes body;
        std::string error;
    };
    // All three files can be read, so the failure comes from parsing and not from the transfer.
    // The last case keeps the first 1000 bytes of a valid bundle, so its header announces more
    // data than follows.
    const Case cases[] = {
        {"page.glb", assetstest::AsBytes("<html>this is a web page, not a bundle</html>"), "not a valid glb: Invalid magic."},
        {"empty.glb", {}, "not a valid glb: Too short data size for glTF Binary."},
        {"cut.glb", Bytes(glb.begin(), glb.begin() + 1000), "not a valid glb: Invalid glTF binary."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        assetstest::WriteFile(temp_.path() / c.file, c.body);
        std::shared_ptr<engine::DownloadHandlerAssetBundle> handler;
        auto request = BundleRequest(assetstest::FileUrl(temp_.path() / c.file), handler);
        ASSERT_TRUE(SendAndWait(request));
        // The parse error must turn the finished transfer into a failed request, and the request
        // and the handler must report the same text.
        EXPECT_EQ(request->result(), Result::DataProcessingError);
        EXPECT_EQ(request->error(), c.error);
        EXPECT_EQ(handler->error(), c.error);
        EXPECT_EQ(handler->assetBundle(), nullptr);
    }
}

TEST_F(BundleHandlerTest, ErrorStatusBodiesAreNotParsed) {
    testsupport::HttpServer server;
    const Bytes glb = assetstest::ReadFile(markers_);
    server.Serve("/markers.glb", 200, glb, "model/gltf-binary");
    // The body is a valid bundle, so only the status can explain why no bundle comes out.
    server.Serve("/moved.glb", 404, glb, "model/gltf-binary");
    // This body would fail to parse. Getting the status line as the error, and not a glb message,
    // shows that the parser was not asked.
    server.Serve("/page.glb", 403, assetstest::AsBytes("forbidden"), "text/plain");
    struct Case {
        const char* path;
        Result result;
        std::string error;
        bool bundle;
    };
    // The same bytes are served with 200 and with 404; the first case proves that they load when
    // the status allows it.
    const Case cases[] = {
        {"/markers.glb", Result::Success, "", true},
        {"/moved.glb", Result::ProtocolError, "HTTP/1.1 404 Not Found", false},
        {"/page.glb", Result::ProtocolError, "HTTP/1.1 403 Forbidden", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        std::shared_ptr<engine::DownloadHandlerAssetBundle> handler;
        auto request = BundleRequest(server.Url(c.path), handler);
        ASSERT_TRUE(SendAndWait(request));
        EXPECT_EQ(request->result(), c.result);
        EXPECT_EQ(request->error(), c.error);
        // A bundle must exist exactly in the successful case: error responses leave the handler
        // with null.
        EXPECT_EQ(handler->assetBundle() != nullptr, c.bundle);
    }
}

}  // namespace
