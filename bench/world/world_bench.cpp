// The world model's per-frame passes and the annotation build, each against a plain loop
// that does the same work on the same data in the same run.
//   BM_BlockTriggerPass  1,000 blocks with one box test each, the user inside 10, no exits:
//                        the root's pass / 1,000 plain Contains calls; allocs_per_frame
//                        counts heap allocations during the pass.
//   BM_ParticlePass      100,000 live particles on a 50-point path: the path's steering
//                        pass / the same per-particle arithmetic in a plain loop.
//   BM_AnnotationBuild   10,000 annotations from a decoded file: building the entities /
//                        creating 10,000 bare scene objects under the same parents, the two
//                        in turn first (as in every comparison here), with the ratio of
//                        each order beside the overall one; five runs.
//                        allocs_per_annotation and baseline_allocs_per_object count the
//                        heap allocations of one more build and one more set of bare
//                        objects, made after the timed rounds.
//   BM_AnnotationBuildParts  where the build's time goes (a benchmark of its own, so that the
//                        comparison's phases inherit only each other's heap): the same bare
//                        objects each with an AnnotationEntity added (with_component_ms),
//                        and reading the fields of every annotation (read_fields_ms).
#include "content/particle_path.h"
#include "framework/entities/collider_test.h"
#include "framework/entities/root_entity.h"
#include "tessel/tessel_decoder.h"

#include "engine/engine.h"
#include "engine/log.h"
#include "engine/particles.h"

#include "alloc_counter.h"
#include "interleaved.h"
#include "tests/annotations/annotation_fixture.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

struct Engine {
    Engine() {
        // Allocations are counted only where a benchmark asks (see BM_BlockTriggerPass).
        benchsupport::counting = false;
        engine::Log::SetConsole(false);
        engine::SceneManager::Register("Bench/Start", [](engine::Scene&) {});
        engine::SceneManager::LoadStartScene("Bench/Start");
    }
    engine::Engine eng;
    engine::ManualClock clock{eng};
};

// Runs `measured` and `baseline` in turn first and reports both and their ratio.
template <class M, class B>
void Compare(benchmark::State& state, M&& measured, B&& baseline) {
    benchsupport::Interleaved timed;
    for (auto _ : state) timed.Round(measured, baseline);
    state.counters["measured_us"] = timed.OursSeconds() * 1e6;
    state.counters["baseline_us"] = timed.BaseSeconds() * 1e6;
    state.counters["ratio"] = timed.Ratio();
}

void BM_BlockTriggerPass(benchmark::State& state) {
    Engine e;
    auto* rootObject = engine::GameObject::Create("Root");
    rootObject->SetActive(false);
    std::vector<KestFramework::BoxColliderTest*> boxes;
    for (int i = 0; i < 1000; ++i) {
        auto* go = engine::GameObject::Create("Block");
        go->transform()->SetParent(rootObject->transform(), false);
        // Ten blocks around the origin hold the user; the rest lie on a far grid.
        const bool holds = i % 100 == 0;
        go->transform()->SetLocalPosition(holds ? engine::Vector3(0.1f * static_cast<float>(i / 100), 0, 0)
                                                : engine::Vector3(10.f + static_cast<float>(i % 40) * 3.f, 0,
                                                                  static_cast<float>(i / 40) * 3.f));
        go->transform()->SetLocalEulerAngles({0, static_cast<float>(i % 90), 0});
        auto* box = go->AddComponent<KestFramework::BoxColliderTest>();
        box->size = {2, 2, 2};
        boxes.push_back(box);
        go->AddComponent<KestFramework::BlockEntity>();  // a random GUID id
    }
    auto* root = rootObject->AddComponent<KestFramework::RootEntity>();
    rootObject->SetActive(true);
    auto* userObject = engine::GameObject::Create("User");
    userObject->AddComponent<KestFramework::UserEntity>();
    userObject->transform()->SetPosition({0.45f, 0, 0});
    root->EnableBlockUpdate = false;  // the benchmark runs the pass itself
    e.clock.Step();
    root->UpdateBlockTrigger();  // enters the ten
    if (root->BlockEnteringCount() != 10) {
        state.SkipWithError("the user is not inside ten blocks");
        return;
    }

    const engine::Vector3 u = userObject->transform()->position();
    int inside = 0;
    long long frames = 0, allocs = 0;
    Compare(
        state,
        [&] {
            const long long before = benchsupport::allocations;
            benchsupport::counting = true;
            root->UpdateBlockTrigger();
            benchsupport::counting = false;
            allocs += benchsupport::allocations - before;
            ++frames;
        },
        [&] {
            int n = 0;
            for (KestFramework::BoxColliderTest* box : boxes) n += box->Contains(u);
            benchmark::DoNotOptimize(inside = n);
        });
    state.counters["allocs_per_frame"] = frames ? static_cast<double>(allocs) / static_cast<double>(frames) : 0;
    state.counters["entered"] = static_cast<double>(root->BlockEnteringCount());
}
BENCHMARK(BM_BlockTriggerPass)->Unit(benchmark::kMicrosecond);

