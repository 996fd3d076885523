/*
 * Exercises the saved note of downloaded files from start to disk and back: when it is written,
 * how it is read again, and which leftovers a start removes. Most tests start the app, step frames
 * until the note and the assets loader have finished, change the note with SetDownloadFile, and
 * then compare the text on disk with the record in memory. Files that should be found by a run are
 * put in place before the start, because the start is what reads, sets aside or removes them. The
 * save delay is counted in clock steps of 1/60 s, not waited for in real time.
 */
#include "config/app_config.h"

#include "framework/loader/assets_loader_manager.h"
#include "support/app_fixture.h"

#include <filesystem>
#include <fstream>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using Halvane::ApplicationEntry;
using Halvane::AssetPathNoteConfig;

class PathNotes : public testsupport::AppTest {
protected:
    // Looked up again at each call, so a test that stops and restarts the app does not keep a
    // pointer into the earlier run.
    AssetPathNoteConfig* Notes() { return ApplicationEntry::AppConfig()->AssetPathNoteConfig; }
    // Has to return void, because ASSERT_TRUE leaves the function with a plain return. That return
    // ends this helper only; the calling test goes on.
    void StartAndLoad() {
        StartApp();
        ASSERT_TRUE(StepUntil([&] { return Notes() && Notes()->Config && !Notes()->LoadingConfig(); }));
        // The second local source reads the saved note (or finds none and writes it).
        ASSERT_TRUE(StepUntil([&] { return !ApplicationEntry::AssetLoader()->IsLoading(); }));
    }
    // A file that cannot be opened gives an empty string, which differs from the text of an empty
    // note, {"downloadFiles":{}}.
    std::string SavedText() {
        std::ifstream in(AssetPathNoteConfig::ConfigFileFullPath());
        return std::string((std::istreambuf_iterator<char>(in)), {});
    }
    // Name, path and time are the same for whatever key is passed, so two of these records differ
    // in their key alone.
    static Halvane::FileInfo Info(const std::string& key) {
        Halvane::FileInfo f;
        f.key = key;
        f.name = "plaza_1";
        f.extension = ".png";
        f.filePath = "Contents/plaza_1.png";
        f.modifired = 7;
        return f;
    }
};

TEST_F(PathNotes, AFirstStartWritesAnEmptyNoteAndReportsTheFixedCloudMessage) {
    // Opened before the start, since both messages looked for below are logged while the app
    // loads.
    engine::ScopedCapture cap;
    StartAndLoad();
    EXPECT_TRUE(Notes()->Config->downloadFiles.empty());
    EXPECT_EQ(SavedText(), R"({"downloadFiles":{}})");
    EXPECT_TRUE(cap->Contains(engine::LogLevel::Info, "We do not had this net config,you can load it from local path"));
    EXPECT_TRUE(cap->Contains(engine::LogLevel::Info, "===== start PathNote config load Halvane.AssetPathNoteConfig"));
}

TEST_F(PathNotes, ChangesWithinFiveSecondsAreWrittenTogetherAndSurviveARestart) {
    StartAndLoad();
    const auto before = fs::last_write_time(AssetPathNoteConfig::ConfigFileFullPath());
    Notes()->SetDownloadFile("id://a", Info("id://a"));
    // 60 steps are one second. The 180 steps after the second change bring the clock to 4 s after
    // the first one, still short of the delay.
    for (int i = 0; i < 60; ++i) clock_->Step(1.0 / 60);
    Notes()->SetDownloadFile("id://b", Info("id://b"));
    for (int i = 0; i < 180; ++i) clock_->Step(1.0 / 60);
    EXPECT_EQ(SavedText().find("id://a"), std::string::npos) << "not written before five seconds";
    // 70 more steps make about 5.2 s since the first change but only 4.2 s since the second. Both
    // entries must be on disk by now, so the delay runs from the first unsaved change and a later
    // change does not restart it.
    for (int i = 0; i < 70; ++i) clock_->Step(1.0 / 60);
    const std::string text = SavedText();
    EXPECT_NE(text.find("id://a"), std::string::npos);
    EXPECT_NE(text.find("id://b"), std::string::npos);
    // An empty start time means that no save is pending any more.
    EXPECT_FALSE(Notes()->saveStartTime);
    (void)before;

    StopApp();
    StartAndLoad();
    auto found = Notes()->GetDownloadFile("id://b");
    ASSERT_TRUE(found);
    EXPECT_EQ(*found, Info("id://b"));
    // FileInfo equality does not look at the key, so the key needs a check of its own.
    EXPECT_EQ(found->key, "id://b");
}

