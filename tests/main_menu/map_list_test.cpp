// The map list as the user meets it: its order by distance from the phone (gpsd fed by gpsfake,
// or a fixed position), without a fix, with the permission refused; the region pictures from
// the cloud and then from the cache; the wait for the network.
#include "main_menu/menu_fixture.h"

#include "engine_location/gpsfake_process.h"
#include "location/gps_util.h"
#include "uikit/list_item_picture_card.h"

#include <fstream>
#include <map>

namespace mainmenu {
namespace {

constexpr double kLat = 48.0, kLon = 11.0;
// Kilometres per degree of latitude on the sphere the distances are measured on.
constexpr double kKmPerDegree = 111.3195;

// File order: 3 km, no position, 1 km, and a closed place nearest of all.
const std::vector<Place> kPlaces = {
    {"three", std::make_pair(kLat + 3 / kKmPerDegree, kLon)},
    {"nowhere", std::nullopt},
    {"one", std::make_pair(kLat + 1 / kKmPerDegree, kLon)},
    {"closed", std::make_pair(kLat + 0.5 / kKmPerDegree, kLon), false},
};
const std::vector<std::string> kByDistance = {"one", "three", "nowhere"};
const std::vector<std::string> kFileOrder = {"three", "nowhere", "one"};

constexpr const char* kToMapList = "press phone\nwait maplist 7200\nquit\n";

enum class Source { GpsdFix, FixedPosition, GpsdNoFix, GpsdAbsent };

struct OrderCase {
    const char* name;
    Source source;
    std::vector<std::string> order;
    std::string locationError;
    friend void PrintTo(const OrderCase& c, std::ostream* os) { *os << c.name; }
};

class MapOrder : public MenuFlow, public ::testing::WithParamInterface<OrderCase> {};

TEST_P(MapOrder, TheListIsOrderedByDistanceOnlyWithAFix) {
    const OrderCase& c = GetParam();
    const bool gpsd = c.source == Source::GpsdFix || c.source == Source::GpsdNoFix;
    if (gpsd)
        if (const std::string why = testsupport::GpsfakeMissingReason(); !why.empty()) GTEST_SKIP() << why;
    ServeRegions(RegionFile(kPlaces));
    Script(kToMapList);

    std::unique_ptr<testsupport::GpsFake> fake;
    int port = -1;
    if (gpsd) {
        std::string nmea;
        for (int s = 0; s < 5; ++s)
            nmea += c.source == Source::GpsdFix ? testsupport::NmeaFix(kLat, kLon, 520.0, s) : testsupport::NmeaNoFix(s);
        std::string why;
        fake = testsupport::StartGpsFake(work_.path(), nmea, why);
        ASSERT_TRUE(fake) << why;
        port = fake->port();
    } else {
        port = testsupport::FreeLoopbackPort();
        ASSERT_GT(port, 0);
    }
    if (c.source == Source::GpsdNoFix) {
        // The wait for a first fix is a minute by default; the run paces frames on the wall clock.
        Setting("location.firstFixTimeout", 3.f);
    }
    if (c.source == Source::FixedPosition) options_.location = "48.0,11.0";
    // Nothing listens there in the absent case: the port was free a moment ago.
    else Setting("location.gpsd", "127.0.0.1:" + std::to_string(port));

    RunReport r = RunApp();
    if (fake) fake->Kill();
    EXPECT_EQ(r.exitReason, "quit") << (fake ? fake->Output() : "");
    EXPECT_EQ(Labels(r.mapList), c.order) << "the closed place is never listed; errors:" << Joined(r.errors)
                                          << (fake ? "\ngpsfake printed:\n" + fake->Output() : "");
    EXPECT_EQ(r.locationError, c.locationError);
    if (!c.locationError.empty()) {
        EXPECT_NE(std::find(r.errors.begin(), r.errors.end(), c.locationError), r.errors.end()) << Joined(r.errors);
        EXPECT_FALSE(r.locationFix.has_value());
    }
    std::map<std::string, std::optional<double>> km;
    for (const auto& m : r.mapList) km[m.label] = m.distanceKm;
    if (c.order == kByDistance) {
        ASSERT_TRUE(r.locationFix.has_value());
        EXPECT_NEAR(r.locationFix->first, kLat, 1e-5);
        EXPECT_NEAR(r.locationFix->second, kLon, 1e-5);
        ASSERT_TRUE(km["one"].has_value() && km["three"].has_value());
        EXPECT_NEAR(*km["one"], 1.0, 0.001);
        EXPECT_NEAR(*km["three"], 3.0, 0.001);
        EXPECT_FALSE(km["nowhere"].has_value());
    } else {
        for (const auto& [label, d] : km) EXPECT_FALSE(d.has_value()) << label << ": no distance without a fix";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sources, MapOrder,
    ::testing::Values(OrderCase{"GpsdWithAFix", Source::GpsdFix, kByDistance, ""},
                      OrderCase{"FixedPosition", Source::FixedPosition, kByDistance, ""},
                      // The receiver keeps searching: the wait for a first fix is bounded.
                      OrderCase{"GpsdWithoutAFix", Source::GpsdNoFix, kFileOrder, "Location failed"},
                      OrderCase{"GpsdAbsent", Source::GpsdAbsent, kFileOrder, "Location failed"}),
    [](const ::testing::TestParamInfo<OrderCase>& info) { return std::string(info.param.name); });

// Places surveyed on the local map services of mainland China: their distances are those of
// their true (WGS-84) positions, and an unknown datum is an error naming the place, which is
// then listed as one without a position.
TEST_F(MenuFlow, PlacesInLocalDatumsAreMeasuredFromTheirTruePositions) {
    constexpr double lat = 39.9, lon = 116.4;  // Beijing: the local offset is about 500 m
    const auto north = [&](double km) { return std::make_pair(lat + km / kKmPerDegree, lon); };
    const auto gcj = Halvane::GpsUtil::Gps84ToGcj02(north(1.0).first, lon);
    const auto bd = Halvane::GpsUtil::Gps84ToBd09(north(2.0).first, lon);
    ServeRegions(RegionFile(std::vector<Place>{
        {"bd", std::make_pair(bd[0], bd[1]), true, "", "", "BD-09"},
        {"mars", north(0.1), true, "", "", "Mars-1"},
        {"gps", north(1.2), true, "", "", "WGS-84"},
        {"gcj", std::make_pair(gcj[0], gcj[1]), true, "", "", "GCJ-02"},
    }));
    options_.location = "39.9,116.4";
    Script(kToMapList);
    RunReport r = RunApp();
    EXPECT_EQ(Labels(r.mapList), (std::vector<std::string>{"gcj", "gps", "bd", "mars"}));
    std::map<std::string, RunReport::MapEntry> by;
    for (const auto& m : r.mapList) by[m.label] = m;
    ASSERT_TRUE(by["gcj"].distanceKm && by["bd"].distanceKm);
    EXPECT_NEAR(*by["gcj"].distanceKm, 1.0, 0.0002) << "within the 0.1 m rounding of distances";
    EXPECT_NEAR(*by["bd"].distanceKm, 2.0, 0.0002);
    EXPECT_EQ(by["gcj"].datum, "GCJ-02");
    ASSERT_TRUE(by["gcj"].position);
    EXPECT_NEAR(by["gcj"].position->first, north(1.0).first, 1e-7);
    EXPECT_NEAR(by["gcj"].position->second, lon, 1e-7);
    EXPECT_EQ(by["mars"].datum, "Mars-1");
    EXPECT_FALSE(by["mars"].position.has_value());
    EXPECT_FALSE(by["mars"].distanceKm.has_value());
    EXPECT_TRUE(Contains(r.errors, "place mars has the datum 'Mars-1'")) << Joined(r.errors);
}

// A place label given to --virtual-camera that no listed place has ends the run once the
// list is known (places come from the cloud), naming the label and the places there are.
TEST_F(MenuFlow, APlaceLabelNoPlaceHasEndsTheRunNamingThePlaces) {
    ServeRegions(RegionFile(kPlaces));
    // A scene that does not say whose it is passes the door; its label is checked against the list.
    std::ifstream in(std::string(HALVANE_SOURCE_DIR) + "/assets/SamplePlaces/Places/plaza/scene.json");
    auto scene = nlohmann::json::parse(in);
    scene.erase("label");
    const std::string file = work_ / "scene.json";
    std::ofstream(file) << scene.dump();
    options_.virtualScenes = {"plazza=" + file};
    Script("press phone\nwait maplist\nwait 600\nquit\n");
    std::string error;
    RunReport r = RunApp(2, &error);
    EXPECT_EQ(error, "--virtual-camera plazza=" + file + ": no place has the label 'plazza' (the places: three, "
                     "nowhere, one, closed)");
    EXPECT_EQ(r.exitReason, "bad option");
}

TEST_F(MenuFlow, ARefusedPermissionOnAndroidKeepsTheFileOrder) {
    ServeRegions(RegionFile(kPlaces));
    Script(kToMapList);
    options_.platform = "android";
    // A position is there to be had: only the permission stands in the way.
    options_.location = "48.0,11.0";
    Setting("permission.android.permission.ACCESS_FINE_LOCATION", "denied");
    RunReport r = RunApp();
    EXPECT_EQ(Labels(r.mapList), kFileOrder);
    EXPECT_EQ(r.locationError, "Location permission denied");
    EXPECT_NE(std::find(r.errors.begin(), r.errors.end(), "Location permission denied"), r.errors.end())
        << Joined(r.errors);
    EXPECT_FALSE(r.locationFix.has_value());
}

TEST_F(MenuFlow, PickingAPlaceStoresItsLabelAndLoadsTheARScene) {
    ServeRegions(RegionFile(kPlaces));
    options_.location = "48.0,11.0";
    Script("press phone\nwait maplist 7200\npick index 2\nwait 30\nquit\n");
    RunReport r = RunApp();
    EXPECT_EQ(r.selectedMap, std::optional<std::string>("three")) << "the second place by distance";
    EXPECT_EQ(Labels(r.mapList), kByDistance) << "the list as it was shown";
    ASSERT_GE(r.procedures.size(), 2u);
    EXPECT_EQ(r.procedures.back(), "ProcedureARSceneLuncher");
    EXPECT_EQ(r.scenesLoaded.back(), "Corvale/Scenes/ARScene");
    EXPECT_EQ(r.scenesUnloaded, (std::vector<std::string>{"Corvale/Scenes/MainMenu"}));
}

// A place far down a long list is scrolled into view, as a user would, and pressed there.
TEST_F(MenuFlow, PickingAPlaceBelowTheListsViewScrollsToItFirst) {
    std::vector<Place> places;
    for (int i = 1; i <= 14; ++i) places.push_back({"p" + std::to_string(i)});
    ServeRegions(RegionFile(places));
    Script("press phone\nwait maplist 7200\npick index 14\nwait 30\nquit\n");
    RunReport r = RunApp();
    EXPECT_EQ(r.scriptError, "");
    ASSERT_EQ(r.mapList.size(), 14u);
    EXPECT_EQ(r.selectedMap, std::optional<std::string>(r.mapList[13].label));
}

// ---- pictures -----------------------------------------------------------------------

size_t Requests(const std::vector<refcloud::RequestLogEntry>& log, const std::string& path) {
    return std::count_if(log.begin(), log.end(),
                         [&](const refcloud::RequestLogEntry& e) { return e.method == "GET" && e.path == path; });
}

TEST_F(MenuFlow, PicturesAreDownloadedOnceThenComeFromTheCache) {
    // The sample pack as it is: a picture by content id and one by web address for the plaza,
    // one picture used twice for the atrium, and the closed archive.
    Script("press phone\nwait maplist 7200\nwait pictures 7200\nquit\n");
    const std::string base = cloud_->BaseUrl();
    const std::string plaza1 = "id://18f8e2a0-6c7b-44c4-ace7-13dccb672d7c";
    const std::string plaza2 = base + "/files/Pictures/plaza_2.jpg";
    const std::string atrium = base + "/files/Pictures/atrium.jpg";
    using Pictures = std::vector<std::pair<std::string, std::string>>;
    options_.location = "48.0,11.0";

    RunReport first = RunApp();
    ASSERT_EQ(Labels(first.mapList), (std::vector<std::string>{"plaza", "atrium"})) << "the archive is closed";
    EXPECT_EQ(first.mapList[0].pictures, (Pictures{{plaza1, "download"}, {plaza2, "download"}}));
    EXPECT_EQ(first.mapList[1].pictures, (Pictures{{atrium, "download"}})) << "one load for both images";
    auto log = cloud_->RequestLog();
    EXPECT_EQ(Requests(log, "/files/Pictures/plaza_1.png"), 1u);
    EXPECT_EQ(Requests(log, "/files/Pictures/plaza_2.jpg"), 1u);
    EXPECT_EQ(Requests(log, "/files/Pictures/atrium.jpg"), 1u);
    EXPECT_EQ(Requests(log, "/files/Pictures/archive.png"), 0u);
    EXPECT_TRUE(first.errors.empty()) << Joined(first.errors);

    // A later start on the same device, against the same cloud (the addresses keep their port).
    cloud_->ClearRequestLog();
    ForgetProcessState();
    RunReport second = RunApp();
    ASSERT_EQ(Labels(second.mapList), (std::vector<std::string>{"plaza", "atrium"}));
    EXPECT_EQ(second.mapList[0].pictures, (Pictures{{plaza1, "cache"}, {plaza2, "cache"}}));
    EXPECT_EQ(second.mapList[1].pictures, (Pictures{{atrium, "cache"}}));
    for (const auto& e : cloud_->RequestLog())
        EXPECT_NE(e.path.rfind("/files/Pictures/", 0), 0u) << "downloaded again: " << e.path;
    EXPECT_TRUE(second.errors.empty()) << Joined(second.errors);
}

TEST_F(MenuFlow, ABrokenPictureKeepsTheDefaultPictureAndIsLogged) {
    const std::string base = cloud_->BaseUrl();
    const std::string missing = base + "/files/Pictures/gone.png";  // 404
    const std::string junkFile = work_ / "junk.png";
    std::ofstream(junkFile, std::ios::binary) << "this is text, not a picture";
    const std::string junk = cloud_->AddFile("/files/Pictures/junk.png", junkFile);
    const std::string good = base + "/files/Pictures/atrium.jpg";
    const std::string missing2 = base + "/files/Pictures/gone_too.png";
    ServeRegions(RegionFile({{"missing", std::nullopt, true, missing, ""},
                             {"junk", std::nullopt, true, junk, ""},
                             {"half", std::nullopt, true, good, missing2}}));
    engine::LocationService::SetFixedPosition(engine::FixedPosition{kLat, kLon, 0});
    engine::ScopedCapture log;
    StartToMenu();
    Menu()->Main->phoneMainBtn->Click();
    ASSERT_TRUE(StepUntil([&] { return PicturesSettled(); })) << "the pictures did not settle";

    auto* view = Menu()->MapSelection;
    const auto& status = view->pictureStatus();
    EXPECT_EQ(status.at(missing), "failed");
    EXPECT_EQ(status.at(junk), "failed");
    EXPECT_EQ(status.at(good), "download");
    EXPECT_EQ(status.at(missing2), "failed");
    std::map<std::string, uikit::ListItemPictureCard*> cards;
    for (const auto& e : view->entries()) cards[e.label] = e.item->GetComponentInChildren<uikit::ListItemPictureCard>();
    ASSERT_EQ(cards.size(), 3u);
    for (const char* label : {"missing", "junk"}) {
        SCOPED_TRACE(label);
        ASSERT_NE(cards[label], nullptr);
        EXPECT_EQ(cards[label]->firstImage, view->defaultImage);
        EXPECT_EQ(cards[label]->secondImage, view->defaultImage);
    }
    ASSERT_NE(cards["half"], nullptr);
    EXPECT_NE(cards["half"]->firstImage, view->defaultImage) << "its first picture loaded";
    EXPECT_EQ(cards["half"]->secondImage, view->defaultImage);

    for (const std::string& path : {missing, junk}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(log->Count(engine::LogLevel::Info, "=====CreateRegionItem.load image texture fail " + path), 1u);
        const auto errors = log->Texts(engine::LogLevel::Error);
        EXPECT_EQ(std::count_if(errors.begin(), errors.end(),
                                [&](const std::string& t) {
                                    return t.size() > path.size() + 5 && t.ends_with("-----" + path) &&
                                           !t.starts_with("=====");
                                }),
                  1)
            << Joined(errors);
    }
    const auto errors = log->Texts(engine::LogLevel::Error);
    EXPECT_TRUE(std::any_of(errors.begin(), errors.end(), [&](const std::string& t) {
        return t.starts_with("===== CreateRegionItem.load image2 texture fail:") && t.ends_with("-----" + missing2);
    })) << Joined(errors);
    EXPECT_EQ(log->Count(engine::LogLevel::Info, "=====CreateRegionItem.load image texture finish " + good), 1u);
    EXPECT_TRUE(MapListOpen()) << "the list is unaffected";
}

// The region file may come from the cloud: a picture it names by a file of the device is
// refused (content paths name local files only inside the application's folders), and the
// other picture of the place still loads.
TEST_F(MenuFlow, APictureNamedByAFileOfTheDeviceIsRefused) {
    const std::string file = (std::filesystem::path(HALVANE_SOURCE_DIR) / "assets/SamplePlaces/Pictures/atrium.jpg").string();
    const std::string web = cloud_->BaseUrl() + "/files/Pictures/plaza_2.jpg";
    ServeRegions(RegionFile({{"device", std::nullopt, true, file, web}}));
    engine::LocationService::SetFixedPosition(engine::FixedPosition{kLat, kLon, 0});
    engine::ScopedCapture log;
    StartToMenu();
    Menu()->Main->phoneMainBtn->Click();
    ASSERT_TRUE(StepUntil([&] { return PicturesSettled(); })) << "the pictures did not settle";
    const auto& status = Menu()->MapSelection->pictureStatus();
    EXPECT_EQ(status.at(file), "failed");
    EXPECT_GE(log->Count(engine::LogLevel::Error, "ProjectAssetManager.LoadTexture error: the content path \"" + file +
                                                      "\" names a local file outside the application's folders"),
              1u);
    EXPECT_EQ(status.at(web), "download");
}

// ---- network ------------------------------------------------------------------------

TEST_F(MenuFlow, WhileTheNetworkIsUnreachableTheMapListWaitsWithTheTip) {
    ServeRegions(RegionFile(kPlaces));
    engine::LocationService::SetFixedPosition(engine::FixedPosition{kLat, kLon, 0});
    StartToMenu();
    engine::Application::SetReachabilityOverride(engine::NetworkReachability::NotReachable);
    auto* menu = Menu();
    menu->Main->phoneMainBtn->Click();
    auto* tip = menu->NetChackingTip;
    ASSERT_NE(tip, nullptr);
    ASSERT_TRUE(StepUntil([&] { return CurrentIs<Halvane::ProcedureMainSceneMaps>() && tip->isOpen(); }));
    // Long enough for a fix and for the configuration, were they not waiting for the network.
    StepFrames(150);
    auto* maps = CurrentIs<Halvane::ProcedureMainSceneMaps>();
    ASSERT_NE(maps, nullptr);
    EXPECT_EQ(maps->mapStatus, Halvane::ProcedureMainSceneMaps::MapsLoadStatus::ContextNetwork);
    EXPECT_TRUE(maps->locationFinish) << "the fix came; only the network holds the list";
    EXPECT_TRUE(tip->isOpen());
    EXPECT_FALSE(menu->MapSelectionView->activeSelf());
    EXPECT_TRUE(menu->MapSelection->entries().empty());

    engine::Application::SetReachabilityOverride(engine::NetworkReachability::ReachableViaLocalArea);
    ASSERT_TRUE(StepUntil([&] { return MapListShown(); })) << "the map list did not open once the network was back";
    EXPECT_FALSE(tip->isOpen());
    EXPECT_TRUE(menu->MapSelectionView->activeSelf());
    std::vector<std::string> labels;
    for (const auto& e : menu->MapSelection->entries()) labels.push_back(e.label);
    EXPECT_EQ(labels, kByDistance) << "the cloud copy, ordered by the fix";
}

}  // namespace
}  // namespace mainmenu
