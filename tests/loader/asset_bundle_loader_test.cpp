// Asset bundles through the assets loader manager.
#include "engine/assets/asset_bundle.h"
#include "engine/assets/prefab.h"
#include "framework/loader/assets_loader_manager.h"
#include "loader_fixture.h"

#include <gtest/gtest.h>

namespace {

using KestFramework::Loader::AssetBundleFile;
using KestFramework::Loader::AssetsLoaderManager;
using KestFramework::Loader::AssetType;

// Reads the sample as raw bytes, so that one content can be served both from disk and from the
// cloud. The tests below rely on it holding exactly Arrow and Cube.
std::string SampleBundle() {
    return loadertest::ReadFile(std::filesystem::path(HALVANE_SOURCE_DIR) / "assets/SamplePlaces/Bundles/markers.glb");
}

class Bundles : public loadertest::LoaderTest {
protected:
    // The manager is a component on a new game object; the fixture keeps a plain pointer to it and
    // does not delete it.
    Bundles() { manager_ = engine::GameObject::Create("assets")->AddComponent<AssetsLoaderManager>(); }
    // Steps frames until nothing is loading. Callers assert the result, because the callbacks may
    // not have run if the wait gave up.
    bool Idle() { return StepUntil([&] { return !manager_->IsLoading(); }); }
    AssetsLoaderManager* manager_ = nullptr;
};

TEST_F(Bundles, ABundleLoadsFromAFileUrlAndFromTheCloud) {
    // Both sources carry the same bytes under different URLs. The table of loaded files is keyed
    // by URL, so the second round is a real load and not an answer from the first.
    for (const std::string& url :
         {LocalFile("markers.glb", SampleBundle()), CloudFile("markers.glb", SampleBundle())}) {
        std::shared_ptr<AssetBundleFile> got;
        std::string error;
        manager_->LoadAssetBundle(url, nullptr, [&](const std::shared_ptr<AssetBundleFile>& f) { got = f; },
                                  [&](const std::string& e) { error = e; });
        ASSERT_TRUE(Idle());
        ASSERT_TRUE(got && got->Asset()) << url << ": " << error;
        EXPECT_EQ(got->Type(), AssetType::AssetBundle);
        EXPECT_EQ(got->Name(), "markers");
        EXPECT_EQ(got->Asset()->GetAllAssetNames(), (std::vector<std::string>{"Arrow", "Cube"}));
        EXPECT_TRUE(manager_->ContainsLoaded(url));
        EXPECT_TRUE(log_->Contains(engine::LogLevel::Info,
                                   "===== AssetsLoaderManager.LoadAssetBundle-> LoadAsset load finish " + url));
    }
    EXPECT_FALSE(log_->Contains(engine::LogLevel::Info, "AssetsLoaderManager.LoadImage"))
        << "the LoadImage texts belong to LoadImage";
}

// The test holds its own shared pointers to the bundle and to Arrow, so both can still be
// inspected after the manager has let go of them.
TEST_F(Bundles, UnloadingKeepsWhatWasAlreadyTakenFromTheBundle) {
    const std::string url = LocalFile("markers.glb", SampleBundle());
    std::shared_ptr<engine::AssetBundle> bundle;
    manager_->LoadAssetBundle(url, nullptr, [&](const std::shared_ptr<AssetBundleFile>& f) { bundle = f->Asset(); },
                              nullptr);
    ASSERT_TRUE(Idle());
    ASSERT_TRUE(bundle);
    const auto arrow = bundle->LoadAsset("Arrow");
    ASSERT_TRUE(arrow && arrow->isValid());
    // Unloading empties the bundle itself, even for others who hold it, but leaves alone what was
    // taken out of it.
    manager_->UnloadAll();
    EXPECT_TRUE(bundle->isUnloaded());
    EXPECT_TRUE(bundle->GetAllAssetNames().empty());
    EXPECT_TRUE(arrow->isValid()) << "objects loaded before stay usable";
    EXPECT_FALSE(manager_->ContainsLoaded(url));
}

TEST_F(Bundles, ABodyThatIsNoBundleFailsWithTheReadersTextAndItsOwnLogLine) {
    // The name ends in .glb but the bytes don't match, so the failure has to come from reading the
    // content and not from the transfer.
    const std::string url = LocalFile("broken.glb", "definitely not glTF");
    std::string error;
    // Progress and finish callbacks may be null; the error callback alone is enough to observe a
    // failure.
    manager_->LoadAssetBundle(url, nullptr, nullptr, [&](const std::string& e) { error = e; });
    ASSERT_TRUE(Idle());
    EXPECT_NE(error.find("not a valid glb"), std::string::npos) << error;
    EXPECT_TRUE(log_->Contains(engine::LogLevel::Error,
                               "===== AssetsLoaderManager.LoadAssetBundle-> LoadAsset load fail " + url));
}

}  // namespace