TEST_F(PathNotes, PausingOrLosingFocusWritesAtOnce) {
    StartAndLoad();
    Notes()->SetDownloadFile("https://x/a.png", Info("https://x/a.png"));
    // No clock step lies between the change and the pause, so the write can only come from the
    // pause itself and not from the save delay.
    engine_->SendPause(true);
    EXPECT_NE(SavedText().find("https://x/a.png"), std::string::npos);
    Notes()->SetDownloadFile("https://x/b.png", Info("https://x/b.png"));
    engine_->SendFocus(true);
    EXPECT_EQ(SavedText().find("https://x/b.png"), std::string::npos) << "regaining focus writes nothing";
    engine_->SendFocus(false);
    EXPECT_NE(SavedText().find("https://x/b.png"), std::string::npos);
}

TEST_F(PathNotes, AnUnreadableSavedNoteIsKeptAsideAndTreatedAsMissing) {
    fs::create_directories(data_.path() / "Configs");
    // The JSON breaks off where a value should begin. The stream is a temporary that closes at the
    // end of the statement, so the text is on disk before the app starts.
    std::ofstream(AssetPathNoteConfig::ConfigFileFullPath()) << "{\"downloadFiles\": {\"id://a\": ";
    engine::ScopedCapture cap;
    StartAndLoad();
    EXPECT_TRUE(Notes()->Config->downloadFiles.empty());
    EXPECT_EQ(SavedText(), R"({"downloadFiles":{}})");
    int aside = 0;
    for (auto& e : fs::directory_iterator(data_.path() / "Configs"))
        if (e.path().filename().string().starts_with("AssetPathNote.json.unreadable-")) ++aside;
    EXPECT_EQ(aside, 1);
    EXPECT_TRUE(cap->Contains(engine::LogLevel::Error, "does not read"));
}

TEST_F(PathNotes, AFailedSaveKeepsThePreviousFileAndTheNoteInMemory) {
    StartAndLoad();
    Notes()->SetDownloadFile("id://a", Info("id://a"));
    ASSERT_TRUE(Notes()->SaveLocalConfig());
    const std::string saved = SavedText();
    // A folder where the note's folder should be writable makes every write fail, even as root.
    const fs::path configs = data_.path() / "Configs", moved = data_.path() / "Configs.moved";
    // With a plain file standing where the folder was, no path below that name can be opened or
    // created.
    fs::rename(configs, moved);
    std::ofstream(configs) << "not a folder";
    Notes()->SetDownloadFile("id://b", Info("id://b"));
    engine::ScopedCapture cap;
    EXPECT_FALSE(Notes()->SaveLocalConfig());
    EXPECT_TRUE(cap->Contains(engine::LogLevel::Error, "could not save"));
    // The real folder has to be back before SavedText is called, or there would be no file to
    // compare.
    fs::remove(configs);
    fs::rename(moved, configs);
    EXPECT_EQ(SavedText(), saved);
    EXPECT_TRUE(Notes()->GetDownloadFile("id://b"));
}

