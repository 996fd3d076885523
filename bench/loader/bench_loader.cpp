// Loader throughput.
//
// BM_DownloadVsCurl/<Hz>: one 100 MB file from the reference cloud (HTTPS on loopback)
//   through DownloaderManager into a file, frames paced at <Hz> on the wall clock (the main
//   thread sleeps between frames), timed from the DownloadAsset call to its finish
//   callback. Baseline, in the same run: the curl command line (`curl -s --cacert CA -o
//   FILE URL`, started without a shell) writing the same address to a file on the same
//   disk, timed from spawn to exit. `ratio` = our throughput over curl's. The finish
//   callback runs in a frame, so the download is seen done at the first frame after its
//   transfer ends: `frame_limit` is the ratio a download exactly as fast as curl's would
//   show for that alone (curl's time over that time rounded up to whole frames), the most
//   any frame-paced loop can show at this rate.
// BM_CachedLoads/<Hz>: 1,000 local files (4 KiB texts) queued at once on AssetsLoaderManager
//   (LoadText of their file:// URLs), frames paced at <Hz> on the wall clock. The queue runs
//   one load at a time; a small local file is read at once when it is sent, within the web
//   system's per-frame budget, so many loads end in one frame. Counters: `loads_per_frame`,
//   `frames_per_load`, `ms_per_load` (wall time, pacing included) and `ratio` = main-thread
//   time (queuing the loads and the frames that run them) over the time to read the same 1,000 files with plain POSIX open,
//   fstat and read into the string that holds each, in the same run (the loader's
//   overhead over the job's limit; goal <= 1.3).
// BM_CachedPictures/<Hz>/<budget us>, BM_CloudPictures/<Hz>: the same for 100 pictures
//   (the sample pack's thumbnails) from the cache and from the development cloud; `frames`
//   is the frame count of one start (see each case).
#include "engine/application.h"
#include "engine/assets/texture.h"
#include "engine/async_operation.h"
#include "engine/engine.h"
#include "engine/log.h"
#include "engine/web/file_url.h"
#include "engine/web/web_system.h"
#include "framework/loader/assets_loader_manager.h"
#include "framework/loader/downloader_manager.h"
#include "refcloud/ref_cloud.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <span>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using KestFramework::Loader::AssetsLoaderManager;
using KestFramework::Loader::DownloaderManager;
using KestFramework::Loader::DownloadFile;
using KestFramework::Loader::TextFile;
using KestFramework::Loader::TextureFile;

constexpr size_t kDownloadBytes = 100u * 1000 * 1000;
constexpr int kCachedFiles = 1000;
constexpr size_t kCachedFileBytes = 4096;
constexpr int kPictures = 100;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// A private folder for the run's files, removed at exit.
const fs::path& WorkDir() {
    static fs::path dir = [] {
        std::string pattern = (fs::temp_directory_path() / "hv_bench_loader_XXXXXX").string();
        fs::path made = ::mkdtemp(pattern.data());
        std::atexit([] { fs::remove_all(WorkDir()); });
        return made;
    }();
    return dir;
}

refcloud::RefCloud& Cloud() {
    static refcloud::RefCloud* cloud = [] {
        refcloud::Options options;
        options.packDir = fs::path(HALVANE_SOURCE_DIR) / "assets/SamplePlaces";
        auto* c = new refcloud::RefCloud(options);
        engine::WebSystem::Get().SetExtraCaFile(c->CaFile().string());
        return c;
    }();
    return *cloud;
}

const std::string& BigUrl() {
    static std::string url = [] {
        const fs::path file = WorkDir() / "served/big.bin";
        fs::create_directories(file.parent_path());
        std::mt19937_64 rng(42);
        std::vector<std::uint64_t> block(1 << 17);
        std::ofstream out(file, std::ios::binary);
        for (size_t written = 0; written < kDownloadBytes;) {
            for (auto& w : block) w = rng();
            const size_t n = std::min(kDownloadBytes - written, block.size() * sizeof(std::uint64_t));
            out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(n));
            written += n;
        }
        return Cloud().AddFile("/bench/big.bin", file);
    }();
    return url;
}

