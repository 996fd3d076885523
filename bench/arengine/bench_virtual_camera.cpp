// BM_VirtualCameraFrame: one frame of the virtual camera (the desktop preview of a place): the
//   plaza's synthetic scene drawn at its 480 x 360 camera from poses along a walk towards the
//   facade, each plane mapped onto its pixels with texture levels. Baseline, in the same run
//   and from the same poses: the same picture by the plain method, one ray per pixel traced
//   against every plane (the place tool's tracer, without its 3x3 samples). `ratio` = ours
//   over baseline; `frame_ms` is what one frame costs the main thread, `fps` its bound.
#include "arengine/synthetic_place.h"
#include "interleaved.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>

namespace {

namespace synthetic = vistrel::synthetic;

void BM_VirtualCameraFrame(benchmark::State& state) {
    auto loaded = synthetic::LoadScene(HALVANE_SOURCE_DIR "/assets/SamplePlaces/Places/plaza/scene.json");
    if (!loaded) {
        state.SkipWithError(loaded.Error().c_str());
        return;
    }
    synthetic::Scene& scene = loaded.Value();
    const int W = scene.width, H = scene.height;
    const auto& in = scene.intrinsics;
    std::vector<const synthetic::Plane*> planes;
    for (const auto& p : scene.planes) planes.push_back(&p);
    std::vector<std::uint8_t> ours(static_cast<std::size_t>(W) * H), plain(ours.size());
    synthetic::Draw(scene, synthetic::LookAt({0, 1.6f, -10}, {0, 1.6f, 6}), ours.data());  // texture levels made
    benchsupport::Interleaved timed;
    for (auto _ : state) {
        const long long rounds = timed.rounds;
        // Walking from 10 m to 2 m off the facade, turning a little.
        const float z = -10 + static_cast<float>(rounds % 40) * 0.2f;
        const vistrel::Pose pose = synthetic::LookAt({std::sin(rounds * 0.1f), 1.6f, z}, {0, 1.5f, 6});
        auto runOurs = [&] {
            synthetic::Draw(scene, pose, ours.data());
            benchmark::DoNotOptimize(ours.data());
        };
        auto runBase = [&] {
            const glm::mat3 rot = glm::mat3_cast(pose.rotation);
            for (int v = 0; v < H; ++v)
                for (int u = 0; u < W; ++u) {
                    const engine::Vector3 dir(static_cast<float>((u + 0.5 - in.cx) / in.fx),
                                              static_cast<float>(-(v + 0.5 - in.cy) / in.fy), 1.f);
                    const float g = synthetic::Trace(planes, pose.position, glm::normalize(rot * dir), scene.sky);
                    plain[static_cast<std::size_t>(v) * W + u] = static_cast<std::uint8_t>(std::lround(g));
                }
            benchmark::DoNotOptimize(plain.data());
        };
        timed.Round(runOurs, runBase);
    }
    state.counters["frame_ms"] = timed.OursSeconds() * 1e3;
    state.counters["baseline_ms"] = timed.BaseSeconds() * 1e3;
    state.counters["fps"] = 1 / timed.OursSeconds();
    state.counters["ratio"] = timed.Ratio();
}
BENCHMARK(BM_VirtualCameraFrame)->Unit(benchmark::kMillisecond);

}  // namespace