// A saved note that this run could not read holds every earlier download: whatever happens
// in the run, it is not replaced.
TEST_F(PathNotes, ASavedNoteThatWasNotReadIsNeverSavedOver) {
    const std::string saved = R"({"downloadFiles":{"id://a":{"key":"id://a","name":"a"}}})";
    fs::create_directories(data_.path() / "Configs");
    std::ofstream(AssetPathNoteConfig::ConfigFileFullPath()) << saved;
    // The note alone, without the entry component and its assets loader.
    engine_ = std::make_unique<engine::Engine>();
    clock_ = std::make_unique<engine::ManualClock>(*engine_);
    ApplicationEntry::ResetStatics();
    // The scene builder adds nothing, so no assets loader manager gets registered and the note has
    // no means of reading its saved file.
    engine::SceneManager::Register("Test/NotesOnly", [](engine::Scene&) {});
    ASSERT_NE(engine::SceneManager::LoadStartScene("Test/NotesOnly"), nullptr);
    engine::ScopedCapture cap;
    auto* notes = engine::GameObject::Create("notes")->AddComponent<AssetPathNoteConfig>();
    StepFrames(3);
    ASSERT_TRUE(notes->Config);
    EXPECT_TRUE(cap->Contains(engine::LogLevel::Error, "was not read (no assets loader manager is registered)"));
    notes->SetDownloadFile("id://b", Info("id://b"));
    // 400 steps are about 6.7 s. The direct call, the pause and the shutdown that follow are three
    // more occasions for a save, and the file must come through them unchanged.
    for (int i = 0; i < 400; ++i) clock_->Step(1.0 / 60);  // past the save delay
    EXPECT_FALSE(notes->SaveLocalConfig());
    engine_->SendPause(true);
    engine_->Shutdown();
    EXPECT_EQ(SavedText(), saved);
}

// A killed run leaves temporaries of its downloads and saves; the next start removes ours
// and nothing else.
TEST_F(PathNotes, TemporariesOfAnEarlierRunAreRemovedAtStart) {
    const std::string gone = "999999999";  // no such process
    const std::string me = std::to_string(::getpid());
    struct Case {
        std::string file;
        bool removed;
    };
    // The number in the name is the process id of the writer. A leftover goes only if its name has
    // the full pattern and that process no longer exists; the test's own id plays the run that is
    // still going.
    const Case cases[] = {
        {"Configs/AssetPathNote.json." + gone + "-Qw3rTy.tmp", true},
        {"Configs/AssetPathNote.json." + me + "-Qw3rTy.tmp", false},  // a run still going
        {"Configs/Other.json." + gone + "-Qw3rTy.tmp", false},
        {"Contents/plaza_1.png." + gone + "-3.part", true},
        {"Contents/sub/plaza_1.png." + gone + "-3.part", true},
        {"Contents/plaza_1.png." + me + "-3.part", false},
        {"Contents/plaza_1.png.part", false},
        {"Contents/plaza_1.png", false},
    };
    for (const Case& c : cases) {
        fs::create_directories((data_.path() / c.file).parent_path());
        std::ofstream(data_.path() / c.file) << "partial";
    }
    engine::ScopedCapture cap;
    StartAndLoad();
    for (const Case& c : cases) EXPECT_EQ(fs::exists(data_.path() / c.file), !c.removed) << c.file;
    EXPECT_TRUE(cap->Contains(engine::LogLevel::Info, "removed the unfinished download"));
    EXPECT_TRUE(cap->Contains(engine::LogLevel::Info, "removed the unfinished save"));
}

TEST_F(PathNotes, ClearConfigDeletesTheSavedFile) {
    StartAndLoad();
    ASSERT_TRUE(fs::exists(AssetPathNoteConfig::ConfigFileFullPath()));
    Notes()->ClearConfig();
    EXPECT_FALSE(fs::exists(AssetPathNoteConfig::ConfigFileFullPath()));
    // Clearing leaves an empty record in place rather than no record, so Config can still be
    // dereferenced afterwards.
    ASSERT_TRUE(Notes()->Config);
    EXPECT_TRUE(Notes()->Config->downloadFiles.empty());
}

}  // namespace
