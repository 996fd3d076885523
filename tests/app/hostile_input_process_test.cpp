// The viewer as a process on hostile input: for each input that once crashed, froze or
// exhausted it, the viewer is started on it, the test waits until the viewer is inside that
// input (the line that shows it met it), and a stop signal ends the run as any quit does:
// exit 0 with its report. How long the exit took and how much memory the viewer held are
// printed; they are figures, not what the test waits on.
#include "../engine_assets/glb_files.h"
#include "arengine/block_holder.h"
#include "arengine/localization_protocol.h"
#include "arengine/recording.h"
#include "refcloud/ref_cloud.h"
#include "support/child_process.h"
#include "support/scan_bomb.h"
#include "support/temp_dir.h"
#include "support/viewer_fixture.h"

#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <turbojpeg.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>

namespace {

namespace fs = std::filesystem;
using testsupport::ChildProcess;
using Clock = std::chrono::steady_clock;
using json = nlohmann::json;

const fs::path kPack = fs::path(HALVANE_SOURCE_DIR) / "assets/SamplePlaces";

std::string ReadAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// A field of /proc/<pid>/status in bytes (0 when it cannot be read).
std::uint64_t StatusBytes(pid_t pid, const std::string& field) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(field + ":", 0) == 0) return std::stoull(line.substr(field.size() + 1)) * 1024;
    return 0;
}

// A flat grey picture as a progressive JPEG whose last scan is repeated `copies` times: each
// copy is another pass over every coefficient, so a decoder without a scan limit spends
// seconds on a few hundred kilobytes.
std::string ScanBomb(int width, int height, int copies) {
    std::vector<unsigned char> grey(static_cast<std::size_t>(width) * height);
    for (std::size_t i = 0; i < grey.size(); ++i) grey[i] = static_cast<unsigned char>(i / width % 64 < 32 ? 96 : 160);
    tjhandle tj = tjInitCompress();
    unsigned char* out = nullptr;
    unsigned long size = 0;
    const int rc = tjCompress2(tj, grey.data(), width, 0, height, TJPF_GRAY, &out, &size, TJSAMP_GRAY, 90, TJFLAG_PROGRESSIVE);
    std::string progressive = rc == 0 ? std::string(reinterpret_cast<char*>(out), size) : std::string();
    tjFree(out);
    tjDestroy(tj);
    if (progressive.empty()) return {};
    return testsupport::ScanBomb(progressive, copies);
}

// The plaza's far walk with every frame a scan bomb of the walk's own size, so the file and
// each frame's size are sound and only the pictures are hostile.
void WriteScanBombWalk(const fs::path& path) {
    auto walk = vistrel::RecordingReader::Open(kPack / "Places/plaza/walks/far.hvrec");
    ASSERT_TRUE(walk) << walk.Error();
    const auto& source = *walk.Value();
    vistrel::RecordingHeader header;
    header.pixelFormat = vistrel::PixelFormat::Jpeg;
    header.width = source.header().width;
    header.height = source.header().height;
    header.intrinsics = source.header().intrinsics;
    header.label = "plaza";
    const std::string bomb = ScanBomb(header.width, header.height, 1000);
    ASSERT_FALSE(bomb.empty());
    auto writer = vistrel::RecordingWriter::Create(path, header);
    ASSERT_TRUE(writer) << writer.Error();
    for (std::size_t i = 0; i < std::min<std::size_t>(source.frameCount(), 8); ++i) {
        vistrel::RecordedFrameInfo info = source.info(i);
        info.groundTruth.clear();
        info.answer.reset();
        const auto appended = writer.Value()->Append(info, bomb);
        ASSERT_TRUE(appended) << appended.Error();
    }
    const auto finished = writer.Value()->Finish();
    ASSERT_TRUE(finished) << finished.Error();
}

json Pose(json position, json rotation) { return {{"position", position}, {"rotation", rotation}}; }

const char* kPlazaBlock = "3d7e003c-7c63-4604-8af3-b2d8f0a7e0c8";

