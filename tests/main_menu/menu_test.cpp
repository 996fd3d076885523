// The main menu: the language kept across starts, the display mode chosen by the two entries,
// a run that owes nothing to an earlier one in the same process, and bad input of every kind
// met with a clear message.
#include "support/param_names.h"
#include "main_menu/menu_fixture.h"

#include "engine/camera.h"
#include "engine_location/gpsfake_process.h"

namespace mainmenu {
namespace {

using KestFramework::LanguageType;

// ---- language -----------------------------------------------------------------------

struct LanguageCase {
    const char* script;
    // The number the run reports: 2 for "en" and 1 for "zh"; a device on which nothing was chosen
    // reports 0.
    int language;
    const char* shown;    // the dropdown's text on the next start
    const char* website;  // the web-site button's text on the next start
    friend void PrintTo(const LanguageCase& c, std::ostream* os) { *os << c.script; }
};

class Language : public MenuFlow, public ::testing::WithParamInterface<LanguageCase> {};

// Three starts share one persistent-data folder: the first chooses the language by script, the
// second only idles and reports, the third runs in the test's own loop so that the widgets can be
// read.
TEST_P(Language, TheChosenLanguageSurvivesARestart) {
    const LanguageCase& c = GetParam();
    Script(c.script);
    RunReport first = RunApp();
    EXPECT_EQ(first.language, c.language);

    // Drops the language held in memory but leaves the settings on disk. Without it the second run
    // could pass on the value the first left in the process.
    ForgetProcessState();
    Script("wait 10\nquit\n");
    RunReport second = RunApp();
    EXPECT_EQ(second.language, c.language) << "read back from the persistent settings";

    // A third start, looked at from the inside: the dropdown and the texts follow the setting.
    ForgetProcessState();
    engine::Prefs::Reload();
    StartToMenu();
    auto* dropdown = engine::FindObjectOfType<Halvane::LanguageDropdown>();
    // An ASSERT that fails inside StartToMenu leaves only that helper, not this test, so pointers
    // are checked here before use.
    ASSERT_NE(dropdown, nullptr);
    ASSERT_NE(dropdown->dropDown, nullptr);
    EXPECT_EQ(dropdown->dropDown->SelectedText(), c.shown);
    ASSERT_NE(dropdown->dropDown->captionText, nullptr);
    EXPECT_EQ(dropdown->dropDown->captionText->text(), c.shown);
    EXPECT_EQ(static_cast<int>(KestFramework::MultiLanguage::Language()), c.language);
    // The text is found by the name of its parent object. A root object has no parent, hence the
    // null check before the name is read.
    engine::ui::Text* website = nullptr;
    for (auto* t : engine::FindObjectsOfType<engine::ui::Text>())
        if (t->gameObject()->transform()->parent() &&
            t->gameObject()->transform()->parent()->gameObject()->name() == "WebsiteButton")
            website = t;
    ASSERT_NE(website, nullptr);
    EXPECT_EQ(website->text(), c.website);
    StopApp();
}

// The second case chooses English first, so its 1 shows that the last choice is the one kept. The
// scripts hold spaces and line breaks, which GoogleTest does not allow in test names, so the names
// go through NameFrom.
INSTANTIATE_TEST_SUITE_P(Choices, Language,
                         ::testing::Values(LanguageCase{"language en\nquit\n", 2, "English", "Website"},
                                           LanguageCase{"language en\nlanguage zh\nquit\n", 1, "中文", "官网"}),
    testsupport::NameFrom([](const LanguageCase& c) { return c.script; }));

// ---- display modes ------------------------------------------------------------------

struct EntryCase {
    const char* entry;
    bool use3D;
    // How many objects named "SessionRig" exist over the loaded scenes and the persistent one
    // after the entry is pressed.
    int rigs;
    bool cameraOn;
    friend void PrintTo(const EntryCase& c, std::ostream* os) { *os << c.entry; }
};

class Entry : public MenuFlow, public ::testing::WithParamInterface<EntryCase> {};

TEST_P(Entry, TheEntrySetsTheDisplayMode) {
    const EntryCase& c = GetParam();
    // Must come after the fixture's constructor, which resets the location service, and before the
    // app starts.
    engine::LocationService::SetFixedPosition(engine::FixedPosition{48.0, 11.0, 0});
    StartToMenu();
    auto* menu = Menu();
    ASSERT_TRUE(menu->SceneMainCamera->activeSelf()) << "on before any entry";
    EXPECT_EQ(CountObjects("SessionRig"), 0);
    // The std::string makes this a comparison of the characters; two const char* would compare
    // addresses.
    auto* button = std::string(c.entry) == "glasses" ? menu->Main->nrealMainBtn : menu->Main->phoneMainBtn;
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(button->IsInteractable());
    // No frame is stepped between the click and the checks below, so the mode, the rig and the
    // camera must all have changed by the time Click returns.
    button->Click();
    EXPECT_EQ(Halvane::XRUICanvasRoot::Use3DCanvas(), c.use3D);
    EXPECT_EQ(CountObjects("SessionRig"), c.rigs);
    EXPECT_EQ(menu->SceneMainCamera->activeSelf(), c.cameraOn);
    auto* data = Halvane::ApplicationEntry::DataNode;
    ASSERT_NE(data, nullptr);
    // Compared as an optional, so a missing value fails for the phone too instead of passing as
    // false.
    EXPECT_EQ(data->GetData<bool>("NrealMode"), std::optional<bool>(c.use3D));
    // Every canvas of the menu follows the mode.
    for (auto* root : engine::FindObjectsOfType<Halvane::XRUICanvasRoot>()) {
        if (!root->gameObject()->activeInHierarchy()) continue;
        EXPECT_EQ(root->canvas3DMode, c.use3D) << root->gameObject()->name();
    }

    ASSERT_TRUE(StepUntil([&] { return MapListShown(); }));
    // Checked again after the frames that open and build the list, since a second rig could appear
    // during them.
    EXPECT_EQ(CountObjects("SessionRig"), c.rigs) << "the glasses source is loaded once";
    EXPECT_EQ(menu->SceneMainCamera->activeSelf(), c.cameraOn);
    StopApp();
}

INSTANTIATE_TEST_SUITE_P(Entries, Entry,
                         ::testing::Values(EntryCase{"phone", false, 0, true}, EntryCase{"glasses", true, 1, false}),
                         [](const ::testing::TestParamInfo<EntryCase>& info) { return std::string(info.param.entry); });

TEST_F(MenuFlow, TheRunReportsTheDisplayModeOfTheEntry) {
    ServeRegions(RegionFile({{"here", std::make_pair(48.0, 11.0)}}));
    options_.location = "48.0,11.0";
    Script("press glasses\nwait maplist 7200\nquit\n");
    EXPECT_EQ(RunApp().displayMode, "3D");
    // The same process goes on without ForgetProcessState, so 2D here also shows that the 3D of
    // the run before does not stick.
    Script("press phone\nwait maplist 7200\nquit\n");
    EXPECT_EQ(RunApp().displayMode, "2D");
}

// Two runs in one process: the second starts from its own folder and options, not from what
// the first left in memory.
TEST_F(MenuFlow, ARunOwesNothingToAnEarlierRunInTheSameProcess) {
    // The farther place stands first in the file. From latitude 48.0 they are 0.1 and 0.01 degrees
    // away, so "near, far" can only come from sorting by distance, and "far, near" is the file's
    // own order.
    ServeRegions(RegionFile({{"far", std::make_pair(48.1, 11.0)}, {"near", std::make_pair(48.01, 11.0)}}));
    options_.location = "48.0,11.0";
    Script("language en\npress glasses\nwait maplist 7200\nquit\n");
    RunReport first = RunApp();
    EXPECT_EQ(first.language, 2);
    EXPECT_EQ(first.displayMode, "3D");
    EXPECT_EQ(Labels(first.mapList), (std::vector<std::string>{"near", "far"}));

    // Another device: fresh settings, no fixed position and no gpsd.
    testsupport::TempDir other;
    options_.persistentData = other.str();
    options_.location.clear();
    // The settings must point at the new folder before the address is written, or it would land in
    // the first device's settings.
    engine::Application::SetPersistentDataPath(other.str());
    engine::Prefs::Reload();
    engine::Prefs::SetString("location.gpsd", "127.0.0.1:" + std::to_string(testsupport::FreeLoopbackPort()));
    Script("wait 10\nquit\n");
    // ForgetProcessState is deliberately not called between the runs: language 2 and the 3D mode
    // were set in this process, and the run itself has to start without them.
    RunReport idle = RunApp();
    EXPECT_EQ(idle.language, 0) << "no language chosen on this device";
    EXPECT_EQ(idle.displayMode, "2D");
    Script("press phone\nwait maplist 7200\nquit\n");
    RunReport second = RunApp();
    EXPECT_EQ(second.locationError, "Location failed") << "the earlier run's fixed position is not used";
    // With no position there are no distances to sort by, so the file's order stays.
    EXPECT_EQ(Labels(second.mapList), (std::vector<std::string>{"far", "near"}));
}

// ---- bad input ----------------------------------------------------------------------

struct ScriptCase {
    const char* name;
    // Empty: the script path is `path` below, relative to the work folder.
    const char* text;
    const char* path;
    // 1 when a step fails while the script runs, 2 when the script cannot be read or parsed.
    int code;
    std::vector<std::string> fragments;  // all in the error
    friend void PrintTo(const ScriptCase& c, std::ostream* os) { *os << c.name; }
};

class BadScript : public MenuFlow, public ::testing::WithParamInterface<ScriptCase> {};

TEST_P(BadScript, IsAClearErrorAndNoCrash) {
    const ScriptCase& c = GetParam();
    if (*c.text) {
        Script(c.text);
    } else {
        // Made for both path cases; it matters only to "AFolder", whose path exists but is not a
        // file that can be read.
        std::filesystem::create_directories(work_ / "a-folder");
        options_.scriptPath = work_ / c.path;
    }
    std::string error;
    RunReport r = RunApp(c.code, &error);
    for (const std::string& f : c.fragments) EXPECT_NE(error.find(f), std::string::npos) << error;
    // Only a failure during the run is expected in the report as well, with the same text as the
    // returned error.
    if (c.code == 1) {
        EXPECT_EQ(r.scriptError, error);
        EXPECT_EQ(r.exitReason, "script error");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Scripts, BadScript,
    ::testing::Values(
        ScriptCase{"UnknownLabel", "press phone\nwait maplist 7200\npick label elsewhere\nquit\n", "", 1,
                   {"script line 3 'pick label elsewhere'", "no place with the label 'elsewhere'"}},
        ScriptCase{"MissingFile", "", "no-such.script", 2, {"cannot read the script", "no-such.script"}},
        ScriptCase{"AFolder", "", "a-folder", 2, {"cannot read the script", "a-folder"}},
        ScriptCase{"MalformedLine", "press phone\njump now\nquit\n", "", 2, {"script line 2", "'jump now'"}}),
    [](const ::testing::TestParamInfo<ScriptCase>& info) { return std::string(info.param.name); });

TEST_F(MenuFlow, ARegionCloudCopyOfTheWrongTypesFallsBackToTheLocalCopy) {
    // This is valid JSON, so parsing succeeds and the failure comes from the field types: a number
    // for the label, an array for the name, strings for the flag and the location.
    ServeRegionText(R"({"regionsConfig":[{"Label":7,"Name":["x"],"Enable":"yes","location":"north"}]})");
    Script("press phone\nwait maplist 7200\nquit\n");
    RunReport r = RunApp();
    EXPECT_EQ(Labels(r.mapList), (std::vector<std::string>{"plaza", "atrium"})) << "the shipped copy";
    EXPECT_TRUE(Contains(r.errors, "Halvane.RegionConfig error: the net config does not read as its record"))
        << Joined(r.errors);
}

TEST_F(MenuFlow, ABrokenPictureIsReportedAsFailed) {
    const std::string file = work_ / "notes.jpg";
    // The two leading bytes are the JPEG start marker, so the file begins like a picture but holds
    // no image data to decode.
    std::ofstream(file, std::ios::binary) << "\xff\xd8 not really a JPEG";
    const std::string broken = cloud_->AddFile("/files/Pictures/notes.jpg", file);
    ServeRegions(RegionFile({{"broken", std::nullopt, true, broken, ""}}));
    // The wait for pictures ends on a failed picture too, and the run still exits with 0.
    Script("press phone\nwait maplist 7200\nwait pictures 7200\nquit\n");
    RunReport r = RunApp();
    ASSERT_EQ(Labels(r.mapList), (std::vector<std::string>{"broken"}));
    // One pair per picture, its address and its status; the empty second image of the place adds
    // none.
    EXPECT_EQ(r.mapList[0].pictures, (std::vector<std::pair<std::string, std::string>>{{broken, "failed"}}));
    EXPECT_TRUE(Contains(r.errors, "-----" + broken)) << Joined(r.errors);
}

}  // namespace
}  // namespace mainmenu
