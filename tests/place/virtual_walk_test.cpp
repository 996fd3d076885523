// The desktop preview of a place: frames the virtual camera draws are localized by the
// development cloud's visual localizer as the place's recordings are, and the viewer walked
// through a sample place with its Move action gets localized live and shows the content.
#include "arengine/frame_upload.h"
#include "arengine/synthetic_place.h"
#include "main_menu/menu_fixture.h"
#include "place_fixture.h"
#include "visual_localizer.h"

#include <nlohmann/json.hpp>

namespace {

namespace synthetic = vistrel::synthetic;
using engine::Vector3;
using Status = vistrel::VastaTrackerLocalizationStatus;
using nlohmann::json;

const std::string kPack = HALVANE_SOURCE_DIR "/assets/SamplePlaces";

Vector3 Engine(Vector3 rightHanded) { return {rightHanded.x, rightHanded.y, -rightHanded.z}; }

struct ViewCase {
    const char* name;
    const char* place;
    Vector3 position, target;  // the scene file's frame
    bool found;
    float toleranceM = 0;  // position error allowed when found
};

// Near and beyond the mapped walks, from the side, too far off, and looking away. The
// tolerances are the sample walks' goals: 5 cm near the mapping path, 15 cm far from it.
const ViewCase kViews[] = {
    {"plaza from its near walk", "plaza", {-1, 1.6f, -1.5f}, {0, 1.7f, -6}, true, 0.05f},
    {"plaza from 11 m", "plaza", {0, 1.6f, 5}, {0, 1.6f, -6}, true, 0.15f},
    {"plaza from the side", "plaza", {-3, 1.6f, 1}, {-1.5f, 1.6f, -6}, true, 0.15f},
    {"archive from its near walk", "archive", {-1, 1.6f, -1}, {-0.5f, 1.6f, -5}, true, 0.05f},
    {"plaza from 30 m", "plaza", {0, 1.6f, 24}, {0, 1.6f, -6}, false},
    {"plaza looking away", "plaza", {0, 1.6f, -1}, {0, 1.6f, 6}, false},
};

TEST(VirtualCameraFrames, AreLocalizedWhereTheBlockIsAndOnlyInReach) {
    auto maps = halvane_place::ReadPackMaps(kPack, {"plaza", "archive"});
    ASSERT_TRUE(maps) << maps.Error();
    halvane_place::VisualLocalizer localizer(std::move(maps).Value());
    vistrel::JpegEncoder encoder(85);
    for (const ViewCase& c : kViews) {
        SCOPED_TRACE(c.name);
        auto scene = synthetic::LoadScene(kPack + "/Places/" + c.place + "/scene.json");
        ASSERT_TRUE(scene) << scene.Error();
        synthetic::Scene& s = scene.Value();
        const vistrel::Pose device = synthetic::LookAt(Engine(c.position), Engine(c.target));
        std::vector<std::uint8_t> grey(static_cast<std::size_t>(s.width) * s.height);
        synthetic::Draw(s, device, grey.data());
        vistrel::LocalizationRequest request;
        request.width = s.width;
        request.height = s.height;
        request.intrinsics = s.intrinsics;
        request.devicePose = device;
        ASSERT_TRUE(encoder.EncodeGrey(grey.data(), s.width, s.height, request.jpeg));
        const auto answer = localizer.Localize(c.place, request);
        if (!c.found) {
            EXPECT_EQ(answer.status, Status::NotFound);
            EXPECT_TRUE(answer.blocks.empty());
            continue;
        }
        ASSERT_EQ(answer.status, Status::Found) << answer.errorMessage;
        ASSERT_EQ(answer.blocks.size(), 1u);
        // The block lands where the scene has it: device pose x camera from block.
        const vistrel::Pose placed = vistrel::Compose(device, answer.blocks[0].cameraFromBlock);
        const vistrel::Pose& truth = s.blocks.at(0).pose;
        EXPECT_EQ(answer.blocks[0].id, s.blocks.at(0).id);
        EXPECT_LT(glm::length(placed.position - truth.position), c.toleranceM);
        EXPECT_GT(std::fabs(glm::dot(placed.rotation, truth.rotation)), std::cos(glm::radians(1.0f) / 2));
    }
}

// The viewer as a content author runs it: the plaza walked with the virtual camera against the
// development cloud with visual localization. The walk starts 30 m off, where nothing can be
// found, and W walks it towards the facade until the cloud finds the block in the drawn frames;
// then the annotations and the content are placed in view. It draws nothing (the demo keeps
// the screenshots): offscreen drawing at 1280x720 would make it five times slower on two cores.
class VirtualWalk : public mainmenu::MenuFlow {
protected:
    VirtualWalk() {
        options_.location = "48.8584,2.2945";
        options_.virtualScenes = {"plaza=" + kPack + "/Places/plaza/scene.json"};
        options_.localizer = "live";
        auto maps = halvane_place::ReadPackMaps(kPack, {"plaza"});
        EXPECT_TRUE(maps) << maps.Error();
        cloud_->SetLocalizer(std::make_shared<halvane_place::VisualLocalizer>(std::move(maps).Value()));
        cloud_->SetMinRequestInterval("plaza", 0);
    }
};

TEST_F(VirtualWalk, WalkingTowardsTheBlockGetsItLocalizedLiveAndTheContentShows) {
    // 30 m from the facade; 15 s of W at 1.4 m/s bring the camera to 9 m, about where the
    // far sample walk goes, and it rests there for answers from where it stands; the block is
    // then within the far walk's 95th-percentile error of the truth.
    Script("camera 0 1.6 24 at 0 1.6 -6\npress phone\nwait maplist\npick label plaza\nwait 240\nkey W 900\n"
           "wait localized\nwait content\nwait 150\ncamera 0 1.6 24 at 0 1.6 -6\nwait 300\nquit\n");
    const auto r = RunApp();
    ASSERT_EQ(r.scriptError, "");
    ASSERT_EQ(r.arScenes.size(), 1u);
    const json v = json::parse(r.arScenes[0]);
    EXPECT_EQ(v["frameSource"], "vistrel.VirtualCameraFrameSource");
    // Answered by the visual localizer: not found from afar, then found once near enough, and
    // not again once the script has put the camera back where it started.
    const json& t = v["localizationTimeline"];
    std::vector<std::string> statuses;
    for (const json& a : t)
        if (a["outcome"] == "answered") statuses.push_back(a["status"]);
    ASSERT_GE(statuses.size(), 3u) << t.dump();
    EXPECT_EQ(statuses.front(), "NotFound") << t.dump();
    EXPECT_NE(std::find(statuses.begin(), statuses.end(), "Found"), statuses.end()) << t.dump();
    EXPECT_EQ(statuses.back(), "NotFound") << t.dump();
    ASSERT_EQ(v["blocksFound"].size(), 1u) << t.dump();
    const json& block = v["blocksFound"][0];
    EXPECT_EQ(block["id"], "3d7e003c-7c63-4604-8af3-b2d8f0a7e0c8");
    EXPECT_LT(glm::length(Vector3(block["position"][0], block["position"][1], block["position"][2])), 0.15f) << t.dump();
    // The content stands in the picture the author sees.
    int inView = 0;
    for (const json& a : v["annotations"]) {
        const json& p = a["view"];
        if (!a["block"].get<std::string>().empty() && p.is_array() && p[0] >= 0 && p[0] <= 1 && p[1] >= 0 && p[1] <= 1) ++inView;
    }
    EXPECT_GT(inView, 0) << v["annotations"].dump();
    int created = 0;
    for (const json& c : v["contents"]) created += c["outcome"] == "created";
    EXPECT_GT(created, 0) << v["contents"].dump();
}

}  // namespace

