// Path classification, the persistent-data folders, and whole-file text helpers.
#include "framework/loader/app_path.h"
#include "framework/loader/io.h"
#include "loader_fixture.h"

#include <gtest/gtest.h>

namespace {

using KestFramework::Loader::AppPath;
using KestFramework::Loader::IO;
using Type = AppPath::PathType;

// The fixture adds nothing of its own: data_, log_ and Persistent() come from the base, and the
// expected strings below are built from those folders.
class Paths : public loadertest::LoaderTest {};

// The resolved form depends on the type: stream and data gain their folder, resources, project and
// id lose the prefix, and Net and Other come back unchanged.
TEST_F(Paths, EnPathClassifiesEveryPrefix) {
    const std::string streaming = data_ / "streaming";
    const std::string persistent = data_ / "persistent";
    struct Case {
        std::string path;
        Type type;
        std::string resolved;
    };
    const Case cases[] = {
        {"stream://Configs/a.json", Type::StreamingAsset, streaming + "/Configs/a.json"},
        {"stream://Configs/a.json://tail", Type::StreamingAsset, streaming + "/Configs/a.json"},
        {"resources://Prefabs/Box", Type::Resources, "Prefabs/Box"},
        {"project://Assets/Box.prefab", Type::Project, "Assets/Box.prefab"},
        {"data://Contents/x.png", Type::PersestentData, persistent + "/Contents/x.png"},
        {"http://example.test/a.png", Type::Net, "http://example.test/a.png"},
        {"https://example.test/a.png?x=1", Type::Net, "https://example.test/a.png?x=1"},
        {"id://18f8e2a0-6c7b-44c4-ace7-13dccb672d7c", Type::ID, "18f8e2a0-6c7b-44c4-ace7-13dccb672d7c"},
        {"Data://Contents/x.png", Type::Other, "Data://Contents/x.png"},
        {"HTTPS://example.test/a.png", Type::Other, "HTTPS://example.test/a.png"},
        {"ftp://example.test/a.png", Type::Other, "ftp://example.test/a.png"},
        {"file:///tmp/a.png", Type::Other, "file:///tmp/a.png"},
        {"/plain/path.png", Type::Other, "/plain/path.png"},
        {"", Type::Other, ""},
        {"stream://", Type::StreamingAsset, streaming + "/"},
        {"://rest", Type::Other, "://rest"},
    };
    for (const Case& c : cases) {
        // Net is a deliberate start value: if EnPath left the type unwritten, each row that isn't
        // Net would fail.
        Type type = Type::Net;
        EXPECT_EQ(AppPath::EnPath(c.path, type), c.resolved) << c.path;
        EXPECT_EQ(type, c.type) << c.path;
    }
}

// Inserting or reordering an enumerator shifts the numbers after it and fails here, so a new type
// has to go after Other or carry its own value.
TEST_F(Paths, PathTypeValuesAreFixed) {
    EXPECT_EQ(static_cast<int>(Type::StreamingAsset), 0);
    EXPECT_EQ(static_cast<int>(Type::Resources), 1);
    EXPECT_EQ(static_cast<int>(Type::Project), 2);
    EXPECT_EQ(static_cast<int>(Type::PersestentData), 3);
    EXPECT_EQ(static_cast<int>(Type::Net), 4);
    EXPECT_EQ(static_cast<int>(Type::ID), 5);
    EXPECT_EQ(static_cast<int>(Type::Other), 6);
}

TEST_F(Paths, PersistentDataPathsCreateTheirFolder) {
    const auto folder = Persistent() / "Contents";
    // The folder must be absent first, or finding it afterwards would not show that the call
    // created it.
    ASSERT_FALSE(std::filesystem::exists(folder));
    EXPECT_EQ(AppPath::GetLoadPersestentDataPath("Contents"), "file://" + folder.string());
    // A space and a '#' have to be escaped in a URL, so this result is decoded back to a path
    // instead of being compared as text.
    const std::string spaced = AppPath::GetLoadPersestentDataPath("My Contents #1");
    EXPECT_EQ(engine::PathFromFileUrl(spaced), (Persistent() / "My Contents #1").string()) << spaced;
    EXPECT_TRUE(std::filesystem::is_directory(Persistent() / "My Contents #1"));
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    EXPECT_EQ(AppPath::GetPersestentDataPath("Deep/er"), (Persistent() / "Deep/er").string());
    EXPECT_TRUE(std::filesystem::is_directory(Persistent() / "Deep/er"));
}

TEST_F(Paths, ReadTextReadsUtf8AndReportsFailuresOnlyByItsResult) {
    const auto file = data_.path() / "t.json";
    // EF BB BF is the UTF-8 byte order mark, which has to be gone from the result; C3 A9 is a
    // valid two-byte character and stays.
    loadertest::WriteFile(file, "\xEF\xBB\xBF{\"k\":\"\xC3\xA9\"}");
    std::optional<std::string> text;
    EXPECT_TRUE(IO::ReadText(file.string(), text));
    EXPECT_EQ(text, std::optional<std::string>("{\"k\":\"\xC3\xA9\"}"));
    EXPECT_TRUE(log_->Contains(engine::LogLevel::Info, "===== readtext file exist: " + file.string()));
    // FF can't occur in UTF-8 and the final C3 lacks its second byte, so each becomes EF BF BD.
    // The literals are split because a hex escape would swallow a following 'a' or 'b' as another
    // digit.
    loadertest::WriteFile(file, "\xEF\xBB\xBF" "a\xFF" "b\xC3");
    EXPECT_TRUE(IO::ReadText(file.string(), text));
    EXPECT_EQ(text, std::optional<std::string>("a\xEF\xBF\xBD" "b\xEF\xBF\xBD")) << "ill-formed bytes read as U+FFFD";

    // A missing file and a folder fail alike. The old text must be cleared to nullopt, and the
    // "file exist" line is logged even then, so that line is no proof that the file exists.
    for (const std::string& bad : {data_ / "missing.json", data_.str()}) {
        text = "left over";
        EXPECT_FALSE(IO::ReadText(bad, text)) << bad;
        EXPECT_EQ(text, std::nullopt);
        EXPECT_TRUE(log_->Contains(engine::LogLevel::Info, "===== readtext file exist: " + bad));
    }
}

TEST_F(Paths, WriteTextMakesTheFolderAndReplacesTheFile) {
    const auto file = data_.path() / "Configs/AssetPathNote.json";
    // The first write has to create Configs; the second must replace the content, since appending
    // would give "onetwo".
    IO::WriteText(file.string(), "one");
    IO::WriteText(file.string(), "two");
    EXPECT_EQ(loadertest::ReadFile(file), "two");
    IO::WriteText("file://" + (data_ / "Other/n.json"), "three");
    EXPECT_EQ(loadertest::ReadFile(data_.path() / "Other/n.json"), "three") << "a file:// prefix names the same file";
    EXPECT_FALSE(std::filesystem::exists("file:")) << "nothing written relative to the working folder";
    // A file:// URL is the path it encodes: a '#', a space, a '%' or Chinese in a name survive.
    const auto awkward = data_.path() / "Other #2/资源 100%/n 1.json";
    IO::WriteText(engine::FileUrlFromPath(awkward), "four");
    EXPECT_EQ(loadertest::ReadFile(awkward), "four");

    // A regular file stands where the parent folder would go, so the folder can't be made and the
    // failure has to reach the caller as an exception.
    loadertest::WriteFile(data_.path() / "blocker", "x");
    EXPECT_THROW(IO::WriteText((data_.path() / "blocker/n.json").string(), "x"), std::runtime_error);
}

TEST_F(Paths, DeleteRemovesAnExistingFileAndIgnoresAMissingOne) {
    const auto file = data_.path() / "d.txt";
    loadertest::WriteFile(file, "x");
    IO::Delete(file.string());
    EXPECT_FALSE(std::filesystem::exists(file));
    // The file is already gone, so a second delete has to be a quiet no-op.
    EXPECT_NO_THROW(IO::Delete(file.string()));
}

}  // namespace