void BM_ParticlePass(benchmark::State& state) {
    Engine e;
    auto* go = engine::GameObject::Create("Path");
    go->SetActive(false);
    auto* ps = go->AddComponent<engine::ParticleSystem>();
    ps->emission.enabled = false;
    ps->main.maxParticles = 100000;
    auto* path = go->AddComponent<Halvane::ParticlePath>();
    path->PS = ps;
    for (int i = 0; i < 50; ++i)
        path->Waypoints.push_back({std::cos(0.3f * static_cast<float>(i)) * 5.f, 0.1f * static_cast<float>(i),
                                   std::sin(0.3f * static_cast<float>(i)) * 5.f});
    go->SetActive(true);
    ps->Emit(100000);
    auto buffer = ps->ParticleBuffer();
    // Ages spread over the whole life; a few percent sit past the last point and die.
    for (size_t i = 0; i < buffer.size(); ++i)
        buffer[i].remainingLifetime = buffer[i].startLifetime * (1.f - static_cast<float>(i % 1000) / 1000.f);
    const std::vector<engine::Vector3> points = path->Waypoints;

    Compare(
        state, [&] { path->MoveParticles(path->Waypoints); },
        [&] {
            // The same arithmetic over the same buffer, without the component around it.
            const float scale = (1.f / path->Speed) * (1.f / go->transform()->localScale().x);
            const float count = static_cast<float>(points.size());
            for (engine::Particle& p : ps->ParticleBuffer()) {
                const float age = (p.startLifetime - p.remainingLifetime) / p.startLifetime;
                const float fk = std::floor(age * count);
                if (!(fk >= 0 && fk < count - 1)) {
                    p.remainingLifetime = 0;
                    continue;
                }
                const size_t k = static_cast<size_t>(fk);
                p.velocity = (points[k + 1] - points[k]) * scale;
            }
            benchmark::ClobberMemory();
        });
    state.counters["particles"] = ps->particleCount();
}
BENCHMARK(BM_ParticlePass)->Unit(benchmark::kMicrosecond);

std::string AnnotationFile(int count, int blocks) {
    std::string json = R"({"version":"0.5","generatedBy":"bench","blocks":[],"annotations":[)";
    char buf[512];
    for (int i = 0; i < count; ++i) {
        std::snprintf(buf, sizeof buf,
                      R"(%s{"type":"node","id":"%08x-0000-4000-8000-%012x","timestamp":"t","properties":{"name":"N%d"},)"
                      R"("geometry":"point","parent":{"type":"block","id":"b10c0000-0000-4000-8000-%012x","timestamp":"t"},)"
                      R"("transform":{"position":{"x":%d,"y":0,"z":1}}})",
                      i ? "," : "", i, i, i, i % blocks, i % 17);
        json += buf;
    }
    return json + "]}";
}

// The build's session, its decoded file and the bare objects' parents and names.
struct AnnotationBench {
    Engine e;
    const annotationtest::SessionObject parts;
    engine::GameObject* session = parts.object;
    vistrel::VastaTrackerFrameFilter* filter = parts.filter;
    Halvane::AnnotationCreater* creater = parts.creater;
    std::shared_ptr<Vistrel::Vasta::Tessel::ITessel> tessel;
    std::vector<engine::Transform*> parents;
    std::vector<std::string> names;
    std::string error;

