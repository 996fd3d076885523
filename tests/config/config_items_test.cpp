/*
 * Checks how the configuration items combine a local copy, held in Config, with a cloud copy, held
 * in NetConfig, and which of the two GetCurrentConfig returns. A typical test starts the app,
 * prepares the fixture's cloud with faults or replaced content, calls StartLoading, steps until
 * LoadingConfig is false, and then looks at both copies and at the log. The preparation has to
 * come before StartLoading, since the requests go out from there on. In debug mode the region item
 * fetches two cloud lists and joins them. A separate test at the end covers the choice of a
 * content address by platform.
 */
#include "config/app_config.h"

#include "cloud/oc_config.h"
#include "config/content_urls_extends.h"
#include "support/app_fixture.h"

#include <algorithm>

namespace {

using Halvane::ApplicationEntry;

class ConfigItems : public testsupport::AppTest {
protected:
    Halvane::AppConfig* Config() { return ApplicationEntry::AppConfig(); }
    // A template because the items are of different types that share only the shape of their
    // interface. A false result means that stepping gave up while the item was still loading.
    template <class Item> bool WaitLoaded(Item* item) {
        return StepUntil([item] { return !item->LoadingConfig(); });
    }
    // Keeps the order of the list, which the debug mode tests rely on when they look at the first
    // label.
    static std::vector<std::string> Labels(const Halvane::MapRegionConfigDatas& d) {
        std::vector<std::string> out;
        for (auto& r : d.regionsConfig) out.push_back(r.Label);
        return out;
    }
};

TEST_F(ConfigItems, TheCloudCopyWinsOverTheLocalCopy) {
    StartApp();
    ASSERT_NE(Config(), nullptr);
    auto* item = Config()->MapInfoConfig;
    engine::ScopedCapture cap;
    item->StartLoading();
    // The flag is up before a single frame is stepped, so WaitLoaded cannot mistake an item that
    // has not begun for one that has finished.
    EXPECT_TRUE(item->LoadingConfig());
    ASSERT_TRUE(WaitLoaded(item));
    ASSERT_TRUE(item->Config);
    ASSERT_TRUE(item->NetConfig);
    auto current = item->GetCurrentConfig();
    ASSERT_TRUE(current);
    // The cloud's copy carries the places' credentials; the shipped copy does not.
    EXPECT_FALSE(current->mapInfo.at("plaza").APIKey.empty());
    EXPECT_TRUE(item->Config->mapInfo.at("plaza").APIKey.empty());
    EXPECT_TRUE(cap->Contains(engine::LogLevel::Info,
                              "=====Halvane.MapInfoConfig get net config Halvane.MapInfoConfig ----- result: True ----- config: "));
}

TEST_F(ConfigItems, TheNetConfigLogLineNeverCarriesThePlacesSecrets) {
    StartApp();
    auto* item = Config()->MapInfoConfig;
    engine::ScopedCapture cap;
    item->StartLoading();
    ASSERT_TRUE(WaitLoaded(item));
    ASSERT_TRUE(item->NetConfig);
    // An empty key or secret would be found at position 0 of whatever text is searched, so this
    // check needs places whose credentials are filled in.
    for (const auto& place : cloud_->Places())
        for (const auto& e : cap->Entries()) {
            EXPECT_EQ(e.text.find(place.apiSecret), std::string::npos) << e.text;
            EXPECT_EQ(e.text.find(place.apiKey), std::string::npos) << e.text;
        }
    // Shows that the config really was logged, with its secret masked. Without this line the loops
    // above would also pass if nothing had been logged.
    EXPECT_TRUE(cap->Contains(engine::LogLevel::Info, "\"APISecret\": \"***\""));
}

TEST_F(ConfigItems, AFailedCloudLoadFallsBackToTheLocalCopyWithTheItemsMessage) {
    StartApp();
    auto* item = Config()->DevicesConfig;
    // The fault sits on the content service's own address for this id, so the load fails at the
    // lookup, before there is a file address to fetch.
    cloud_->SetFault("/assetslibrary/" + Halvane::ConfigTool::OCConfig::devicesContentId(), refcloud::Fault{.status = 500});
    engine::ScopedCapture cap;
    item->StartLoading();
    ASSERT_TRUE(WaitLoaded(item));
    EXPECT_FALSE(item->NetConfig);
    ASSERT_TRUE(item->Config);
    EXPECT_TRUE(item->GetCurrentConfig().has_value());
    EXPECT_TRUE(cap->Contains(engine::LogLevel::Info, "----- error: Halvane.DevicesConfig error: Content data request fail"));
}

TEST_F(ConfigItems, ACloudCopyThatDoesNotReadIsAFailedLoadAndTheItemStillEnds) {
    StartApp();
    auto* item = Config()->ContentsConfig;
    // The content service answers, but the resource is not JSON.
    std::ofstream(data_ / "broken.json") << "{\"Contents\": {\"arrow\": ";
    cloud_->AddContent(Halvane::ConfigTool::OCConfig::contentsContentId(), data_.path() / "broken.json", 1);
    engine::ScopedCapture cap;
    item->StartLoading();
    ASSERT_TRUE(WaitLoaded(item));
    EXPECT_FALSE(item->NetConfig);
    EXPECT_TRUE(item->Config);
    // A copy that arrives but does not parse is logged as an error, while a failed request is
    // reported at Info level.
    EXPECT_TRUE(cap->Contains(engine::LogLevel::Error, "Halvane.ContentsConfig error: the net config does not read"));
}

// An error page of the file host is JSON too, and reads as an empty record (unknown keys
// are ignored): it must never replace the local copy.
TEST_F(ConfigItems, AnErrorPageIsAFailedCloudLoadWhateverItsBody) {
    StartApp();
    using Halvane::ConfigTool::OCConfig;
    // The items have different types, so the calls on them are wrapped in std::function to let one
    // array and one loop handle them.
    struct Case {
        std::string item, contentId, file;
        int status;
        std::function<void()> start;
        std::function<bool()> loading, hasNet, localShown;
    };
    // A case per item: `filled` tells the shipped copy from an empty record.
    auto make = [](std::string name, auto* item, std::string id, std::string file, int status, auto filled) {
        // The lambdas hold the item pointer by value and the item belongs to the running app, so a
        // case is usable only while that app is up. The last one tests for a current config before
        // it dereferences it.
        return Case{name, id, file, status, [item] { item->StartLoading(); }, [item] { return item->LoadingConfig(); },
                    [item] { return item->NetConfig.has_value(); },
                    [item, filled] { return item->GetCurrentConfig() && filled(*item->GetCurrentConfig()); }};
    };
    auto* c = Config();
    // The statuses cover two server errors, 500 and 503, and two client errors, 404 and 401. The
    // devices record has no list that could tell it from an empty one, so its check accepts
    // whatever config is current.
    const Case cases[] = {
        make("Halvane.RegionConfig", c->RegionConfig, OCConfig::reginContentId(), "RegionDatas.json", 500,
             [](const auto& d) { return !d.regionsConfig.empty(); }),
        make("Halvane.MapInfoConfig", c->MapInfoConfig, OCConfig::mapsInfoContentId(), "MapInfoConfig.json", 503,
             [](const auto& d) { return !d.mapInfo.empty(); }),
        make("Halvane.ContentsConfig", c->ContentsConfig, OCConfig::contentsContentId(), "ContentsConfig.json", 404,
             [](const auto& d) { return !d.Contents.empty(); }),
        make("Halvane.DevicesConfig", c->DevicesConfig, OCConfig::devicesContentId(), "DevicesConfig.json", 401,
             [](const auto&) { return true; }),
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.item);
        const std::string url = cloud_->AddContent(k.contentId, assets_.path() / "Configs" / k.file, 1);
        // AddContent returns a full address while faults are registered by path, so the base is
        // cut off the front. The fault is on the file and not on the service's reply: the lookup
        // succeeds and only the second request fails.
        cloud_->SetFault(url.substr(cloud_->BaseUrl().size()), refcloud::Fault{.status = k.status});
        engine::ScopedCapture cap;
        k.start();
        ASSERT_TRUE(StepUntil([&] { return !k.loading(); }));
        EXPECT_FALSE(k.hasNet()) << "the error page became the cloud copy";
        EXPECT_TRUE(k.localShown()) << "the local copy is current";
        EXPECT_TRUE(cap->Contains(engine::LogLevel::Info, k.item + " error: Content data request fail"));
        // An entry counts only if it is an error and holds both the item's name and the status.
        // Exactly one is expected, so a failure that is reported twice fails the test as well.
        size_t errors = 0;
        for (const auto& e : cap->Entries())
            if (e.level == engine::LogLevel::Error && e.text.find(k.item) != std::string::npos &&
                e.text.find(std::to_string(k.status)) != std::string::npos)
                ++errors;
        EXPECT_EQ(errors, 1u) << "one error names the item and the status";
        // Faults stay registered until they are cleared, and the next case must meet only its own.
        cloud_->ClearFaults();
    }
}

