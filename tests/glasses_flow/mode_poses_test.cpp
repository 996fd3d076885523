// Where the found block lands, in every way the viewer gets its frames: the phone replaying a
// walk, the glasses replaying it, and the virtual camera walking the place's scene, answered
// by the development cloud's recorded answers or its visual localizer. The archive's block
// stands 4 m off the origin, turned 30 degrees, so a pose composed in the wrong order or
// with another moment's device pose shows. Each run visits the place twice, entered at once
// or after a while on the map list, and the block must stand where the scene has it, and
// where the phone put it on the same walk.
#include "arengine/recording.h"
#include "main_menu/menu_fixture.h"
#include "visual_localizer.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using engine::Quaternion;
using engine::Vector3;
using mainmenu::Joined;
using nlohmann::json;

const std::string kPack = HALVANE_SOURCE_DIR "/assets/SamplePlaces";
const std::string kWalk = kPack + "/Places/archive/walks/far.hvrec";
constexpr float kMetres = 0.10f, kDegrees = 2.0f;

enum class Mode { Phone, Glasses, VirtualCamera };
enum class Answers { Recorded, Visual };

struct Pose {
    Vector3 position{0, 0, 0};
    Quaternion rotation = engine::IdentityRotation();
};

float Degrees(const Quaternion& a, const Quaternion& b) {
    return glm::degrees(2.f * std::acos(std::min(1.f, std::fabs(glm::dot(a, b)))));
}

struct Case {
    const char* name;
    Mode mode;
    Answers answers;
};

struct Entry {
    const char* name;
    int framesInList;  // on the map list before each visit
};
const Entry kAtOnce{"entered at once", 0};
const Entry kAfterAWhile{"entered after 240 frames on the map list", 240};

// A row of the table: a mode and the entry; a glasses row also runs the phone on the same
// walk with the same answers, and compares.
struct Row {
    const char* name;
    Case mode;
    Entry entry;
};

class ModePoses : public mainmenu::MenuFlow {
protected:
    ModePoses() {
        ServeRegions(mainmenu::RegionFile({{"archive", std::pair{45.764, 4.8357}}}));
        auto truth = vistrel::RecordingReader::Open(kWalk);
        EXPECT_TRUE(truth) << truth.Error();
        if (truth) {
            const auto& block = truth.Value()->info(0).groundTruth.at(0);
            truthId_ = block.id;
            truth_ = {block.pose.position, block.pose.rotation};
        }
    }

    // Runs the two visits of one case; the block's pose after each.
    std::vector<Pose> Visits(const Case& c, const Entry& e) {
        ForgetProcessState();
        options_ = {};
        options_.streamingAssets = assets_.str();
        options_.persistentData = data_.str();
        options_.deploymentPath = deployment_;
        options_.reachability = "reachable";
        options_.manualClock = true;
        options_.headless = true;
        options_.maxFrames = 15000;
        options_.location = "45.764,4.8357";
        if (c.mode == Mode::VirtualCamera) options_.virtualScenes = {"archive=" + kPack + "/Places/archive/scene.json"};
        else options_.recordings = {"archive=" + kWalk};
        if (c.answers == Answers::Visual) {
            auto maps = halvane_place::ReadPackMaps(kPack, {"archive"});
            EXPECT_TRUE(maps) << maps.Error();
            cloud_->SetLocalizer(std::make_shared<halvane_place::VisualLocalizer>(std::move(maps).Value()));
        } else {
            cloud_->SetLocalizer(nullptr);  // the pack's recorded answers
        }
        const std::string list = e.framesInList ? "wait " + std::to_string(e.framesInList) + "\n" : "";
        const std::string visit = list + "pick label archive\nwait localized\nwait 30\n";
        Script(std::string(c.mode == Mode::Glasses ? "press glasses\n" : "press phone\n") + "wait maplist\n" + visit +
               "back\nwait maplist\n" + visit + "quit\n");
        const auto r = RunApp();
        EXPECT_EQ(r.scriptError, "");
        std::vector<Pose> out;
        for (const std::string& text : r.arScenes) {
            const json v = json::parse(text);
            EXPECT_EQ(v["label"], "archive");
            if (v["blocksFound"].size() != 1u) {
                ADD_FAILURE() << "blocks found: " << v["blocksFound"].dump() << "\n" << v["localizationTimeline"].dump();
                continue;
            }
            const json& b = v["blocksFound"][0];
            EXPECT_EQ(b["id"], truthId_);
            const json &p = b["position"], &q = b["rotation"];
            // Quaternions are written x, y, z, w.
            out.push_back({Vector3(p[0], p[1], p[2]), Quaternion(q[3].get<float>(), q[0].get<float>(), q[1].get<float>(), q[2].get<float>())});
        }
        EXPECT_EQ(out.size(), 2u) << "two visits";
        return out;
    }