    AnnotationBench() {
        auto decoded = Vistrel::Vasta::Tessel::TesselDecoder::Decode(AnnotationFile(10000, 20));
        if (!decoded) {
            error = decoded.ErrorText();
            return;
        }
        tessel = decoded.Value();
        creater->CreateAnnotationController(tessel);  // the blocks exist from here on
        for (auto* node : creater->allAnnotation()) parents.push_back(node->transform()->parent());
        for (int i = 0; i < 10000; ++i) names.push_back("N" + std::to_string(i));
        Clear();
    }
    void Build() { creater->CreateAnnotationController(tessel); }
    void BareObjects() {
        for (size_t i = 0; i < parents.size(); ++i)
            engine::GameObject::Create(names[i], session->scene())->transform()->SetParent(parents[i], false);
    }
    void Clear() {
        for (auto* block : filter->MapHolder()->Blocks())
            while (block->transform()->childCount())
                engine::DestroyImmediate(block->transform()->GetChild(block->transform()->childCount() - 1)->gameObject());
    }
};

void BM_AnnotationBuild(benchmark::State& state) {
    AnnotationBench w;
    if (!w.error.empty()) {
        state.SkipWithError(w.error.c_str());
        return;
    }
    auto pausedClear = [&] {
        state.PauseTiming();
        w.Clear();
        state.ResumeTiming();
    };
    benchsupport::Interleaved timed;
    for (auto _ : state) {
        timed.Round([&] { w.Build(); }, [&] { w.BareObjects(); }, pausedClear);
        state.PauseTiming();
        w.e.clock.Step();
        state.ResumeTiming();
    }
    // Counted outside the timed rounds: the counter's atomic add would weigh on the timings.
    auto counted = [](auto&& work) {
        const long long before = benchsupport::allocations;
        benchsupport::counting = true;
        work();
        benchsupport::counting = false;
        return static_cast<double>(benchsupport::allocations - before) / 10000.0;
    };
    state.counters["allocs_per_annotation"] = counted([&] { w.Build(); });
    w.Clear();
    state.counters["baseline_allocs_per_object"] = counted([&] { w.BareObjects(); });
    w.Clear();
    state.counters["measured_ms"] = timed.OursSeconds() * 1e3;
    state.counters["baseline_ms"] = timed.BaseSeconds() * 1e3;
    state.counters["ratio"] = timed.Ratio();
    state.counters["ratio_baseline_first"] = timed.RatioBaseFirst();
    state.counters["ratio_build_first"] = timed.RatioOursFirst();
}
// Its ratio moves with the machine's load from one run to the next: five runs, and the
// median of their ratios is the figure to read.
BENCHMARK(BM_AnnotationBuild)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// Where the build's time goes, apart from the comparison so that neither of its phases
// inherits these phases' heap: the bare objects each with an AnnotationEntity added
// (with_component_ms), and reading the fields of every annotation (read_fields_ms).
void BM_AnnotationBuildParts(benchmark::State& state) {
    AnnotationBench w;
    if (!w.error.empty()) {
        state.SkipWithError(w.error.c_str());
        return;
    }
    double comp = 0, readT = 0;
    long long rounds = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        for (size_t i = 0; i < w.parents.size(); ++i) {
            auto* g = engine::GameObject::Create(w.names[i], w.session->scene());
            g->AddComponent<Halvane::AnnotationEntity>();
            g->transform()->SetParent(w.parents[i], false);
        }
        const auto t1 = Clock::now();
        for (const auto& a : w.tessel->GetAnnotations())
            benchmark::DoNotOptimize(Halvane::VistrelAnnotationDataExtends::Read(*a));
        const auto t2 = Clock::now();
        comp += Seconds(t1 - t0);
        readT += Seconds(t2 - t1);
        ++rounds;
        state.PauseTiming();
        w.Clear();
        w.e.clock.Step();
        state.ResumeTiming();
    }
    state.counters["with_component_ms"] = comp / static_cast<double>(rounds) * 1e3;
    state.counters["read_fields_ms"] = readT / static_cast<double>(rounds) * 1e3;
}
BENCHMARK(BM_AnnotationBuildParts)->Unit(benchmark::kMillisecond);

}  // namespace
