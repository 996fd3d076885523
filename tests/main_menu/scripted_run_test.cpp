// What a run reports about its own end: a script that did not get to its end, a scripted
// answer to the permission dialog, and pictures counted only once they are on their cards.
#include "main_menu/menu_fixture.h"

#include "content/project_asset_manager.h"
#include "uikit/list_item_picture_card.h"

namespace mainmenu {
namespace {

const std::vector<Place> kTwoPlaces = {
    {"far", std::make_pair(48.0 + 3 / 111.3195, 11.0)},
    {"near", std::make_pair(48.0 + 1 / 111.3195, 11.0)},
};

// A run that stops before its script is done fails, naming the step it was on, whatever
// stopped it; a script that got to its end succeeds.
TEST_F(MenuFlow, AScriptCutShortFailsNamingItsStep) {
    struct Case {
        const char* name;
        long long maxFrames;
        std::string quitOn;
        const char* script;
        int code;
        std::string exitReason;
        std::string scriptError;
    };
    const Case cases[] = {
        {"max frames", 200, "", "press phone\nwait 100000\nquit\n", 1, "max-frames",
         "script line 2 'wait 100000': not done when the run stopped (max-frames)"},
        {"quit-on", 1800, "ProcedureMainSceneMaps", "press phone\nwait maplist\nquit\n", 1,
         "quit-on ProcedureMainSceneMaps", "script line 2 'wait maplist': not done when the run stopped (quit-on ProcedureMainSceneMaps)"},
        {"done", 120, "", "press phone\n", 0, "max-frames", ""},
        {"quit", 1800, "", "press phone\nquit\n", 0, "quit", ""},
    };
    ServeRegions(RegionFile(kTwoPlaces));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ForgetProcessState();
        Script(c.script);
        options_.maxFrames = c.maxFrames;
        options_.quitOn = c.quitOn;
        std::string error;
        RunReport r = RunApp(c.code, &error);
        EXPECT_EQ(r.exitReason, c.exitReason);
        EXPECT_EQ(r.scriptError, c.scriptError);
        EXPECT_EQ(error, c.scriptError);
        if (c.code) {
            EXPECT_TRUE(Contains(r.errors, c.scriptError)) << Joined(r.errors);
        }
    }
}

// On a phone the location permission is asked for; the scripted user answers the dialog,
// and the answer decides whether the list is ordered by distance.
TEST_F(MenuFlow, TheScriptedUserAnswersThePermissionDialog) {
    ServeRegions(RegionFile(kTwoPlaces));
    options_.platform = "android";
    options_.location = "48.0,11.0";
    struct Case {
        const char* answer;
        std::vector<std::string> order;
        std::string locationError;
    };
    for (const Case& c : {Case{"allow", {"near", "far"}, ""}, Case{"deny", {"far", "near"}, "Location permission denied"}}) {
        SCOPED_TRACE(c.answer);
        ForgetProcessState();
        Setting("permission.android.permission.ACCESS_FINE_LOCATION", "ask");
        Script(std::string("press phone\npermission ") + c.answer + "\nwait maplist 1200\nquit\n");
        RunReport r = RunApp();
        EXPECT_EQ(r.scriptError, "");
        EXPECT_EQ(Labels(r.mapList), c.order);
        EXPECT_EQ(r.locationError, c.locationError);
    }
    // No dialog opens when the permission is already held: the step runs out.
    ForgetProcessState();
    Setting("permission.android.permission.ACCESS_FINE_LOCATION", "granted");
    Script("press phone\nwait maplist 1200\npermission allow\nquit\n");
    RunReport r = RunApp(1);
    EXPECT_EQ(r.scriptError, "script line 3 'permission allow': no permission dialog is open");
}

// A picture that a download brought counts as downloaded only once it is on its card: in the
// frames between the download and the card, the report still says it is pending.
TEST_F(MenuFlow, APictureIsReportedOnceItIsShown) {
    const std::string picture = cloud_->BaseUrl() + "/files/Pictures/atrium.jpg";
    ServeRegions(RegionFile({{"one", std::nullopt, true, picture, ""}}));
    engine::LocationService::SetFixedPosition(engine::FixedPosition{48.0, 11.0, 0});
    StartToMenu();
    bool downloaded = false;
    int listener = 0;
    Halvane::ProjectAssetManager::OnDownloaded.AddListener(&listener, [&](const Halvane::FileInfo&) { downloaded = true; });
    Menu()->Main->phoneMainBtn->Click();
    ASSERT_TRUE(StepUntil([&] { return downloaded; })) << "the picture was not downloaded";
    auto* view = Menu()->MapSelection;
    ASSERT_EQ(view->entries().size(), 1u);
    auto* card = view->entries()[0].item->GetComponentInChildren<uikit::ListItemPictureCard>();
    ASSERT_NE(card, nullptr);
    bool shownWhenReported = true;
    ASSERT_TRUE(StepUntil([&] {
        const std::string status = view->pictureStatus().at(picture);
        if (status != "pending" && card->firstImage == view->defaultImage) shownWhenReported = false;
        return status != "pending";
    }));
    Halvane::ProjectAssetManager::OnDownloaded.RemoveListenersOf(&listener);
    EXPECT_TRUE(shownWhenReported) << "reported before it was on its card";
    EXPECT_EQ(view->pictureStatus().at(picture), "download");
    EXPECT_NE(card->firstImage, view->defaultImage);
}

}  // namespace
}  // namespace mainmenu