    std::string truthId_;
    Pose truth_;
};

class ModePoseTable : public ModePoses, public testing::WithParamInterface<Row> {
protected:
    // The visits' errors against the truth, printed for the record.
    void CheckAgainstTheTruth(const Case& c, const Entry& e, const std::vector<Pose>& visits) {
        for (std::size_t i = 0; i < visits.size(); ++i) {
            SCOPED_TRACE(std::string(c.name) + ", " + e.name + ", visit " + std::to_string(i + 1));
            const float metres = glm::length(visits[i].position - truth_.position);
            const float degrees = Degrees(visits[i].rotation, truth_.rotation);
            std::printf("%-52s %-42s visit %zu: %.3f m, %.2f deg from the truth\n", c.name, e.name, i + 1, metres, degrees);
            EXPECT_LT(metres, kMetres);
            EXPECT_LT(degrees, kDegrees);
        }
    }
};

TEST_P(ModePoseTable, TheFoundBlockStandsWhereTheSceneHasIt) {
    const Row& row = GetParam();
    const std::vector<Pose> visits = Visits(row.mode, row.entry);
    CheckAgainstTheTruth(row.mode, row.entry, visits);
    if (row.mode.mode != Mode::Glasses) return;
    const Case phoneCase{"phone replaying the same walk", Mode::Phone, row.mode.answers};
    const std::vector<Pose> phone = Visits(phoneCase, row.entry);
    CheckAgainstTheTruth(phoneCase, row.entry, phone);
    for (std::size_t i = 0; i < std::min(visits.size(), phone.size()); ++i) {
        SCOPED_TRACE("visit " + std::to_string(i + 1) + " against the phone's");
        const float metres = glm::length(visits[i].position - phone[i].position);
        const float degrees = Degrees(visits[i].rotation, phone[i].rotation);
        std::printf("%-52s %-42s visit %zu: %.3f m, %.2f deg from the phone's\n", row.mode.name, row.entry.name, i + 1,
                    metres, degrees);
        EXPECT_LT(metres, kMetres);
        EXPECT_LT(degrees, kDegrees);
    }
}

const Case kGlassesRecorded{"glasses replaying the walk, recorded answers", Mode::Glasses, Answers::Recorded};
const Case kGlassesVisual{"glasses replaying the walk, visual localizer", Mode::Glasses, Answers::Visual};
const Case kVirtual{"virtual camera in the place's scene, visual localizer", Mode::VirtualCamera, Answers::Visual};

INSTANTIATE_TEST_SUITE_P(Modes, ModePoseTable,
                         testing::Values(Row{"GlassesRecordedAtOnce", kGlassesRecorded, kAtOnce},
                                         Row{"GlassesRecordedAfterAWhile", kGlassesRecorded, kAfterAWhile},
                                         Row{"GlassesVisualAtOnce", kGlassesVisual, kAtOnce},
                                         Row{"GlassesVisualAfterAWhile", kGlassesVisual, kAfterAWhile},
                                         Row{"VirtualCameraAtOnce", kVirtual, kAtOnce},
                                         Row{"VirtualCameraAfterAWhile", kVirtual, kAfterAWhile}),
                         [](const testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

}  // namespace
