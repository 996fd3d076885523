// What the frame machinery adds over calling the same per-frame hooks directly, and the
// cost of resuming routines that wait one frame.
#include "engine/engine.h"
#include "engine/log.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

namespace {

struct Empty : engine::Component {
    void OnUpdate() override {}
};

struct World {
    World(int n) {
        engine::Log::SetConsole(false);
        engine::SceneManager::Register("Bench/Start", [](engine::Scene&) {});
        engine::SceneManager::LoadStartScene("Bench/Start");
        for (int i = 0; i < n; ++i) comps.push_back(engine::GameObject::Create("o")->AddComponent<Empty>());
        clock.Step();  // starts
    }
    engine::Engine eng;
    engine::ManualClock clock{eng};
    std::vector<engine::Component*> comps;
};

double Seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

// ratio = one frame of 10,000 active components / a plain loop calling their hook directly.
void BM_FrameVsPlainLoop(benchmark::State& state) {
    World w(10000);
    double frame = 0, loop = 0;
    long long rounds = 0;
    for (auto _ : state) {
        // Alternate which one runs first so that neither always finds the caches warm.
        const bool loopFirst = rounds % 2 == 0;
        auto t0 = std::chrono::steady_clock::now();
        if (loopFirst) {
            for (engine::Component* c : w.comps) c->OnUpdate();
            benchmark::ClobberMemory();
        } else {
            w.clock.Step();
        }
        auto t1 = std::chrono::steady_clock::now();
        if (loopFirst) {
            w.clock.Step();
        } else {
            for (engine::Component* c : w.comps) c->OnUpdate();
            benchmark::ClobberMemory();
        }
        auto t2 = std::chrono::steady_clock::now();
        frame += Seconds(loopFirst ? t2 - t1 : t1 - t0);
        loop += Seconds(loopFirst ? t1 - t0 : t2 - t1);
        ++rounds;
    }
    state.counters["frame_us"] = frame / rounds * 1e6;
    state.counters["loop_us"] = loop / rounds * 1e6;
    state.counters["ratio"] = frame / loop;
}
BENCHMARK(BM_FrameVsPlainLoop)->Unit(benchmark::kMicrosecond);

engine::Routine WaitForever() {
    while (true) co_await engine::NextFrame{};
}

// Cost per routine of a frame in which 10,000 routines each resume once.
void BM_ResumeRoutines(benchmark::State& state) {
    World w(0);
    auto* host = engine::GameObject::Create("host")->AddComponent<Empty>();
    w.clock.Step();
    double withRoutines = 0;
    long long rounds = 0;
    for (int i = 0; i < 10000; ++i) host->StartCoroutine(WaitForever());
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        w.clock.Step();
        auto t1 = std::chrono::steady_clock::now();
        withRoutines += Seconds(t1 - t0);
        ++rounds;
    }
    state.counters["ns_per_routine"] = withRoutines / rounds / 10000 * 1e9;
}
BENCHMARK(BM_ResumeRoutines)->Unit(benchmark::kMicrosecond);

}  // namespace