class ViewerOnHostileInput : public testsupport::ViewerFixture {
protected:
    std::vector<std::string> Args(const std::string& script, std::vector<std::string> extra) const {
        // The frame cap is only a safety net: each run is stopped by the test long before.
        extra.insert(extra.begin(), {"--verbose", "--max-frames", "7200"});
        return ViewerFixture::Args(script, extra);
    }
};

// Each case: what it sets up (cloud faults, files), the viewer's script and options, and the
// line that shows the viewer has met the hostile input. The viewer runs on after its script
// (a frame cap ends it should the line never come: the output then ends without it).
struct RunningCase {
    const char* name;
    std::function<void(refcloud::RefCloud&, const fs::path& work)> setUp;
    std::string script;
    std::function<std::vector<std::string>(const fs::path& work)> options;
    std::string insideLine;
    // What the report must show of it, beyond the signal's exit.
    std::function<void(const json& report, const std::string& reportText)> check;
    // When not 0: the most memory the viewer may have held by then.
    std::uint64_t maxPeakBytes = 0;
};

std::string FaultBody(json answer) { return answer.dump(); }

// Into the plaza; the script ends there, so that no step is left waiting when the signal
// comes (that would make the run a script error), and the viewer runs on: it localizes and
// loads the place's content by itself.
const std::string kLocalizeScript = "press phone\nwait maplist\npick label plaza\n";

std::vector<std::string> PlazaWalk(const fs::path&) { return {"--recording", (kPack / "Places/plaza/walks/far.hvrec").string()}; }

