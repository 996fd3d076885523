// Memory of fetching an annotation file: BM_TesselFetchPeakMemory downloads a ~100 MB
// version 0.5 file from the reference cloud (HTTPS on loopback) through
// VistrelRequest::GetTessel and decodes it, with a counting allocator around the whole
// program. Counters: file_MB, peak_MB (the most heap in use above the level before the
// fetch, the decoded records included, in the allocator's block sizes; the parser's tables
// count as allocated, about 14 bytes per byte of what it reads at once, most of them never
// touched: a large file is read in pieces of about 1 MiB),
// result_MB (what the decoded
// records hold afterwards, the parser released) and the resident-memory figures of the
// process: rss_peak_MB (the most resident above the level before the fetch) and
// `rss_copies` = (rss_peak - result) / file size, how many file-sized buffers the way to
// the decoder holds at once. Log sinks are off, so the text a sink would keep is not
// counted.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <new>
#include <random>
#include <string>

#include "cloud/vistrel_request.h"
#include "engine/engine.h"
#include "engine/log.h"
#include "engine/web/web_system.h"
#include "refcloud/ref_cloud.h"
#include "tessel/tessel.h"
#include "tessel/tessel_decoder.h"

#include "alloc_counter.h"

using benchsupport::liveBytes;
using benchsupport::peakBytes;

namespace {

namespace fs = std::filesystem;

// Nodes under one block, as the authoring tool writes them; about `bytes` long.
std::string AnnotationFile(std::size_t bytes) {
    std::mt19937 rng(3);
    const std::string block = "bf46527f-aecd-420b-83f4-c69008fa467e";
    std::string text = R"({"version":"0.5","generatedBy":"bench","blocks":[{"id":")" + block + R"(","timestamp":"t"}],"annotations":[)";
    text.reserve(bytes + 1024);
    char id[40];
    for (std::size_t n = 0; text.size() < bytes; ++n) {
        std::snprintf(id, sizeof id, "%08x-aecd-420b-83f4-%012zx", static_cast<unsigned>(rng()), n);
        if (n) text += ',';
        text += R"({"type":"node","id":")";
        text += id;
        text += R"(","timestamp":"2024-12-29T10:00:00Z","properties":{"name":"Marker )" + std::to_string(n) +
                R"("},"geometry":"point","parent":{"type":"block","id":")" + block +
                R"(","timestamp":"t"},"transform":{"position":{"x":)" + std::to_string(rng() % 1000) + R"(.25,"y":1.5,"z":-)" +
                std::to_string(rng() % 1000) + ".75}}}";
    }
    return text + "]}";
}

// A field of /proc/self/status, in MiB.
double StatusMB(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(field, 0) == 0) return std::strtod(line.c_str() + std::strlen(field), nullptr) / 1024.0;
    return 0;
}

void ResetPeakRss() { std::ofstream("/proc/self/clear_refs") << "5"; }

void BM_TesselFetchPeakMemory(benchmark::State& state) {
    const fs::path dir = fs::temp_directory_path() / ("hv_bench_cloud_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::size_t fileBytes = 0;
    {
        const std::string text = AnnotationFile(100u << 20);
        fileBytes = text.size();
        std::ofstream(dir / "big.json", std::ios::binary) << text;
    }
    refcloud::Options options;
    options.packDir = fs::path(HALVANE_SOURCE_DIR) / "assets/SamplePlaces";
    auto cloud = std::make_unique<refcloud::RefCloud>(options);
    engine::WebSystem::Get().SetExtraCaFile(cloud->CaFile().string());
    const std::string url = cloud->AddFile("/tessel/big.json", dir / "big.json");
    engine::Log::SetConsole(false);

    engine::Engine engine;
    engine::ManualClock clock{engine};
    engine::SceneManager::Register("Bench/Start", [](engine::Scene&) {});
    engine::SceneManager::LoadStartScene("Bench/Start");
    double peakMB = 0, resultMB = 0, rssPeakMB = 0;
    for (auto _ : state) {
        std::shared_ptr<Vistrel::Vasta::Tessel::ITessel> result;
        bool done = false;
        const long long before = liveBytes.load();
        benchsupport::ResetPeak();
        const double rssBefore = StatusMB("VmRSS:");
        ResetPeakRss();
        Halvane::ConfigTool::VistrelRequest::GetTessel(
            url, [&](const std::shared_ptr<Vistrel::Vasta::Tessel::ITessel>& t) { result = t, done = true; }, nullptr,
            [&](const std::string& e) { state.SkipWithError(e.c_str()), done = true; });
        clock.StepUntilPaced([&] { return done; }, 300);
        const long long peak = peakBytes.load();
        rssPeakMB = StatusMB("VmHWM:") - rssBefore;
        clock.StepUntilPaced([] { return false; }, 0.2);  // let the request be released
        // A small text after a large one releases the reader's large parser.
        (void)Vistrel::Vasta::Tessel::TesselDecoder::Decode(R"({"version":"0.5"})");
        peakMB = static_cast<double>(peak - before) / (1 << 20);
        resultMB = static_cast<double>(liveBytes.load() - before) / (1 << 20);
    }
    const double fileMB = static_cast<double>(fileBytes) / (1 << 20);
    state.counters["file_MB"] = fileMB;
    state.counters["peak_MB"] = peakMB;
    state.counters["result_MB"] = resultMB;
    state.counters["rss_peak_MB"] = rssPeakMB;
    state.counters["rss_copies"] = (rssPeakMB - resultMB) / fileMB;
    engine::WebSystem::Get().Shutdown();
    cloud.reset();
    fs::remove_all(dir);
}
BENCHMARK(BM_TesselFetchPeakMemory)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