// A portal or proxy that answers the content service's address with its own page (status
// 200): the load of the cloud copy fails and the item still ends, so the map list opens.
TEST_F(ConfigItems, AContentServiceReplyThatIsNotTheServicesEndsTheLoad) {
    StartApp();
    auto* item = Config()->RegionConfig;
    const std::string id = Halvane::ConfigTool::OCConfig::reginContentId();
    std::ofstream(data_ / "portal.html") << "<html><body>Sign in to the hotel network</body></html>";
    // The page is stored under the path the service would use for this id, only below /portal.
    // Once the server address points there, the ordinary lookup receives HTML with a success
    // status.
    cloud_->AddFile("/portal/assetslibrary/" + id, data_.path() / "portal.html");
    Halvane::ConfigTool::OCConfig::ocConfig.OCServerAddress = cloud_->BaseUrl() + "/portal";
    engine::ScopedCapture cap;
    item->StartLoading();
    ASSERT_TRUE(WaitLoaded(item));
    EXPECT_FALSE(item->NetConfig);
    ASSERT_TRUE(item->GetCurrentConfig());
    EXPECT_FALSE(item->GetCurrentConfig()->regionsConfig.empty()) << "the local copy is current";
    EXPECT_TRUE(cap->Contains(engine::LogLevel::Info, "Halvane.RegionConfig error: Content data request fail"));
}

