// The cloud localizer's upload path and the frame player's replay path.
//
// BM_FrameUpload: a 1280 x 720 grey frame (a textured wall: squares of many grey levels
//   with fine detail, as the synthetic walks have) downscaled to 640 x 360 and
//   JPEG-encoded by the filter's code (DownscaleLuma + JpegEncoder). Baseline, in the same
//   run: the limit of the same job, libyuv's SIMD box downscale of the same frame into a
//   reused plane, then TurboJPEG's compress with the same quality and flags into a reused
//   buffer, handed out as a string as ours is. `ratio` = ours over baseline (goal <= 1.2).
// BM_ReplayFrame: one 640 x 480 grey frame of a recording on disk handed by the frame
//   player to the session's input sink (pool buffer, read, input frame, sink, the session's
//   bookkeeping). Baseline, in the same run: reading the same frame's bytes into a buffer
//   alone. `ratio` = ours over baseline (goal <= 1.2); `allocs_per_frame` counts heap
//   allocations per replayed frame once warm (goal 0).
// BM_OpenRecordingMainThread: a ten-minute walk (18,000 JPEG frames of 640 x 480 with
//   ground-truth blocks and an answer every second) handed to the frame player, whose
//   availability the session asks once per engine frame until it has an answer. Counters:
//   `main_ms`, the main thread's time inside those calls (the hitch a user sees; goal < 2),
//   `index_ms`, RecordingReader::Open of the same file alone (the work the player moves
//   off the main thread), and `frames_waited`.
#include "arengine/ar_session.h"
#include "arengine/frame_player.h"
#include "arengine/frame_upload.h"
#include "arengine/recording.h"
#include "engine/engine.h"
#include "engine/log.h"
#include "support/temp_dir.h"

#include <benchmark/benchmark.h>
#include <libyuv/scale.h>
#include <turbojpeg.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <new>
#include <thread>

#include "alloc_counter.h"
#include "interleaved.h"

using benchsupport::allocations;

