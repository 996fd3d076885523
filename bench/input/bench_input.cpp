// BM_GlassesFrameHandOver: a raw 1280x720 YUV frame through the glasses source's camera
//   callback (size check, pooled buffer, copy, pending exchange) against a plain memcpy of
//   the same bytes into one of as many rotating buffers as the pool holds. `ratio` =
//   baseline over ours (goal >= 0.8); `allocs_per_frame` once warm (goal 0).
// BM_InputDispatch: 10,000 key events (one input update each) through the action maps to a
//   SetCallbacks handler against calling the same handler directly, through its interface,
//   with the same notifications. `ratio` = ours over baseline (goal <= 3.0);
//   `allocs_per_event` once warm (0). `floor_ratio`: the same events through a dispatch
//   written for this one case only (FloorDispatch) over the same baseline, measured in the
//   same rounds: about the least any dispatch doing the maps' work can cost.
//   `ours_over_floor`: how far the maps are from that.
#include "arengine/nreal_frame_source.h"
#include "engine/engine.h"
#include "glasses/head_pose_tracker.h"
#include "glasses/session.h"
#include "glasses/simulated_device.h"
#include "input/ct_input.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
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

// The least that dispatching these key events can cost while doing the maps' work, written
// for this one case: the key's change is queued, then applied; both composites the key is a
// part of (Player/Move's and UI/Navigate's, whose "up" is "w" or "upArrow") are updated; each
// action's phase follows the value rules; notifications go through lists of the maps' own
// delegate type to the same handler. No lookups, no generality, no guards for handlers that
// change the maps.
class FloorDispatch {
public:
    FloorDispatch(input::Action* move, input::Action* navigate, const input::Control* w, CTInput::IPlayerActions* handler)
        : w_(w) {
        actions_[0].action = move;
        actions_[1].action = navigate;
        for (auto* list : {&actions_[0].started, &actions_[0].performed, &actions_[0].canceled})
            list->emplace_back(handler, &CTInput::IPlayerActions::OnMove);
        queue_.reserve(16);
    }
    void Key(bool pressed) {
        queue_.push_back({0, pressed ? 1.f : 0.f});
        benchmark::ClobberMemory();  // queued in one place, applied in another
        for (const Change& c : queue_) {
            if (keys_[c.key] == c.value) continue;
            keys_[c.key] = c.value;
            for (Action& a : actions_) Evaluate(a);
        }
        queue_.clear();
    }

private:
    using Listeners = std::vector<input::ActionEvent::Listener>;
    struct Action {
        input::Action* action = nullptr;
        input::ActionPhase phase = input::ActionPhase::Waiting;
        input::Value value;
        float strength[4] = {};  // up, down, left, right
        Listeners started, performed, canceled;
    };
    struct Change {
        int key;
        float value;
    };
    void Notify(Action& a, Listeners& list, input::ActionPhase phase) {
        a.phase = phase;
        const input::CallbackContext ctx{a.action, phase, a.value, w_, 0};
        for (auto& listener : list) listener(ctx);
    }
    void Evaluate(Action& a) {
        a.strength[0] = std::max(std::fabs(keys_[0]), std::fabs(keys_[1]));
        float x = a.strength[3] - a.strength[2], y = a.strength[0] - a.strength[1];
        const float squared = x * x + y * y;
        if (squared > 1) {
            const float length = std::sqrt(squared);
            x /= length, y /= length;
        }
        const input::Value v{x, y};
        const bool inProgress = a.phase == input::ActionPhase::Started || a.phase == input::ActionPhase::Performed;
        if (squared > 0 && !inProgress) {
            a.value = v;
            Notify(a, a.started, input::ActionPhase::Started);
            Notify(a, a.performed, input::ActionPhase::Performed);
        } else if (squared > 0) {
            if (!(v == a.value)) {
                a.value = v;
                Notify(a, a.performed, input::ActionPhase::Performed);
            }
        } else if (inProgress) {
            a.value = {};
            Notify(a, a.canceled, input::ActionPhase::Canceled);
            a.phase = input::ActionPhase::Waiting;
        }
    }

    const input::Control* w_;
    float keys_[2] = {};  // "w", "upArrow"
    Action actions_[2];   // Move, Navigate
    std::vector<Change> queue_;
};

void BM_InputDispatch(benchmark::State& state) {
    constexpr int kEvents = 10000;
    input::InputSystem::Reset();
    input::Device* kb = input::InputSystem::AddDevice("Keyboard");
    CTInput ct;
    ct.Enable();
    Handler viaMaps, direct, viaFloor;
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
    CTInput::IPlayerActions* floorHandler = &viaFloor;
    benchmark::DoNotOptimize(floorHandler);
    FloorDispatch floor(move, ct.UI().Navigate(), w, floorHandler);
    auto dispatchFloor = [&] {
        for (int i = 0; i < kEvents; ++i) floor.Key(i % 2 == 0);
    };
    // The same notifications to the same kind of handler object: a press starts and performs
    // Move, a release cancels it. Called through the interface as the maps call it (the
    // compiler may not see which handler it is and inline it away).
    auto callDirectly = [&] {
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
    };
    for (const char* name : {"allocs_per_event", "ours_us", "baseline_us", "ratio", "floor_ratio", "ours_over_floor"})
        state.counters[name] = 0;
    const long long startAllocs = allocations.load();
    benchsupport::Interleaved timed, floorTimed;
    for (auto _ : state) {
        timed.Round(dispatch, callDirectly);
        floorTimed.Round(dispatchFloor, callDirectly);
    }
    state.counters["ours_us"] = timed.OursSeconds() * 1e6;
    state.counters["baseline_us"] = timed.BaseSeconds() * 1e6;
    state.counters["ratio"] = timed.Ratio();
    state.counters["floor_ratio"] = floorTimed.Ratio();
    state.counters["ours_over_floor"] = timed.OursSeconds() / floorTimed.OursSeconds();
    state.counters["allocs_per_event"] =
        timed.rounds > 0 ? static_cast<double>(allocations.load() - startAllocs) / (timed.rounds * kEvents) : -1;
    // The direct calls ran twice per round.
    if (viaMaps.sum * 2 != direct.sum || viaFloor.sum * 2 != direct.sum)
        state.SkipWithError("the maps, the floor and the direct calls disagree");
    ct.Dispose();
    input::InputSystem::Reset();
}
BENCHMARK(BM_InputDispatch)->Unit(benchmark::kMillisecond);

}  // namespace