namespace {

// Refused before anything runs, naming what is wrong: a walk step that cannot be read and a
// place scene that is not there.
TEST_F(VirtualWalk, UnreadableWalkStepsAndAMissingSceneAreRefused) {
    struct Case {
        const char* script;
        const char* scene;
        const char* error;
    } cases[] = {
        {"key W\n", nullptr, "script line 1"},
        {"key W 0\n", nullptr, "script line 1"},
        {"key W ten\n", nullptr, "script line 1"},
        {"key Wkey 10\n", nullptr, "script line 1"},  // no such key
        {"camera 0 1.6 5 at 0 1.6\n", nullptr, "script line 1"},
        {"camera 0 1.6 5 to 0 1.6 -6\n", nullptr, "script line 1"},
        {"camera 0 1.6 5 at 0 1.6 5\n", nullptr, "script line 1"},   // no direction
        {"camera 3e38 1.6 0 at -3e38 1.6 0\n", nullptr, "script line 1"},  // beyond any scene, and apart by more than a float holds
        {"camera 0 nan 5 at 0 1.6 -6\n", nullptr, "script line 1"},
        {"quit\n", "plaza=/no/such/scene.json", "the place scene '/no/such/scene.json' is not a file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        Script(c.script);
        if (c.scene) options_.virtualScenes = {c.scene};
        std::string error;
        RunApp(2, &error);
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
    // Looking straight up or down is a camera like any other.
    for (const char* script : {"camera 0 1.6 5 at 0 9 5\nquit\n", "camera 0 1.6 -3 at 0 0 -3\nquit\n"}) {
        SCOPED_TRACE(script);
        Script(script);
        options_.virtualScenes = {"plaza=" + kPack + "/Places/plaza/scene.json"};
        std::string error;
        RunApp(0, &error);
        EXPECT_EQ(error, "");
    }
}

}  // namespace
