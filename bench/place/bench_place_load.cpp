// Load on the development cloud's visual localization, over HTTPS on loopback to one
// in-process cloud, each viewer on its own connection sending one frame a second, spread
// over the second on its own schedule (HALVANE_LOAD_SECONDS overrides the 60 s of a run):
//
// BM_LoadEightViewers: 8 viewers of the sample plaza's walks, under the place's request
//   interval. Counters: requests, errors (anything but a 200 with an answer, a refusal for
//   the interval included), found, p50_ms, p95_ms and max_ms answer times as a viewer sees
//   them.
// BM_LoadEightViewersSquare: the held-out open square 30 m across (its map made from its
//   scene first, as the place tools make it), one viewer alone for a run, then 8 viewers
//   for a run, all sending the frames of its far walk. The one viewer's answer times are
//   the baseline: what a request costs when nothing else competes for the machine.
//   Counters: errors (both runs), p95_1_ms, p95_8_ms, "growth" = p95_8_ms / p95_1_ms (goal
//   <= 2, given as "goal"), and the medians p50_1_ms, p50_8_ms.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>
#include <unistd.h>

#include "arengine/recorded_request.h"
#include "arengine/localization_protocol.h"
#include "arengine/recording.h"
#include "eval.h"
#include "mapper.h"
#include "refcloud/pack.h"
#include "refcloud/ref_cloud.h"
#include "support/localization_client.h"
#include "synth.h"
#include "visual_localizer.h"

