// The start scene holds one assets loader manager and one downloader manager, reached
// through the entry's shortcuts.
#include "engine/application.h"
#include "engine/engine.h"
#include "engine/log.h"
#include "framework/loader/assets_loader_manager.h"
#include "framework/loader/downloader_manager.h"
#include "scenes/scenes.h"
#include "shell/application_entry.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

namespace {

using Halvane::ApplicationEntry;
using KestFramework::Loader::AssetsLoaderManager;
using KestFramework::Loader::DownloaderManager;
using KestFramework::Loader::LoaderManager;

// Loads the start scene in a real engine and asks ApplicationEntry for the two managers, checking
// that there is one of each and that both live in the start scene. The order matters: folders are
// set before the engine exists, statics are reset and scenes registered before the load, and one
// frame runs before the shortcuts are read.
TEST(EntryShortcuts, TheStartScenesLoaderManagersAreReachedThroughTheEntry) {
    testsupport::TempDir folders;
    engine::Application::SetStreamingAssetsPath(folders.str());
    engine::Application::SetPersistentDataPath(folders.str());
    engine::Log::SetConsole(false);
    {
        engine::Engine engine;
        engine::ManualClock clock(engine);
        ApplicationEntry::ResetStatics();
        Halvane::Scenes::RegisterAll();
        ASSERT_NE(engine::SceneManager::LoadStartScene(Halvane::Scenes::kStartScenePath), nullptr);
        clock.Step();

        auto* assets = ApplicationEntry::AssetLoader();
        auto* downloads = ApplicationEntry::Downloader();
        ASSERT_NE(assets, nullptr);
        ASSERT_NE(downloads, nullptr);
        EXPECT_EQ(engine::FindObjectsOfType<AssetsLoaderManager>().size(), 1u);
        EXPECT_EQ(engine::FindObjectsOfType<DownloaderManager>().size(), 1u);
        EXPECT_TRUE(assets->gameObject()->scene()->isStartScene());
        EXPECT_TRUE(downloads->gameObject()->scene()->isStartScene());
        EXPECT_EQ(ApplicationEntry::GetManager<LoaderManager>(), nullptr) << "managers are registered by exact type";
        engine.Shutdown();
    }
    // The entry's statics and the console switch outlive the engine of the inner block, so both
    // are put back for tests that run later in this process.
    ApplicationEntry::ResetStatics();
    engine::Log::SetConsole(true);
}

}  // namespace