namespace {

std::vector<std::uint8_t> Wall(int w, int h, int shift) {
    std::vector<std::uint8_t> px(static_cast<std::size_t>(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int cx = (x + shift) / 40, cy = y / 40;
            const unsigned hash = static_cast<unsigned>(cx * 73856093 ^ cy * 19349663);
            const int fine = static_cast<int>(25 * std::sin((x + shift) * 0.3) * std::cos(y * 0.23));
            px[static_cast<std::size_t>(y) * w + x] = static_cast<std::uint8_t>(std::clamp(40 + int(hash % 170) + fine, 0, 255));
        }
    return px;
}

void BM_FrameUpload(benchmark::State& state) {
    const auto frame = Wall(1280, 720, 0);
    vistrel::GreyImage scaled;
    vistrel::JpegEncoder encoder(85);
    std::string jpeg;
    std::vector<std::uint8_t> plane(640 * 360);
    tjhandle tj = tjInitCompress();
    unsigned long cap = tjBufSize(640, 360, TJSAMP_GRAY);
    unsigned char* out = tjAlloc(static_cast<int>(cap));
    benchsupport::Interleaved timed;
    for (auto _ : state) {
        auto runOurs = [&] {
            vistrel::DownscaleLuma(frame.data(), 1280, 720, 640, 360, scaled);
            encoder.EncodeGrey(scaled.pixels.data(), 640, 360, jpeg);
            benchmark::DoNotOptimize(jpeg.data());
        };
        auto runBase = [&] {
            libyuv::ScalePlane(frame.data(), 1280, 1280, 720, plane.data(), 640, 640, 360, libyuv::kFilterBox);
            unsigned long size = cap;
            tjCompress2(tj, plane.data(), 640, 0, 360, TJPF_GRAY, &out, &size, TJSAMP_GRAY, 85,
                        TJFLAG_NOREALLOC | TJFLAG_FASTDCT);
            std::string copy(reinterpret_cast<const char*>(out), size);  // ours hands out a string too
            benchmark::DoNotOptimize(copy.data());
        };
        timed.Round(runOurs, runBase);
    }
    tjFree(out);
    tjDestroy(tj);
    state.counters["ours_us"] = timed.OursSeconds() * 1e6;
    state.counters["baseline_us"] = timed.BaseSeconds() * 1e6;
    state.counters["jpeg_bytes"] = static_cast<double>(jpeg.size());
    state.counters["ratio"] = timed.Ratio();
}
BENCHMARK(BM_FrameUpload)->Unit(benchmark::kMicrosecond);

void BM_ReplayFrame(benchmark::State& state) {
    engine::Log::SetConsole(false);
    testsupport::TempDir dir;
    const int w = 640, h = 480, frames = 30;
    const std::string path = dir / "walk.hvrec";
    {
        vistrel::RecordingHeader header;
        header.width = w;
        header.height = h;
        header.intrinsics = {500, 500, 320, 240};
        auto writer = vistrel::RecordingWriter::Create(path, header);
        for (int i = 0; i < frames; ++i) {
            vistrel::RecordedFrameInfo info;
            info.timestampNs = 1'000'000'000ull + static_cast<std::uint64_t>(i) * 33'333'333ull;
            const auto px = Wall(w, h, i * 4);
            writer.Value()->Append(info, std::string_view(reinterpret_cast<const char*>(px.data()), px.size()));
        }
        writer.Value()->Finish();
    }
    engine::Engine eng;
    engine::SceneManager::Register("Bench/Start", [](engine::Scene&) {});
    engine::SceneManager::LoadStartScene("Bench/Start");
    engine::ManualClock clock(eng);
    auto* go = engine::GameObject::Create("ARSession");
    auto* session = go->AddComponent<vistrel::ARSession>();
    auto* picker = go->AddComponent<vistrel::ARComponentPicker>();
    picker->FramePlayer = vistrel::ARComponentPicker::PickStrategy::FirstAvailableActiveChild;
    auto* playerObject = engine::GameObject::Create("FramePlayer");
    playerObject->transform()->SetParent(go->transform(), false);
    auto* player = playerObject->AddComponent<vistrel::FramePlayer>();
    player->FilePath = path;
    player->Loop = true;
    clock.Step(1e-6);  // assemble
    auto reader = vistrel::RecordingReader::Open(path);
    std::vector<std::uint8_t> plain(static_cast<std::size_t>(w) * h);

    // The player's clock: each tick is exactly one recorded frame later than the last.
    double now = engine::Time::unscaledTime();
    const double step = 1.0 / 30;
    std::size_t index = 0;
    for (int i = 0; i < 60; ++i) player->Tick(now += step);  // warm: pool full, caches hot
    const long long startFrames = session->FramesReceived();
    const long long startAllocs = allocations.load();
    benchsupport::Interleaved timed;
    for (auto _ : state) {
        auto runBase = [&] {
            reader.Value()->ReadDataInto(index, plain.data(), plain.size());
            benchmark::DoNotOptimize(plain.data());
            index = (index + 1) % frames;
        };
        auto runOurs = [&] { player->Tick(now += step); };
        timed.Round(runOurs, runBase);
    }
    const long long replayed = session->FramesReceived() - startFrames;
    state.counters["allocs_per_frame"] =
        replayed > 0 ? static_cast<double>(allocations.load() - startAllocs) / static_cast<double>(replayed) : -1;
    state.counters["frames_replayed"] = static_cast<double>(replayed);
    state.counters["ours_us"] = timed.OursSeconds() * 1e6;
    state.counters["baseline_us"] = timed.BaseSeconds() * 1e6;
    state.counters["ratio"] = timed.Ratio();
    eng.Shutdown();
}
BENCHMARK(BM_ReplayFrame)->Unit(benchmark::kMicrosecond);

void BM_OpenRecordingMainThread(benchmark::State& state) {
    engine::Log::SetConsole(false);
    testsupport::TempDir dir;
    const std::string path = dir / "walk.hvrec";
    const int frames = 18'000;
    {
        vistrel::RecordingHeader header;
        header.pixelFormat = vistrel::PixelFormat::Jpeg;
        header.width = 640;
        header.height = 480;
        header.intrinsics = {500, 500, 320, 240};
        header.hasGroundTruth = true;
        header.hasAnswers = true;
        auto writer = vistrel::RecordingWriter::Create(path, header);
        const std::string jpeg(2000, '\x55');  // the index never looks inside frame data
        for (int i = 0; i < frames; ++i) {
            vistrel::RecordedFrameInfo info;
            info.timestampNs = 1'000'000'000ull + static_cast<std::uint64_t>(i) * 33'333'333ull;
            for (int b = 0; b < 3; ++b) info.groundTruth.push_back({"block-" + std::to_string(b), "Block", {}});
            if (i % 30 == 0) info.answer = std::string(300, 'a');
            writer.Value()->Append(info, jpeg);
        }
        writer.Value()->Finish();
    }
    engine::Engine eng;
    engine::SceneManager::Register("Bench/Start", [](engine::Scene&) {});
    engine::SceneManager::LoadStartScene("Bench/Start");
    double mainSeconds = 0, indexSeconds = 0;
    long long waited = 0;
    using Clock = std::chrono::steady_clock;
    for (auto _ : state) {
        auto* go = engine::GameObject::Create("FramePlayer");
        auto* player = go->AddComponent<vistrel::FramePlayer>();
        player->FilePath = path;
        for (;;) {
            const auto start = Clock::now();
            const vistrel::Availability a = player->CheckAvailability();
            mainSeconds += std::chrono::duration<double>(Clock::now() - start).count();
            if (!a.pending) {
                if (!a.available) state.SkipWithError(a.reason.c_str());
                break;
            }
            ++waited;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));  // the rest of an engine frame
        }
        engine::DestroyImmediate(go);
        const auto start = Clock::now();
        auto reader = vistrel::RecordingReader::Open(path);
        indexSeconds += std::chrono::duration<double>(Clock::now() - start).count();
        if (!reader || reader.Value()->frameCount() != static_cast<std::size_t>(frames)) state.SkipWithError("index");
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["main_ms"] = mainSeconds * 1e3 / n;
    state.counters["index_ms"] = indexSeconds * 1e3 / n;
    state.counters["frames_waited"] = static_cast<double>(waited) / n;
    eng.Shutdown();
}
BENCHMARK(BM_OpenRecordingMainThread)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