namespace {

namespace fs = std::filesystem;

int LoadSeconds() {
    const char* env = std::getenv("HALVANE_LOAD_SECONDS");
    return env ? std::max(1, std::atoi(env)) : 60;
}

std::vector<std::string> RequestBodies(const std::vector<fs::path>& walks) {
    std::vector<std::string> bodies;
    for (const auto& walk : walks) {
        auto rec = vistrel::RecordingReader::Open(walk).Value();
        for (std::size_t i = 0; i < rec->frameCount(); ++i)
            bodies.push_back(vistrel::EncodeLocalizationRequestBody(vistrel::RecordedRequest(*rec, i).Value()));
    }
    return bodies;
}

struct LoadFigures {
    int requests = 0, errors = 0, found = 0;
    double p50Ms = 0, p95Ms = 0, maxMs = 0;
};

// `viewers` viewers, each sending one of `bodies` a second for `seconds`, viewer v at
// v/viewers of each second.
LoadFigures RunViewers(const refcloud::RefCloud& cloud, const refcloud::PlaceCredentials& place,
                       const std::vector<std::string>& bodies, int viewers, int seconds) {
    std::mutex mutex;
    std::vector<double> times;
    std::atomic<int> errors{0}, found{0};
    std::vector<std::thread> threads;
    const auto start = std::chrono::steady_clock::now();
    for (int v = 0; v < viewers; ++v)
        threads.emplace_back([&, v] {
            testsupport::LocalizationClient client(cloud, place, 10000);
            for (int s = 0; s < seconds; ++s) {
                std::this_thread::sleep_until(start + std::chrono::milliseconds(1000 * s + 1000 * v / viewers));
                const std::string& body = bodies[static_cast<std::size_t>(v * 5 + s) % bodies.size()];
                const auto reply = client.Post(body);
                const auto answer = vistrel::DecodeLocalizationAnswer(reply.body);
                if (reply.curlCode != 0 || reply.status != 200 || !answer) ++errors;
                else if (answer.Value().status == vistrel::VastaTrackerLocalizationStatus::Found) ++found;
                std::lock_guard lock(mutex);
                times.push_back(reply.elapsedMs);
            }
        });
    for (auto& t : threads) t.join();
    std::sort(times.begin(), times.end());
    const auto at = [&](double q) { return times.empty() ? 0 : times[static_cast<std::size_t>(q * (times.size() - 1))]; };
    LoadFigures f;
    f.requests = static_cast<int>(times.size());
    f.errors = errors.load();
    f.found = found.load();
    f.p50Ms = at(0.5);
    f.p95Ms = at(0.95);
    f.maxMs = times.empty() ? 0 : times.back();
    return f;
}

void BM_LoadEightViewers(benchmark::State& state) {
    const int seconds = LoadSeconds();
    const std::string pack = HALVANE_SOURCE_DIR "/assets/SamplePlaces";
    const std::vector<std::string> bodies =
        RequestBodies({pack + "/Places/plaza/walks/near.hvrec", pack + "/Places/plaza/walks/far.hvrec"});
    refcloud::Options options;
    options.packDir = pack;
    refcloud::RefCloud cloud(options);
    cloud.SetLocalizer(std::make_shared<halvane_place::VisualLocalizer>(halvane_place::ReadPackMaps(pack, {"plaza"}).Value()));
    refcloud::PlaceCredentials plaza;
    for (const auto& p : cloud.Places())
        if (p.label == "plaza") plaza = p;
    // The pack's interval between a client's requests (200 ms) stays: each viewer keeps its own
    // connection, as a viewer process does, and is held to it on its own.

    for (auto _ : state) {
        const LoadFigures f = RunViewers(cloud, plaza, bodies, 8, seconds);
        state.counters["requests"] = f.requests;
        state.counters["errors"] = f.errors;
        state.counters["found"] = f.found;
        state.counters["p50_ms"] = f.p50Ms;
        state.counters["p95_ms"] = f.p95Ms;
        state.counters["max_ms"] = f.maxMs;
        if (f.errors > 0) state.SkipWithError("requests failed under load");
    }
}
BENCHMARK(BM_LoadEightViewers)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

// A folder removed with its contents when the run ends.
struct ScratchDir {
    fs::path path = fs::temp_directory_path() / ("halvane-load-" + std::to_string(::getpid()));
    ScratchDir() { fs::create_directories(path); }
    ~ScratchDir() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
};

void BM_LoadEightViewersSquare(benchmark::State& state) {
    const int seconds = LoadSeconds();
    const fs::path scene = HALVANE_SOURCE_DIR "/tests/place/heldout/square/scene.json";
    ScratchDir scratch;
    // The square's map, made as the place tools make a held-out place's: its mapping path
    // rendered, then mapped from the exact poses it was rendered from.
    if (auto r = halvane_place::SynthesizeRecording(scene, "mapping", scratch.path / "mapping.hvrec"); !r) {
        state.SkipWithError(r.Error().c_str());
        return;
    }
    halvane_place::MapperOptions exact;
    exact.adjustPoses = false;
    auto map = halvane_place::BuildPlaceMap(scratch.path / "mapping.hvrec", {}, exact);
    if (!map) {
        state.SkipWithError(map.Error().c_str());
        return;
    }
    if (auto r = halvane_place::SynthesizeRecording(scene, "far", scratch.path / "far.hvrec"); !r) {
        state.SkipWithError(r.Error().c_str());
        return;
    }
    const std::vector<std::string> bodies = RequestBodies({scratch.path / "far.hvrec"});

    // A pack of the one place, with the configuration files a pack must name.
    const fs::path pack = scratch.path / "pack";
    fs::create_directories(pack);
    std::ofstream(pack / "c.json") << "{}";
    nlohmann::json ids = nlohmann::json::object();
    const char* id = "aaaaaaaa-0000-0000-0000-000000000001";
    for (const char* name : refcloud::kConfigNames) ids[name] = id;
    const nlohmann::json manifest = {
        {"deployment", {{"contentKey", std::string(32, 'a')}, {"contentSecret", std::string(64, 'b')}, {"configContentIds", ids}}},
        {"contents", {{id, {{"file", "c.json"}, {"modified", 1}}}}},
        {"places",
         {{"square",
           {{"apiKey", "5a6f3c0d9e2b47a18c4d6e0f1a2b3c4d"},
            {"apiSecret", "0f1e2d3c4b5a69788796a5b4c3d2e1f00f1e2d3c4b5a69788796a5b4c3d2e1f0"},
            {"appId", "3c9a1f7e5d2b8046"},
            {"minRequestIntervalMs", 200}}}}}};
    std::ofstream(pack / "manifest.json") << manifest.dump();
    refcloud::Options options;
    options.packDir = pack;
    refcloud::RefCloud cloud(options);
    std::map<std::string, halvane_place::PlaceMap> maps;
    maps["square"] = std::move(map).Value();
    cloud.SetLocalizer(std::make_shared<halvane_place::VisualLocalizer>(std::move(maps)));
    refcloud::PlaceCredentials square;
    for (const auto& p : cloud.Places())
        if (p.label == "square") square = p;

    for (auto _ : state) {
        const LoadFigures one = RunViewers(cloud, square, bodies, 1, seconds);
        const LoadFigures eight = RunViewers(cloud, square, bodies, 8, seconds);
        state.counters["requests_1"] = one.requests;
        state.counters["requests_8"] = eight.requests;
        state.counters["errors"] = one.errors + eight.errors;
        state.counters["found_8"] = eight.found;
        state.counters["p50_1_ms"] = one.p50Ms;
        state.counters["p50_8_ms"] = eight.p50Ms;
        state.counters["p95_1_ms"] = one.p95Ms;
        state.counters["p95_8_ms"] = eight.p95Ms;
        state.counters["max_8_ms"] = eight.maxMs;
        state.counters["growth"] = one.p95Ms > 0 ? eight.p95Ms / one.p95Ms : 0;
        state.counters["goal"] = 2;
        if (one.errors + eight.errors > 0) state.SkipWithError("requests failed under load");
    }
}
BENCHMARK(BM_LoadEightViewersSquare)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

}  // namespace