TEST_F(ConfigItems, WhileTheNetworkIsDownTheLocalCopyArrivesAndLoadingWaits) {
    StartApp();
    engine::Application::SetReachabilityOverride(engine::NetworkReachability::NotReachable);
    auto* item = Config()->MapInfoConfig;
    // Drops the requests made while the app started, so the check for an empty log below covers
    // only what happens after StartLoading.
    cloud_->ClearRequestLog();
    item->StartLoading();
    ASSERT_TRUE(StepUntil([&] { return item->Config.has_value(); }));
    // The local copy is already there; the extra frames give a wrongly sent cloud request time to
    // show up in the log.
    StepFrames(30);
    // The item counts as loading until its cloud half has ended too, even though a usable local
    // copy is present.
    EXPECT_TRUE(item->LoadingConfig());
    EXPECT_FALSE(item->NetConfig);
    EXPECT_TRUE(cloud_->RequestLog().empty()) << "nothing is asked of the cloud while unreachable";
    // The waiting load goes on by itself once the network is back; StartLoading is not called a
    // second time.
    engine::Application::SetReachabilityOverride(engine::NetworkReachability::ReachableViaLocalArea);
    ASSERT_TRUE(WaitLoaded(item));
    EXPECT_TRUE(item->NetConfig);
}

TEST_F(ConfigItems, AMissingLocalFileLeavesTheCloudCopyToDecide) {
    std::filesystem::remove(assets_.path() / "Configs/DevicesConfig.json");
    StartApp();
    auto* item = Config()->DevicesConfig;
    engine::ScopedCapture cap;
    item->StartLoading();
    ASSERT_TRUE(WaitLoaded(item));
    EXPECT_FALSE(item->Config);
    EXPECT_TRUE(item->NetConfig);
    EXPECT_TRUE(cap->Contains(engine::LogLevel::Info, "get local config Halvane.DevicesConfig ----- result: False"));
    EXPECT_TRUE(cap->Contains(engine::LogLevel::Info, "----- error: Halvane.DevicesConfig error: "));
}

