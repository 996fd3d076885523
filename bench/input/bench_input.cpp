// BM_GlassesFrameHandOver: a raw 1280x720 YUV frame through the glasses source's camera
//   callback (size check, pooled buffer, copy, pending exchange) against a plain memcpy of
//   the same bytes into one of as many rotating buffers as the pool holds. `ratio` =
//   baseline over ours (goal >= 0.8); `allocs_per_frame` once warm (goal 0).
// BM_InputDispatch: 10,000 key events (one input update each) through the action maps to a
//   SetCallbacks handler against calling the same handler directly, through its interface,
//   with the same notifications. `ratio` = ours over baseline (goal <= 3.0);
//   `allocs_per_event` once warm (0).
#include "arengine/nreal_frame_source.h"
#include "engine/engine.h"
#include "glasses/head_pose_tracker.h"
#include "glasses/session.h"
#include "glasses/simulated_device.h"
#include "input/ct_input.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <new>

#include "alloc_counter.h"
#include "interleaved.h"

using benchsupport::allocations;

namespace {

// Runs ours and the baseline once per iteration, alternating which goes first, and sets the
// counters ours_us, baseline_us and ratio (as `ratio` says: ours over baseline, or inverse).
template <class Ours, class Base>
void Interleave(benchmark::State& state, Ours&& runOurs, Base&& runBase, bool baselineOverOurs) {
    benchsupport::Interleaved timed;
    for (auto _ : state) timed.Round(runOurs, [&] { runBase(timed.rounds); });
    state.counters["ours_us"] = timed.OursSeconds() * 1e6;
    state.counters["baseline_us"] = timed.BaseSeconds() * 1e6;
    state.counters["ratio"] = baselineOverOurs ? 1 / timed.Ratio() : timed.Ratio();
}

void BM_GlassesFrameHandOver(benchmark::State& state) {
    auto& device = glasses::SimulatedDevice::Instance();
    device.Reset();
    device.SetCameraFrames([](std::uint64_t, std::vector<std::uint8_t>&, std::uint64_t&) { return false; });
    engine::Engine eng;
    engine::SceneManager::Register("Bench/Start", [](engine::Scene&) {});
    engine::SceneManager::LoadStartScene("Bench/Start");
    engine::ManualClock clock(eng);
    auto* rigRoot = engine::GameObject::Create("NRSessionRig");
    auto* head = engine::GameObject::Create("NRCameraRig");
    head->transform()->SetParent(rigRoot->transform());
    head->AddComponent<glasses::HeadPoseTracker>();
    rigRoot->AddComponent<glasses::Session>();
    auto* sessionObject = engine::GameObject::Create("ARSession");
    auto* sourceObject = engine::GameObject::Create("Source");
    sourceObject->transform()->SetParent(sessionObject->transform());
    auto* source = sourceObject->AddComponent<vistrel::NrealFrameSource>();
    source->EnableColorInput = true;
    sessionObject->AddComponent<vistrel::ARSession>();
    clock.StepFrames(5);

    const std::size_t bytes = 1280 * 720 / 2 * 3;
    std::vector<std::uint8_t> frame(bytes);
    for (std::size_t i = 0; i < bytes; ++i) frame[i] = static_cast<std::uint8_t>(i * 31);
    const std::size_t rotating = static_cast<std::size_t>(source->BufferCapacity());
    std::vector<std::vector<std::uint8_t>> plain(rotating, std::vector<std::uint8_t>(bytes));
    std::uint64_t ts = 1;
    for (int i = 0; i < 20; ++i) source->OnCameraFrameReceived({frame.data(), bytes, ts++});  // warm
    // Every counter exists before the count starts: filling them in allocates nothing then.
    for (const char* name : {"allocs_per_frame", "ours_us", "baseline_us", "ratio"}) state.counters[name] = 0;
    const long long startAllocs = allocations.load();
    const int startFrames = source->ReceivedFrameCount();
    Interleave(
        state, [&] { source->OnCameraFrameReceived({frame.data(), bytes, ts++}); },
        [&](long long round) {
            std::memcpy(plain[round % rotating].data(), frame.data(), bytes);
            benchmark::DoNotOptimize(plain[round % rotating].data());
        },
        true);
    const int accepted = source->ReceivedFrameCount() - startFrames;
    state.counters["allocs_per_frame"] =
        accepted > 0 ? static_cast<double>(allocations.load() - startAllocs) / accepted : -1;
    eng.Shutdown();
    device.Reset();
}
BENCHMARK(BM_GlassesFrameHandOver)->Unit(benchmark::kMicrosecond);

struct Handler : CTInput::IPlayerActions {
    long long sum = 0;
    void OnMove(const input::CallbackContext& c) override { sum += static_cast<int>(c.phase) + static_cast<long long>(c.value.y); }
    void OnLook(const input::CallbackContext&) override {}
    void OnFire(const input::CallbackContext&) override {}
    void OnGamepadEnter(const input::CallbackContext&) override {}
};

void BM_InputDispatch(benchmark::State& state) {
    constexpr int kEvents = 10000;
    input::InputSystem::Reset();
    input::Device* kb = input::InputSystem::AddDevice("Keyboard");
    CTInput ct;
    ct.Enable();
    Handler viaMaps, direct;
    ct.Player().SetCallbacks(&viaMaps);
    input::Action* move = ct.Player().Move();
    // The keyboard's driver knows its key; one update per event, as a frame would run it.
    input::Control* w = kb->FindControl("w");
    auto dispatch = [&] {
        for (int i = 0; i < kEvents; ++i) {
            input::InputSystem::QueueButton(w, i % 2 == 0);
            input::InputSystem::Update();
        }
    };
    dispatch();  // warm: the queue and the lists have their room
    viaMaps.sum = 0;
    for (const char* name : {"allocs_per_event", "ours_us", "baseline_us", "ratio"}) state.counters[name] = 0;
    const long long startAllocs = allocations.load();
    long long rounds = 0;
    Interleave(
        state,
        [&] {
            dispatch();
            ++rounds;
        },
        [&](long long) {
            // The same notifications to the same kind of handler object: a press starts and
            // performs Move, a release cancels it. Called through the interface as the maps
            // call it (the compiler may not see which handler it is and inline it away).
            CTInput::IPlayerActions* handler = &direct;
            benchmark::DoNotOptimize(handler);
            for (int i = 0; i < kEvents; ++i) {
                if (i % 2 == 0) {
                    handler->OnMove({move, input::ActionPhase::Started, {0, 1}, w, 0});
                    handler->OnMove({move, input::ActionPhase::Performed, {0, 1}, w, 0});
                } else {
                    handler->OnMove({move, input::ActionPhase::Canceled, {}, w, 0});
                }
                benchmark::ClobberMemory();
            }
        },
        false);
    state.counters["allocs_per_event"] =
        rounds > 0 ? static_cast<double>(allocations.load() - startAllocs) / (rounds * kEvents) : -1;
    if (viaMaps.sum != direct.sum) state.SkipWithError("the maps and the direct calls disagree");
    ct.Dispose();
    input::InputSystem::Reset();
}
BENCHMARK(BM_InputDispatch)->Unit(benchmark::kMillisecond);

}  // namespace