// An engine with a start scene holding one manager of type M.
template <class M>
struct Rig {
    engine::Engine engine;
    M* manager = nullptr;
    Rig() {
        engine::Log::SetConsole(false);
        engine::SceneManager::Register("Bench/Start", [](engine::Scene&) {});
        engine::SceneManager::LoadStartScene("Bench/Start");
        manager = engine::GameObject::Create("manager")->template AddComponent<M>();
    }
    ~Rig() { engine::Log::SetConsole(true); }
};

// Runs the curl command line without a shell; returns its exit status.
int RunCurl(const std::string& ca, const std::string& out, const std::string& url) {
    std::vector<std::string> args{"curl", "-s", "--cacert", ca, "-o", out, url};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, "curl", nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void BM_DownloadVsCurl(benchmark::State& state) {
    const std::string& url = BigUrl();
    const std::string ca = Cloud().CaFile().string();
    const double dt = 1.0 / static_cast<double>(state.range(0));
    Rig<DownloaderManager> rig;
    engine::ManualClock clock(rig.engine, dt);
    engine::Application::SetPersistentDataPath((WorkDir() / "persistent").string());
    const std::string ours = (WorkDir() / "ours.bin").string();
    const std::string theirs = (WorkDir() / "curl.bin").string();

    double ourSeconds = 0, curlSeconds = 0, curlFramedSeconds = 0;
    for (auto _ : state) {
        bool finished = false;
        std::string error;
        Clock::time_point end;
        const auto start = Clock::now();
        rig.manager->DownloadAsset(
            url, "big", ours, nullptr,
            [&](const std::shared_ptr<DownloadFile>&) {
                end = Clock::now();
                finished = true;
            },
            [&](const std::string& e) {
                error = e;
                finished = true;
            });
        if (!clock.StepUntilPaced([&] { return finished; }, 120) || !error.empty() ||
            fs::file_size(ours) != kDownloadBytes) {
            state.SkipWithError(("download failed: " + error).c_str());
            return;
        }
        rig.manager->UnloadAll();  // lets the next iteration register the URL again

        const auto curlStart = Clock::now();
        const int status = RunCurl(ca, theirs, url);
        const auto curlEnd = Clock::now();
        if (status != 0 || fs::file_size(theirs) != kDownloadBytes) {
            state.SkipWithError(("curl failed with status " + std::to_string(status)).c_str());
            return;
        }
        ourSeconds += Seconds(end - start);
        curlSeconds += Seconds(curlEnd - curlStart);
        curlFramedSeconds += std::ceil(Seconds(curlEnd - curlStart) / dt) * dt;
        state.SetIterationTime(Seconds(end - start));
    }
    const double bytes = double(kDownloadBytes) * double(state.iterations());
    state.counters["MB_per_second"] = bytes / ourSeconds / 1e6;
    state.counters["curl_cli_MB_per_second"] = bytes / curlSeconds / 1e6;
    state.counters["ratio"] = curlSeconds / ourSeconds;
    state.counters["frame_limit"] = curlSeconds / curlFramedSeconds;
}
BENCHMARK(BM_DownloadVsCurl)->Arg(60)->Arg(10)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

const std::vector<std::string>& CachedUrls() {
    static std::vector<std::string> urls = [] {
        std::vector<std::string> out;
        const std::string content(kCachedFileBytes, 'x');
        for (int i = 0; i < kCachedFiles; ++i) {
            const fs::path file = WorkDir() / "cached" / ("c" + std::to_string(i) + ".json");
            fs::create_directories(file.parent_path());
            std::ofstream(file, std::ios::binary) << content;
            out.push_back(engine::FileUrlFromPath(file));
        }
        return out;
    }();
    return urls;
}

// Frames paced at `hz` on the wall clock until the manager's queue is empty (300 s cap).
// Returns false when it did not empty; adds the frames stepped and the main-thread time
// inside them (the loader's cost; the sleep between frames is not).
bool RunQueue(AssetsLoaderManager& manager, engine::ManualClock& clock, double hz, long long& frames,
              double& busySeconds) {
    const auto period = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / hz));
    const long long firstFrame = engine::Time::frameCount();
    const auto cap = Clock::now() + std::chrono::seconds(300);
    while (manager.IsLoading() && Clock::now() < cap) {
        const auto frameStart = Clock::now();
        clock.Step();
        busySeconds += Seconds(Clock::now() - frameStart);
        std::this_thread::sleep_until(frameStart + period);
    }
    frames += engine::Time::frameCount() - firstFrame;
    return !manager.IsLoading();
}

