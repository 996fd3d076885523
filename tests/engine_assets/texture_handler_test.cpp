// The texture download handler over real file:// and HTTP requests.
#include "engine/assets/download_handlers.h"
#include "engine/assets/texture.h"
#include "engine/web/web_system.h"
#include "support/http_server.h"
#include "image_files.h"
#include "web_fixture.h"


#include <gtest/gtest.h>

#include <algorithm>

namespace {

using assetstest::Bytes;
using engine::WebRequest;
using Result = engine::WebRequest::Result;

// Gives the tests a request already wired to a texture handler. The temporary directory, the clock
// and SendAndWait are inherited.
class TextureHandlerTest : public assetstest::WebAssetTest {
protected:
    // Returns a request that has not been sent yet and puts its new handler in `handler`,
    // replacing what was there. The caller needs both: the request reports the result, and the
    // handler holds the texture.
    std::shared_ptr<WebRequest> TextureRequest(const std::string& url, std::shared_ptr<engine::DownloadHandlerTexture>& handler) {
        auto request = WebRequest::Get(url);
        handler = std::make_shared<engine::DownloadHandlerTexture>();
        request->SetDownloadHandler(handler);
        return request;
    }
};

TEST_F(TextureHandlerTest, DecodesPngAndJpegFiles) {
    const Bytes pattern = assetstest::PatternRgba(20, 10);
    const auto png = temp_.path() / "pattern.png";
    assetstest::WriteFile(png, assetstest::EncodePng(pattern, 20, 10, pngenc::Layout::Rgba));
    const auto jpeg = assetstest::SamplePack() / "Pictures/atrium.jpg";

    std::shared_ptr<engine::DownloadHandlerTexture> pngHandler, jpegHandler;
    auto pngRequest = TextureRequest(assetstest::FileUrl(png), pngHandler);
    auto jpegRequest = TextureRequest(assetstest::FileUrl(jpeg), jpegHandler);
    // Sent without waiting, so this request may still be running while the JPEG one is waited for.
    // Each handler must end up with its own picture.
    pngRequest->SendWebRequest();
    ASSERT_TRUE(SendAndWait(jpegRequest));
    // Waiting for the JPEG says nothing about the PNG, so it is waited for separately before its
    // result is read.
    ASSERT_TRUE(clock_.StepUntil([&] { return pngRequest->isDone(); }, 1 << 30, 120));

    EXPECT_EQ(pngRequest->result(), Result::Success) << pngRequest->error();
    ASSERT_NE(pngHandler->texture(), nullptr);
    EXPECT_EQ(pngHandler->texture()->width(), 20);
    EXPECT_EQ(pngHandler->texture()->height(), 10);
    // PNG is lossless, so the pixels have to match exactly. For the JPEG just the size is
    // compared.
    EXPECT_TRUE(std::equal(pattern.begin(), pattern.end(), pngHandler->texture()->pixels().begin()));
    EXPECT_EQ(pngHandler->error(), "");

    EXPECT_EQ(jpegRequest->result(), Result::Success) << jpegRequest->error();
    ASSERT_NE(jpegHandler->texture(), nullptr);
    EXPECT_EQ(jpegHandler->texture()->width(), 96);
    EXPECT_EQ(jpegHandler->texture()->height(), 64);
}

// A small local picture is decoded inside SendWebRequest (a warm start's thumbnails cost no
// frame each); one that announces more pixels, even in a tiny file, or a body whose size
// cannot be read, is left to the I/O thread and only done after a frame.
TEST_F(TextureHandlerTest, ASmallLocalPictureIsDecodedWhenSentABigOneOnTheIoThread) {
    // The two sides of the limit: 256 x 256 is 65536 pixels and is still decoded when sent, while
    // one more column, 65792 pixels, is already left to the I/O thread.
    const Bytes edge = assetstest::EncodePng(Bytes(256 * 256, 7), 256, 256, pngenc::Layout::Grey);
    const Bytes over = assetstest::EncodePng(Bytes(257 * 256, 7), 257, 256, pngenc::Layout::Grey);
    const Bytes huge = assetstest::EncodePng(Bytes(2048 * 2048, 0), 2048, 2048, pngenc::Layout::Grey);
    // Guards the premise of the huge case. If the file itself were big, its being put off would
    // not show that the announced pixel count decides.
    ASSERT_LT(huge.size(), 64u * 1024) << "a flat picture: tiny file, many pixels";
    struct Case {
        const char* file;
        Bytes body;
        // Whether isDone() must already hold when SendWebRequest returns, for failures as well as
        // successes.
        bool decodedAtOnce;
        int width, height;  // 0: fails with a data-processing error
    };
    // The two broken files take different ways. The first 40 bytes of edge.png still include its
    // 256 x 256 header, so decoding is tried, and fails, while sending. The HTML page has no size
    // to read, so it goes to the I/O thread and fails there.
    const Case cases[] = {
        {"edge.png", edge, true, 256, 256},
        {"over.png", over, false, 257, 256},
        {"huge.png", huge, false, 2048, 2048},
        {"atrium.jpg", assetstest::ReadFile(assetstest::SamplePack() / "Pictures/atrium.jpg"), true, 96, 64},
        {"cut.png", Bytes(edge.begin(), edge.begin() + 40), true, 0, 0},  // the size is in its header
        {"page.png", assetstest::AsBytes("<html>oops</html>"), false, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        assetstest::WriteFile(temp_.path() / c.file, c.body);
        std::shared_ptr<engine::DownloadHandlerTexture> handler;
        auto request = TextureRequest(assetstest::FileUrl(temp_.path() / c.file), handler);
        // Without this, the work done for earlier cases could count against this one and put off a
        // picture that is small enough.
        engine::WebSystem::Get().PollFrame();  // a fresh frame budget
        request->SendWebRequest();
        // Checked before the clock steps, so this tells work done inside SendWebRequest from work
        // finished in a later frame.
        EXPECT_EQ(request->isDone(), c.decodedAtOnce);
        if (!c.decodedAtOnce) EXPECT_EQ(handler->texture(), nullptr) << "nothing before done";
        // For a picture decoded at once the condition is already true here. The others need frames
        // to pass before their result is delivered.
        ASSERT_TRUE(clock_.StepUntil([&] { return request->isDone(); }, 1 << 30, 120));
        if (c.width == 0) {
            EXPECT_EQ(request->result(), Result::DataProcessingError);
            EXPECT_EQ(handler->texture(), nullptr);
            continue;
        }
        EXPECT_EQ(request->result(), Result::Success) << request->error();
        ASSERT_NE(handler->texture(), nullptr);
        EXPECT_EQ(handler->texture()->width(), c.width);
        EXPECT_EQ(handler->texture()->height(), c.height);
    }
}

TEST_F(TextureHandlerTest, ReadImageSizeReadsOnlyTheHeader) {
    const Bytes png = assetstest::EncodePng(assetstest::PatternRgba(20, 10), 20, 10, pngenc::Layout::Rgba);
    const Bytes jpeg = assetstest::ReadFile(assetstest::SamplePack() / "Pictures/atrium.jpg");
    // 24 bytes are just enough for a PNG: 8 of signature, 4 of chunk length, 4 of chunk type, then
    // 4 each for width and height.
    auto size = engine::ReadImageSize(Bytes(png.begin(), png.begin() + 24));
    ASSERT_TRUE(size);
    EXPECT_EQ(size->width, 20);
    EXPECT_EQ(size->height, 10);
    size = engine::ReadImageSize(jpeg);
    ASSERT_TRUE(size);
    EXPECT_EQ(size->width, 96);
    EXPECT_EQ(size->height, 64);
    // One byte less cuts into the height, so no size may be reported.
    EXPECT_FALSE(engine::ReadImageSize(Bytes(png.begin(), png.begin() + 23)));
    // Four bytes hold a JPEG's start marker and the marker after it, but not the frame header that
    // carries the size.
    EXPECT_FALSE(engine::ReadImageSize(Bytes(jpeg.begin(), jpeg.begin() + 4)));
    EXPECT_FALSE(engine::ReadImageSize(assetstest::AsBytes("<html>")));
    Bytes zero = png;
    // Bytes 16 to 19 are the width field, after the signature, chunk length and chunk type. A zero
    // dimension counts as unreadable, not as an empty picture.
    std::fill(zero.begin() + 16, zero.begin() + 20, 0);  // width 0
    EXPECT_FALSE(engine::ReadImageSize(zero));
}

// The transfer itself succeeds for each of these files; it is the decoding that fails. That is why
// the result is a data-processing error and not a connection error.
TEST_F(TextureHandlerTest, BodiesThatAreNotImagesEndAsDataProcessingErrors) {
    const Bytes png = assetstest::EncodePng(assetstest::PatternRgba(16, 16), 16, 16, pngenc::Layout::Rgba);
    struct Case {
        const char* file;
        Bytes body;
        std::string error;  // exact, or a prefix when it ends with ": "
    };
    // The first two are refused by their opening bytes, with a fixed text. The cut file starts as
    // a PNG should, so the message goes on with the decoder's reason, and the table gives just its
    // beginning.
    const Case cases[] = {
        {"page.png", assetstest::AsBytes("<html>oops</html>"), "not a PNG or JPEG image"},
        {"empty.png", {}, "not a PNG or JPEG image"},
        {"cut.png", Bytes(png.begin(), png.begin() + 40), "invalid PNG image: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        assetstest::WriteFile(temp_.path() / c.file, c.body);
        std::shared_ptr<engine::DownloadHandlerTexture> handler;
        auto request = TextureRequest(assetstest::FileUrl(temp_.path() / c.file), handler);
        ASSERT_TRUE(SendAndWait(request));
        EXPECT_EQ(request->result(), Result::DataProcessingError);
        EXPECT_EQ(handler->texture(), nullptr);
        if (c.error.ends_with(": ")) {
            EXPECT_EQ(request->error().rfind(c.error, 0), 0u) << request->error();
            // The prefix alone is not enough: a reason has to follow it.
            EXPECT_GT(request->error().size(), c.error.size());
        } else {
            EXPECT_EQ(request->error(), c.error);
        }
        // A decoding failure is reported the same way by handler and request. Transport and status
        // failures, tested below, leave the handler's error empty.
        EXPECT_EQ(handler->error(), request->error());
    }
}

TEST_F(TextureHandlerTest, MissingFileIsAConnectionErrorWithoutTexture) {
    std::shared_ptr<engine::DownloadHandlerTexture> handler;
    auto request = TextureRequest(assetstest::FileUrl(temp_.path() / "absent.png"), handler);
    ASSERT_TRUE(SendAndWait(request));
    EXPECT_EQ(request->result(), Result::ConnectionError);
    EXPECT_FALSE(request->error().empty());
    EXPECT_EQ(handler->texture(), nullptr);
    // There was no body to decode, so the handler has nothing to report. The cause is found on the
    // request alone.
    EXPECT_EQ(handler->error(), "");
}

// An error status is the reported cause, whatever the body holds; the body is not decoded.
TEST_F(TextureHandlerTest, ErrorStatusBodiesAreNotDecoded) {
    testsupport::HttpServer server;
    const Bytes png = assetstest::EncodePng(assetstest::PatternRgba(4, 4), 4, 4, pngenc::Layout::Rgba);
    server.Serve("/ok.png", 200, png, "image/png");
    // The same valid PNG as at /ok.png. Only the status differs, so a missing texture here is due
    // to the status and not to the body.
    server.Serve("/gone.png", 404, png, "image/png");
    server.Serve("/page.png", 404, assetstest::AsBytes("<html>not here</html>"), "text/html");
    server.Serve("/broken.png", 500, assetstest::AsBytes("boom"), "text/plain");

    struct Case {
        const char* path;
        Result result;
        std::string error;
        bool texture;
    };
    // The expected error is the status line. It stays the same for the picture and the HTML page,
    // which shows that the body has no part in it.
    const Case cases[] = {
        {"/ok.png", Result::Success, "", true},
        {"/gone.png", Result::ProtocolError, "HTTP/1.1 404 Not Found", false},
        {"/page.png", Result::ProtocolError, "HTTP/1.1 404 Not Found", false},
        {"/broken.png", Result::ProtocolError, "HTTP/1.1 500 Internal Server Error", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        std::shared_ptr<engine::DownloadHandlerTexture> handler;
        auto request = TextureRequest(server.Url(c.path), handler);
        ASSERT_TRUE(SendAndWait(request));
        EXPECT_EQ(request->result(), c.result);
        EXPECT_EQ(request->error(), c.error);
        EXPECT_EQ(handler->texture() != nullptr, c.texture);
        // Empty even for the HTML and plain text bodies. Had they been given to the decoder, it
        // would have left its own error here.
        EXPECT_EQ(handler->error(), "");
    }
}

}  // namespace
