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
// BM_ManySmallHttps: 100 small downloads (8 KiB each) from the development cloud over
//   HTTPS, all sent in one frame, frames about 1 ms apart; the web system starts cold each
//   iteration (no connection, no TLS session). Baseline, in the same run: the same 100 URLs
//   on one fresh libcurl multi handle (its own connection cache, the same per-host
//   connection cap) with the cloud's CA file as its only trust. `ratio` = web time over
//   baseline time (1 is the transport's own cost; above it, handshakes and trust-store
//   work the web system adds).
#include "engine/web/file_url.h"
#include "engine/async_operation.h"
#include "engine/web/download_handler.h"
#include "engine/web/download_handler_buffer.h"
#include "engine/web/web_request.h"
#include "engine/web/web_system.h"
#include "refcloud/ref_cloud.h"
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

// The request files in a temporary folder, removed by the destructor at exit. (An atexit
// handler registered while the list was being built ran after the list's own destructor,
// since exit unwinds in reverse order of registration, and read freed memory.)
struct RequestFiles {
    std::filesystem::path dir;
    std::vector<std::filesystem::path> files;

    RequestFiles() {
        std::string pattern = (std::filesystem::temp_directory_path() / "hv_bench_web_XXXXXX").string();
        dir = ::mkdtemp(pattern.data());
        const std::string content(kFileSize, 'x');
        for (int i = 0; i < kFiles; ++i) {
            files.push_back(dir / ("f" + std::to_string(i) + ".bin"));
            std::ofstream(files.back(), std::ios::binary) << content;
        }
    }
    ~RequestFiles() {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

const std::vector<std::filesystem::path>& Files() {
    static RequestFiles files;
    return files.files;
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

constexpr int kSmallFiles = 100;
constexpr size_t kSmallFileSize = 8192;

struct SmallHttpsFixture {
    std::filesystem::path dir;
    std::unique_ptr<refcloud::RefCloud> cloud;
    std::vector<std::string> urls;

    SmallHttpsFixture() {
        std::string pattern = (std::filesystem::temp_directory_path() / "hv_bench_https_XXXXXX").string();
        dir = ::mkdtemp(pattern.data());
        refcloud::Options options;
        options.packDir = HALVANE_SOURCE_DIR "/assets/SamplePlaces";
        cloud = std::make_unique<refcloud::RefCloud>(options);
        const std::string content(kSmallFileSize, 'p');
        for (int i = 0; i < kSmallFiles; ++i) {
            const std::string name = "p" + std::to_string(i) + ".jpg";
            std::ofstream(dir / name, std::ios::binary) << content;
            urls.push_back(cloud->AddFile("/small/" + name, dir / name));
        }
    }
    ~SmallHttpsFixture() {
        cloud.reset();
        std::filesystem::remove_all(dir);
    }
};

// The same downloads on one multi handle driven by the caller; false when one fails.
bool MultiBaseline(const std::vector<std::string>& urls, const std::string& caFile) {
    CURLM* multi = curl_multi_init();
    curl_multi_setopt(multi, CURLMOPT_MAX_HOST_CONNECTIONS, 6L);
    std::vector<CURL*> easies;
    for (const auto& url : urls) {
        CURL* e = curl_easy_init();
        curl_easy_setopt(e, CURLOPT_URL, url.c_str());
        curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Discard);
        curl_easy_setopt(e, CURLOPT_CAINFO, caFile.c_str());
        curl_easy_setopt(e, CURLOPT_CAPATH, nullptr);
        curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
        curl_multi_add_handle(multi, e);
        easies.push_back(e);
    }
    int running = 1;
    size_t succeeded = 0;
    while (running > 0) {
        curl_multi_perform(multi, &running);
        int queued = 0;
        while (CURLMsg* msg = curl_multi_info_read(multi, &queued)) {
            long status = 0;
            curl_easy_getinfo(msg->easy_handle, CURLINFO_RESPONSE_CODE, &status);
            if (msg->msg == CURLMSG_DONE && msg->data.result == CURLE_OK && status == 200) ++succeeded;
        }
        if (running > 0) curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
    }
    for (CURL* e : easies) {
        curl_multi_remove_handle(multi, e);
        curl_easy_cleanup(e);
    }
    curl_multi_cleanup(multi);
    return succeeded == urls.size();
}

void BM_ManySmallHttps(benchmark::State& state) {
    static SmallHttpsFixture fixture;
    auto& web = engine::WebSystem::Get();
    web.SetExtraCaFile(fixture.cloud->CaFile().string());
    double webSeconds = 0, baseSeconds = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        std::vector<std::shared_ptr<engine::WebRequest>> requests;
        for (const auto& url : fixture.urls) {
            requests.push_back(engine::WebRequest::Get(url));
            requests.back()->SendWebRequest();
        }
        while (web.runningRequestCount() > 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            web.PollFrame();
            engine::AsyncOperation::RunCompletions();
        }
        auto webEnd = Clock::now();
        for (const auto& r : requests) {
            if (r->result() != engine::WebRequest::Result::Success || r->downloadedBytes() != kSmallFileSize) {
                state.SkipWithError(("download failed: " + r->error()).c_str());
                return;
            }
        }
        // Closes the kept-alive connections, so the cloud's workers are free for the baseline.
        web.Shutdown();
        web.PollFrame();
        auto baseStart = Clock::now();
        if (!MultiBaseline(fixture.urls, fixture.cloud->CaFile().string())) {
            state.SkipWithError("baseline download failed");
            return;
        }
        auto baseEnd = Clock::now();
        webSeconds += Seconds(webEnd - start);
        baseSeconds += Seconds(baseEnd - baseStart);
        state.SetIterationTime(Seconds(webEnd - start));
    }
    web.Shutdown();
    web.SetExtraCaFile("");
    state.counters["downloads_per_second"] = kSmallFiles * double(state.iterations()) / webSeconds;
    state.counters["baseline_multi_downloads_per_second"] = kSmallFiles * double(state.iterations()) / baseSeconds;
    state.counters["ratio"] = webSeconds / baseSeconds;
}
BENCHMARK(BM_ManySmallHttps)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
