// Web request throughput through the engine's multi handle and I/O thread.
//
// BM_FileRequests: 1,000 file:// requests (4 KiB each) sent in one frame, frames emulated
//   back to back with PollFrame + RunCompletions until all are done. Baseline, in the same
//   run: the same 1,000 files read sequentially with std::ifstream. `ratio` = request rate
//   over baseline rate (below 1: the price of the transport, the thread hand-over and the
//   frame snapshot).
// BM_DownloadAtFrameRate/<Hz>: one 256 MB loopback HTTP download while frames run at that
//   rate (the main thread sleeps between frames). Baseline, in the same run: the same URL
//   with a blocking curl easy transfer. `ratio` = throughput over baseline throughput;
//   close to 1 at 10 Hz means the network does not wait for frames (the completion is seen
//   up to one frame late, which is the only frame-rate cost).
#include "engine/web/file_url.h"
#include "engine/async_operation.h"
#include "engine/web/download_handler.h"
#include "engine/web/download_handler_buffer.h"
#include "engine/web/web_request.h"
#include "engine/web/web_system.h"
#include "support/http_server.h"

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kFiles = 1000;
constexpr size_t kFileSize = 4096;
constexpr size_t kDownloadSize = 256u << 20;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

const std::vector<std::filesystem::path>& Files() {
    static std::vector<std::filesystem::path> files = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "hv_bench_web_XXXXXX").string();
        std::filesystem::path dir = ::mkdtemp(pattern.data());
        std::vector<std::filesystem::path> out;
        std::string content(kFileSize, 'x');
        for (int i = 0; i < kFiles; ++i) {
            out.push_back(dir / ("f" + std::to_string(i) + ".bin"));
            std::ofstream(out.back(), std::ios::binary) << content;
        }
        std::atexit([] { std::filesystem::remove_all(Files().front().parent_path()); });
        return out;
    }();
    return files;
}

void BM_FileRequests(benchmark::State& state) {
    const auto& files = Files();
    double webSeconds = 0, baseSeconds = 0;
    size_t bytes = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        std::vector<std::shared_ptr<engine::WebRequest>> requests;
        requests.reserve(files.size());
        for (const auto& f : files) {
            requests.push_back(engine::WebRequest::Get(engine::FileUrlFromPath(f)));
            requests.back()->SendWebRequest();
        }
        while (engine::WebSystem::Get().runningRequestCount() > 0) {
            engine::WebSystem::Get().PollFrame();
            engine::AsyncOperation::RunCompletions();
            std::this_thread::yield();
        }
        for (auto& r : requests) bytes += r->downloadHandlerAs<engine::DownloadHandlerBuffer>()->data().size();
        auto webEnd = Clock::now();
        for (const auto& f : files) {
            std::ifstream in(f, std::ios::binary);
            std::string content(kFileSize, '\0');
            in.read(content.data(), kFileSize);
            bytes += static_cast<size_t>(in.gcount());
        }
        auto baseEnd = Clock::now();
        webSeconds += Seconds(webEnd - start);
        baseSeconds += Seconds(baseEnd - webEnd);
        state.SetIterationTime(Seconds(webEnd - start));
    }
    benchmark::DoNotOptimize(bytes);
    double total = double(kFiles) * double(state.iterations());
    state.counters["requests_per_second"] = total / webSeconds;
    state.counters["baseline_ifstream_per_second"] = total / baseSeconds;
    state.counters["ratio"] = (total / webSeconds) / (total / baseSeconds);
}
BENCHMARK(BM_FileRequests)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Counts the body and drops it, so the measure is the transport, not memory.
class CountingHandler : public engine::DownloadHandler {
public:
    std::int64_t received = 0;

protected:
    bool OnReceiveData(std::span<const std::uint8_t> bytes) override {
        received += static_cast<std::int64_t>(bytes.size());
        return true;
    }
};

size_t Discard(char*, size_t size, size_t count, void*) { return size * count; }

void BM_DownloadAtFrameRate(benchmark::State& state) {
    static testsupport::HttpServer server;
    const std::string url = server.Url("/bytes/" + std::to_string(kDownloadSize));
    const auto frame = std::chrono::microseconds(1'000'000 / state.range(0));
    double webSeconds = 0, baseSeconds = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        auto request = engine::WebRequest::Get(url);
        auto handler = std::make_shared<CountingHandler>();
        request->SetDownloadHandler(handler);
        request->SendWebRequest();
        auto nextFrame = start;
        while (!request->isDone()) {
            nextFrame += frame;
            std::this_thread::sleep_until(nextFrame);
            engine::WebSystem::Get().PollFrame();
            engine::AsyncOperation::RunCompletions();
        }
        auto webEnd = Clock::now();
        if (request->result() != engine::WebRequest::Result::Success || request->downloadedBytes() != kDownloadSize) {
            state.SkipWithError(("download failed: " + request->error()).c_str());
            return;
        }

        CURL* easy = curl_easy_init();
        curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Discard);
        curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, 256L * 1024);
        curl_easy_perform(easy);
        curl_easy_cleanup(easy);
        auto baseEnd = Clock::now();

        webSeconds += Seconds(webEnd - start);
        baseSeconds += Seconds(baseEnd - webEnd);
        state.SetIterationTime(Seconds(webEnd - start));
    }
    double bytes = double(kDownloadSize) * double(state.iterations());
    state.counters["MB_per_second"] = bytes / webSeconds / 1e6;
    state.counters["baseline_curl_easy_MB_per_second"] = bytes / baseSeconds / 1e6;
    state.counters["ratio"] = baseSeconds / webSeconds;
}
BENCHMARK(BM_DownloadAtFrameRate)->Arg(60)->Arg(10)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