TEST_F(ViewerOnHostileInput, AStopSignalEndsTheRunWithItsReportWhileInsideIt) {
    const RunningCase cases[] = {
        {"a walk of progressive JPEG scan bombs",
         [](refcloud::RefCloud&, const fs::path& work) { WriteScanBombWalk(work / "bombs.hvrec"); },
         kLocalizeScript,
         [](const fs::path& work) { return std::vector<std::string>{"--recording", "plaza=" + (work / "bombs.hvrec").string()}; },
         "could not be read",
         [](const json& report, const std::string&) {
             EXPECT_TRUE(report["arScene"]["blocksFound"].empty()) << report["arScene"];
         }},
        {"an answer naming 20,000 blocks",
         [](refcloud::RefCloud& cloud, const fs::path&) {
             json blocks = json::array();
             for (int i = 0; i < 20000; ++i)
                 blocks.push_back({{"id", "stranger-" + std::to_string(i)}, {"pose", Pose({0, 0, 2}, {0, 0, 0, 1})}});
             cloud.SetFault(std::string(vistrel::kLocalizationPath),
                            refcloud::Fault{.body = FaultBody({{"status", "Found"}, {"blocks", blocks}, {"calculationDuration", 0.01}})});
         },
         kLocalizeScript, PlazaWalk, "block ids that are not taken",
         [](const json& report, const std::string&) {
             // Before the place's own blocks are known a few may be taken; never thousands.
             EXPECT_LE(report["arScene"]["blocksFound"].size(), vistrel::BlockHolder::kMaxUnconfirmedBlocks);
         }},
        {"a NotFound answer with a 10 MB error text",
         [](refcloud::RefCloud& cloud, const fs::path&) {
             cloud.SetFault(std::string(vistrel::kLocalizationPath),
                            refcloud::Fault{.body = FaultBody({{"status", "NotFound"},
                                                               {"errorMessage", std::string(10 << 20, 'e')},
                                                               {"calculationDuration", 0.01}})});
         },
         kLocalizeScript, PlazaWalk, "eeeeeeeeeeeeeeee",
         [](const json& report, const std::string& text) {
             EXPECT_LT(text.size(), 1u << 20) << "the service's text is cut in the report";
             for (const auto& a : report["arScene"]["localizationTimeline"])
                 EXPECT_LE(a["reason"].get<std::string>().size(), 600u) << a["attempt"];
         }},
        {"a Found answer whose rotation overflows a float's length",
         [](refcloud::RefCloud& cloud, const fs::path&) {
             const json blocks = json::array({{{"id", kPlazaBlock}, {"pose", Pose({0, 0, -2}, {2e19, 2e19, 0, 1})}}});
             cloud.SetFault(std::string(vistrel::kLocalizationPath),
                            refcloud::Fault{.body = FaultBody({{"status", "Found"}, {"blocks", blocks}, {"calculationDuration", 0.01}})});
         },
         kLocalizeScript, PlazaWalk, "not a unit quaternion",
         [](const json& report, const std::string&) {
             EXPECT_TRUE(report["arScene"]["blocksFound"].empty()) << report["arScene"]["blocksFound"];
         }},
        {"a Found answer at 3e38 metres",
         [](refcloud::RefCloud& cloud, const fs::path&) {
             const json blocks = json::array({{{"id", kPlazaBlock}, {"pose", Pose({3e38, 0, -2}, {0, 0, 0, 1})}}});
             cloud.SetFault(std::string(vistrel::kLocalizationPath),
                            refcloud::Fault{.body = FaultBody({{"status", "Found"}, {"blocks", blocks}, {"calculationDuration", 0.01}})});
         },
         kLocalizeScript, PlazaWalk, "more than 10000 m from the camera",
         [](const json& report, const std::string&) {
             EXPECT_TRUE(report["arScene"]["blocksFound"].empty()) << report["arScene"]["blocksFound"];
         }},
        {"a bundle whose assets wear three 16384x16384 pictures",
         [](refcloud::RefCloud& cloud, const fs::path&) {
             const assetstest::Bytes small = assetstest::EncodeJpeg(assetstest::Bytes(64 * 64 * 3, 128), 64, 64);
             const assetstest::Bytes huge = assetstest::AnnounceJpegSize(small, 16384, 16384);
             assetstest::TriangleFile file = assetstest::TexturedTriangles({huge, huge, huge}, 3);
             // The plaza's contents take these two from the bundle.
             file.json["nodes"][0]["name"] = "Sign";
             file.json["nodes"][1]["name"] = "Pillar";
             const assetstest::Bytes glb = file.Glb();
             cloud.SetFault("/files/Bundles/props.glb", refcloud::Fault{.body = std::string(glb.begin(), glb.end())});
         },
         kLocalizeScript, PlazaWalk, "would pass the bundle's budget",
         [](const json& report, const std::string&) {
             EXPECT_FALSE(report["arScene"]["blocksFound"].empty()) << "localized as usual";
         },
         // Decoding the three took 3 GB.
         1u << 30},
        {"an annotation-set id that climbs out of its address",
         [](refcloud::RefCloud& cloud, const fs::path&) {
             std::string config = ReadAll(kPack / "Configs/MapInfoConfig.json");
             const auto replace = [&](const std::string& from, const std::string& to) {
                 for (std::size_t at; (at = config.find(from)) != std::string::npos;) config.replace(at, from.size(), to);
             };
             replace("6f78dc9f-b9b3-48d0-8bc7-e58f64bdebde", "../../files/Pictures/atrium.jpg#");
             replace("{{BASE}}", cloud.BaseUrl());
             replace("{{PORT}}", std::to_string(cloud.Port()));
             cloud.SetFault("/files/Configs/MapInfoConfig.json", refcloud::Fault{.body = config});
         },
         kLocalizeScript, PlazaWalk, "is not a UUID text",
         [](const json& report, const std::string&) {
             const auto errors = report["arScene"]["annotationErrors"].dump();
             EXPECT_NE(errors.find("is not a UUID text"), std::string::npos) << errors;
         }},
        {"a content path naming a FIFO",
         [](refcloud::RefCloud& cloud, const fs::path& work) {
             fs::create_directories(work / "data");
             ASSERT_EQ(::mkfifo((work / "data/pipe.glb").c_str(), 0600), 0);
             std::string config = ReadAll(kPack / "Configs/ContentsConfig.json");
             for (std::size_t at; (at = config.find("{{BASE}}/files/Bundles/props.glb")) != std::string::npos;)
                 config.replace(at, std::string("{{BASE}}/files/Bundles/props.glb").size(), "data://pipe.glb");
             cloud.SetFault("/files/Configs/ContentsConfig.json", refcloud::Fault{.body = config});
         },
         kLocalizeScript, PlazaWalk, "is not a regular file",
         [](const json& report, const std::string&) {
             EXPECT_FALSE(report["arScene"]["blocksFound"].empty()) << "localized as usual";
         }},
    };
    for (const RunningCase& c : cases) {
        SCOPED_TRACE(c.name);
        cloud_->ClearFaults();
        fs::remove_all(work_.path() / "data");
        fs::remove(work_.path() / "report.json");
        c.setUp(*cloud_, work_.path());
        if (HasFatalFailure()) return;
        ChildProcess viewer(Args(c.script, c.options(work_.path())), Env());
        ASSERT_TRUE(viewer.WaitForLine(c.insideLine)) << viewer.Output();
        const std::uint64_t peak = StatusBytes(viewer.Pid(), "VmHWM");
        const auto signalled = Clock::now();
        viewer.Signal(SIGTERM);
        const int code = viewer.Wait();
        const double exitMs = std::chrono::duration<double, std::milli>(Clock::now() - signalled).count();
        std::printf("%-58s exit %d, %.0f ms after the stop signal, peak RSS %.0f MB\n", c.name, code, exitMs,
                    static_cast<double>(peak) / (1 << 20));
        EXPECT_EQ(code, 0) << viewer.Output();
#if !defined(__SANITIZE_ADDRESS__)
        // (AddressSanitizer's shadow and quarantine are not the viewer's memory.)
        if (c.maxPeakBytes) EXPECT_LE(peak, c.maxPeakBytes);
#endif
        const std::string text = ReadAll(work_.path() / "report.json");
        ASSERT_FALSE(text.empty()) << "no report\n" << viewer.Output();
        const json report = json::parse(text);
        EXPECT_EQ(report["exitReason"], "signal");
        c.check(report, text);
    }
}