// Queues every URL with `load(url, finished)` in one go, runs the queue, then times `direct`
// doing the same work without the loader (nullptr: no baseline, no `ratio`); sets the
// counters described at the top.
template <class Load, class Direct>
void QueuedLoads(benchmark::State& state, const std::vector<std::string>& urls, Load load, Direct direct) {
    Rig<AssetsLoaderManager> rig;
    const double hz = static_cast<double>(state.range(0));
    engine::ManualClock clock(rig.engine, 1.0 / hz);
    long long frames = 0;
    double seconds = 0, busySeconds = 0, directSeconds = 0;
    size_t loads = 0;
    for (auto _ : state) {
        size_t finished = 0;
        const auto start = Clock::now();
        for (const auto& url : urls) load(*rig.manager, url, finished);
        busySeconds += Seconds(Clock::now() - start);  // queuing is main-thread work too
        if (!RunQueue(*rig.manager, clock, hz, frames, busySeconds) || finished != urls.size()) {
            state.SkipWithError("the queue did not finish every load");
            return;
        }
        const auto end = Clock::now();
        seconds += Seconds(end - start);
        loads += urls.size();
        state.SetIterationTime(Seconds(end - start));
        rig.manager->UnloadAll();  // the next iteration loads the files again

        if constexpr (!std::is_null_pointer_v<Direct>) {
            const auto directStart = Clock::now();
            for (const auto& url : urls) direct(url);
            directSeconds += Seconds(Clock::now() - directStart);
        }
    }
    // Frames counted include the one that saw the queue empty.
    state.counters["loads_per_frame"] = double(loads) / double(frames);
    state.counters["frames_per_load"] = double(frames) / double(loads);
    state.counters["frames"] = double(frames) / double(state.iterations());
    state.counters["ms_per_load"] = seconds * 1e3 / double(loads);
    if (directSeconds > 0) {
        state.counters["main_us_per_load"] = busySeconds * 1e6 / double(loads);
        state.counters["direct_us_per_load"] = directSeconds * 1e6 / double(loads);
        state.counters["ratio"] = busySeconds / directSeconds;
    }
}

void LoadTextCounted(AssetsLoaderManager& manager, const std::string& url, size_t& finished) {
    manager.LoadText(url, nullptr, [&finished](const std::shared_ptr<TextFile>&) { ++finished; }, nullptr);
}

void LoadImageCounted(AssetsLoaderManager& manager, const std::string& url, size_t& finished) {
    manager.LoadImage(url, nullptr, [&finished](const std::shared_ptr<TextureFile>& f) { finished += f && f->Asset(); },
                      nullptr);
}

