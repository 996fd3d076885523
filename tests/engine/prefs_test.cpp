/*
 * Checks that settings persist to settings.json under the persistent data path, that a corrupt
 * file is set aside, and that platform names parse both ways. The data path and Prefs are static,
 * so each Prefs test points the path at its own temporary directory and then calls Reload before
 * relying on any value.
 */
#include "engine/application.h"
#include "engine/log.h"
#include "engine/prefs.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

TEST(Prefs, ValuesSurviveAReloadAndLeaveNoTemporaryFiles) {
    testsupport::TempDir dir;
    engine::Application::SetPersistentDataPath(dir.str());
    engine::Prefs::Reload();
    engine::Prefs::SetString("language", "2");
    engine::Prefs::SetInt("count", 3);
    // Without this second reload the reads below could be answered from memory and would prove
    // nothing about the file.
    engine::Prefs::Reload();
    EXPECT_EQ(engine::Prefs::GetString("language"), "2");
    EXPECT_EQ(engine::Prefs::GetInt("count"), 3);
    EXPECT_EQ(engine::Prefs::GetInt("missing", 9), 9);
    int files = 0;
    for (auto& e : std::filesystem::directory_iterator(dir.path())) {
        ++files;
        EXPECT_EQ(e.path().filename(), "settings.json");
    }
    EXPECT_EQ(files, 1);
}

TEST(Prefs, ACorruptFileIsKeptAsideAndSettingsStartEmpty) {
    testsupport::TempDir dir;
    engine::Application::SetPersistentDataPath(dir.str());
    std::ofstream(dir / "settings.json") << "{not json";
    engine::Prefs::Reload();
    // The capture begins after Reload, so the test expects the error to be logged by the first
    // access, HasKey, and not by Reload itself.
    engine::ScopedCapture cap;
    EXPECT_FALSE(engine::Prefs::HasKey("language"));
    EXPECT_TRUE(cap->Contains(engine::LogLevel::Error, "settings.json"));
    EXPECT_TRUE(std::filesystem::exists(dir / "settings.json.corrupt"));
}

TEST(Application, PlatformNamesRoundTripAndUnknownNamesAreRejected) {
    for (auto name : {"android", "iphone", "linux-player", "windows-editor"}) {
        auto p = engine::Application::ParsePlatform(name);
        ASSERT_TRUE(p) << name;
        EXPECT_EQ(engine::Application::PlatformName(*p), name);
    }
    EXPECT_FALSE(engine::Application::ParsePlatform("gameboy"));
}

}  // namespace