TEST_F(ConfigItems, InDebugModeTheRegionListsAreJoinedInArrivalOrder) {
    std::ofstream(assets_ / "debugMode.json") << R"({"enable":true})";
    StartApp();
    // The region item asks for the debug list only in debug mode, so the mode has to be on before
    // StartLoading.
    ASSERT_TRUE(StepUntil([] { return ApplicationEntry::IsDebugMode(); }));
    auto* item = Config()->RegionConfig;
    // Hold the regular list back so that the debug list arrives first.
    cloud_->SetFault("/assetslibrary/" + Halvane::ConfigTool::OCConfig::reginContentId(), refcloud::Fault{.delayMs = 2000});
    engine::ScopedCapture cap;
    item->StartLoading();
    ASSERT_TRUE(WaitLoaded(item));
    ASSERT_TRUE(item->NetConfig);
    const auto labels = Labels(*item->NetConfig);
    ASSERT_GE(labels.size(), 2u);
    // The regular list is held back for 2000 ms, so the debug entries come first. Finding plaza as
    // well shows that the later list is added to the earlier one and does not replace it.
    EXPECT_EQ(labels.front(), "debug-lab");
    EXPECT_NE(std::find(labels.begin(), labels.end(), "plaza"), labels.end());
    // The two lists report separately, which gives two result lines for one item.
    EXPECT_EQ(cap->Count(engine::LogLevel::Info, "get net config Halvane.RegionConfig ----- result: True"), 2u);
}

TEST_F(ConfigItems, InDebugModeAFailedDebugListLeavesTheRegularListCurrent) {
    std::ofstream(assets_ / "debugMode.json") << R"({"enable":true})";
    StartApp();
    ASSERT_TRUE(StepUntil([] { return ApplicationEntry::IsDebugMode(); }));
    auto* item = Config()->RegionConfig;
    cloud_->SetFault("/assetslibrary/" + Halvane::ConfigTool::OCConfig::reginDebugContentId(), refcloud::Fault{.status = 404});
    engine::ScopedCapture cap;
    item->StartLoading();
    ASSERT_TRUE(WaitLoaded(item));
    ASSERT_TRUE(item->NetConfig);
    // The failed debug list contributes no entries, so the first label is the regular list's first
    // place and not debug-lab.
    EXPECT_EQ(Labels(*item->NetConfig).front(), "plaza");
    EXPECT_TRUE(cap->Contains(engine::LogLevel::Info, "Halvane.RegionConfig error: Debug Content data request fail"));
}

TEST_F(ConfigItems, WithoutDebugModeTheRegionItemReportsOnce) {
    StartApp();
    auto* item = Config()->RegionConfig;
    engine::ScopedCapture cap;
    item->StartLoading();
    ASSERT_TRUE(WaitLoaded(item));
    // The searched text stops before the outcome, so a failed result would be counted too. One
    // line in total means that no debug list was requested.
    EXPECT_EQ(cap->Count(engine::LogLevel::Info, "get net config Halvane.RegionConfig ----- result:"), 1u);
    const auto labels = Labels(*item->NetConfig);
    EXPECT_EQ(std::count(labels.begin(), labels.end(), "debug-lab"), 0);
}

TEST_F(ConfigItems, RestartingWhileLoadingClearsAndEachPairEndsOnItsOwnFlags) {
    StartApp();
    auto* item = Config()->MapInfoConfig;
    item->StartLoading();
    // A single frame leaves the first load unfinished, so the second StartLoading meets it in
    // flight.
    StepFrames(1);
    item->StartLoading();
    // Both copies are empty straight after the call, before another frame runs, so nothing from
    // the first load is shown as current.
    EXPECT_FALSE(item->Config);
    EXPECT_FALSE(item->NetConfig);
    ASSERT_TRUE(WaitLoaded(item));
    // Gives late results of the first pair time to arrive; they must not raise the loading flag
    // again.
    StepFrames(10);
    EXPECT_FALSE(item->LoadingConfig());
    EXPECT_TRUE(item->GetCurrentConfig());
}

}  // namespace

namespace {

TEST(ContentUrls, ThePlatformPicksTheAddress) {
    Halvane::ConfigTool::ContentUrls urls;
    urls.Android = "https://c/android.glb";
    urls.IPhonePlayer = "https://c/ios.glb";
    using P = engine::RuntimePlatform;
    // The Linux editor takes the Android address, and the Linux player, which has no address in
    // the record, gets an empty string.
    const std::pair<P, const char*> cases[] = {{P::Android, "https://c/android.glb"},
                                               {P::LinuxEditor, "https://c/android.glb"},
                                               {P::IPhonePlayer, "https://c/ios.glb"},
                                               {P::LinuxPlayer, ""}};
    for (auto [platform, expected] : cases) {
        engine::Application::SetPlatform(platform);
        EXPECT_EQ(Halvane::ConfigTool::ContentUrlsExtends::GetUrl(urls), expected);
    }
    // The platform is set for the whole process, so the test leaves the editor's value behind for
    // the tests that run after it.
    engine::Application::SetPlatform(P::LinuxEditor);
}

}  // namespace