// The limit of a cached load: the file's bytes read with plain POSIX calls straight into
// the string that holds them (its size from fstat, one read).
std::string ReadWhole(const std::string& url) {
    std::string out;
    const int fd = ::open(engine::PathFromFileUrl(url)->c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return out;
    struct stat st {};
    if (::fstat(fd, &st) == 0) {
        out.resize(static_cast<size_t>(st.st_size));
        size_t got = 0;
        while (got < out.size()) {
            const ssize_t n = ::read(fd, out.data() + got, out.size() - got);
            if (n <= 0) break;
            got += static_cast<size_t>(n);
        }
        out.resize(got);
    }
    ::close(fd);
    return out;
}

void BM_CachedLoads(benchmark::State& state) {
    // The loader keeps every text it loaded, so the baseline keeps its strings too (until
    // the next round), rather than reusing one freed buffer.
    std::vector<std::string> kept;
    kept.reserve(CachedUrls().size());
    QueuedLoads(state, CachedUrls(), LoadTextCounted, [&](const std::string& url) {
        if (kept.size() == CachedUrls().size()) kept.clear();
        kept.push_back(ReadWhole(url));
    });
    benchmark::DoNotOptimize(kept.data());
}
// The app's rate, and a fast one that shows the per-frame cost is the bound, not the I/O.
BENCHMARK(BM_CachedLoads)->Arg(60)->Arg(1000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// The sample pack's pictures (PNG and JPEG thumbnails), copied to 100 cached files.
std::vector<fs::path> PictureCopies(const fs::path& folder) {
    std::vector<fs::path> pictures;
    for (const auto& entry : fs::directory_iterator(fs::path(HALVANE_SOURCE_DIR) / "assets/SamplePlaces/Pictures"))
        pictures.push_back(entry.path());
    std::sort(pictures.begin(), pictures.end());
    std::vector<fs::path> out;
    fs::create_directories(folder);
    for (int i = 0; i < kPictures; ++i) {
        const fs::path& from = pictures[static_cast<size_t>(i) % pictures.size()];
        out.push_back(folder / ("p" + std::to_string(i) + from.extension().string()));
        fs::copy_file(from, out.back(), fs::copy_options::overwrite_existing);
    }
    return out;
}

const std::vector<std::string>& CachedPictureUrls() {
    static std::vector<std::string> urls = [] {
        std::vector<std::string> out;
        for (const auto& file : PictureCopies(WorkDir() / "pictures")) out.push_back(engine::FileUrlFromPath(file));
        return out;
    }();
    return urls;
}

// BM_CachedPictures/<Hz>/<budget us>: a warm start's 100 cached pictures, queued at once with
// LoadImage. Budget 2000 is the web system's default; budget 0 sends every picture to the
// I/O thread, which is how every picture loaded before small ones were decoded at once.
// `ratio` = main-thread time inside frames over reading and decoding the same files directly.
void BM_CachedPictures(benchmark::State& state) {
    engine::WebSystem::Get().SetLocalReadBudget(std::chrono::microseconds(state.range(1)));
    size_t pixels = 0;
    QueuedLoads(state, CachedPictureUrls(), LoadImageCounted, [&](const std::string& url) {
        const std::string bytes = ReadWhole(url);
        const auto result = engine::DecodeImage(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
        if (result) pixels += static_cast<size_t>(result.texture->width());
    });
    benchmark::DoNotOptimize(pixels);
    engine::WebSystem::Get().SetLocalReadBudget(std::chrono::milliseconds(2));
}
BENCHMARK(BM_CachedPictures)->Args({60, 2000})->Args({60, 0})->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// BM_CloudPictures/<Hz>: a cold start's 100 pictures, fetched from the development cloud
// (HTTPS on loopback) with LoadImage. No baseline: the figure is the frame count.
void BM_CloudPictures(benchmark::State& state) {
    static const std::vector<std::string> urls = [] {
        std::vector<std::string> out;
        const auto files = PictureCopies(WorkDir() / "served/pictures");
        for (size_t i = 0; i < files.size(); ++i)
            out.push_back(Cloud().AddFile("/bench/pictures/" + files[i].filename().string(), files[i]));
        return out;
    }();
    QueuedLoads(state, urls, LoadImageCounted, nullptr);
}
BENCHMARK(BM_CloudPictures)->Arg(60)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
