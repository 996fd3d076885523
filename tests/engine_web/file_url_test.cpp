// file:// URLs made from paths, read back through real web requests.
#include "engine/web/download_handler_buffer.h"
#include "engine/web/file_url.h"
#include "web_test_support.h"

#include <gtest/gtest.h>

namespace {

using enginetest::TempDir;

std::string Read(const std::string& url) {
    auto request = engine::WebRequest::Get(url);
    request->SendWebRequest();
    EXPECT_TRUE(enginetest::FramesUntilDone(*request)) << url;
    EXPECT_EQ(request->result(), engine::WebRequest::Result::Success) << url << ": " << request->error();
    std::string text;
    if (auto b = request->downloadHandlerAs<engine::DownloadHandlerBuffer>()) text = b->text();
    request->Dispose();
    return text;
}

// Names that a path glued behind "file://" loses: the URL parser cuts at '#' and '?', the
// file reader decodes '%', and a raw space is no URL at all. "my pic.png" sits beside
// "my%20pic.png" so that a decoded literal name reads the wrong file and shows.
TEST(FileUrlTest, EveryAwkwardNameIsReadBackThroughAWebRequest) {
    TempDir temp;
    const std::filesystem::path folder = temp.path() / "Streaming Assets #1 ?x %41 资源";
    std::filesystem::create_directories(folder);
    const char* names[] = {"a b.json", "c#d.json", "e?f.json", "100%.json", "my%20pic.png",
                           "my pic.png", "中文图片.png", "%zz.json", "plain.json"};
    for (const char* name : names) enginetest::WriteFile(folder / name, std::string("bytes of ") + name);
    for (const char* name : names) {
        SCOPED_TRACE(name);
        const std::filesystem::path path = folder / name;
        const std::string url = engine::FileUrlFromPath(path);
        EXPECT_TRUE(url.starts_with("file:///")) << url;
        EXPECT_EQ(url.find_first_of(" #?"), std::string::npos) << url;
        EXPECT_EQ(Read(url), std::string("bytes of ") + name);
        EXPECT_EQ(engine::PathFromFileUrl(url), path.string());
    }
}

TEST(FileUrlTest, ARelativePathIsMadeAbsoluteAndNormalised) {
    TempDir temp;
    enginetest::WriteFile(temp.path() / "note #2.txt", "relative");
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(temp.path());
    const std::string url = engine::FileUrlFromPath("./sub/../note #2.txt");
    std::filesystem::current_path(before);
    EXPECT_EQ(engine::PathFromFileUrl(url), (temp.path() / "note #2.txt").string());
    EXPECT_EQ(Read(url), "relative");
}

TEST(FileUrlTest, PathFromFileUrlTakesOnlyLocalFileUrls) {
    struct Case {
        const char* url;
        std::optional<std::string> path;
    };
    const Case cases[] = {
        {"file:///tmp/a%20b/c%23d.txt", "/tmp/a b/c#d.txt"},
        {"FILE:///tmp/x", "/tmp/x"},
        {"file://localhost/tmp/x", "/tmp/x"},
        {"file:///tmp/x?query#fragment", "/tmp/x"},
        {"file:///tmp/%E4%B8%AD", "/tmp/中"},
        {"file://elsewhere/tmp/x", std::nullopt},
        {"file:///tmp/a%00b", std::nullopt},
        {"https://example.org/x", std::nullopt},
        {"/tmp/x", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(engine::PathFromFileUrl(c.url), c.path) << c.url;
}

}  // namespace