// Hostile files named on the command line or in a script are refused before the run starts,
// each with its file, its key and what was wrong, and a non-zero exit.
TEST_F(ViewerOnHostileInput, FilesThatWouldBreakTheRunAreRefusedAtTheStart) {
    json scene = json::parse(ReadAll(kPack / "Places/plaza/scene.json"));
    struct Case {
        const char* name;
        std::function<void(json&)> edit;  // of the plaza's scene; none: the scene is sound
        std::string script;
        int code;
        std::string says;
    } cases[] = {
        {"a plane with no right direction", [](json& s) { s["planes"][0]["right"] = {0, 0, 0}; }, kLocalizeScript, 2,
         "planes[0].right: a direction must not be zero"},
        {"a plane's right along its up", [](json& s) { s["planes"][0]["right"] = {0, 2, 0}; }, kLocalizeScript, 2,
         "planes[0].right: must not be parallel to up"},
        {"a texture of 1e300 pixels a metre", [](json& s) { s["planes"][0]["texture"]["pixelsPerMetre"] = 1e300; },
         kLocalizeScript, 2, "planes[0].texture.pixelsPerMetre"},
        {"a camera step beyond any float", nullptr, "camera 3e38 1.6 0 at -3e38 1.6 0\n" + kLocalizeScript, 2, "script line 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        json edited = scene;
        if (c.edit) c.edit(edited);
        std::ofstream(work_ / "scene.json") << edited.dump();
        const auto started = Clock::now();
        const auto outcome =
            testsupport::RunToEnd(Args(c.script, {"--virtual-camera", "plaza=" + (work_ / "scene.json")}), Env());
        std::printf("%-58s exit %d after %.0f ms\n", c.name, outcome.code,
                    std::chrono::duration<double, std::milli>(Clock::now() - started).count());
        EXPECT_EQ(outcome.code, c.code) << outcome.output;
        EXPECT_NE(outcome.output.find(c.says), std::string::npos) << outcome.output;
        if (c.edit) {
            EXPECT_NE(outcome.output.find(work_ / "scene.json"), std::string::npos) << outcome.output;
        }
    }
}

}  // namespace
