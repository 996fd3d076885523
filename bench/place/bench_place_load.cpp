// Load on the development cloud's visual localization: 8 viewers, each sending one frame
// per second of the sample plaza's walks for 60 s (HALVANE_LOAD_SECONDS overrides), over
// HTTPS on loopback to one in-process cloud, under the place's request interval. Counters:
// requests, errors (anything but a 200 with an answer, a refusal for the interval
// included), p50_ms and p95_ms answer times as a viewer sees them.
#include <benchmark/benchmark.h>

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "arengine/localization_protocol.h"
#include "arengine/recording.h"
#include "refcloud/ref_cloud.h"
#include "eval.h"
#include "visual_localizer.h"

namespace {

size_t Collect(char* data, size_t size, size_t n, void* out) {
    static_cast<std::string*>(out)->append(data, size * n);
    return size * n;
}

void BM_LoadEightViewers(benchmark::State& state) {
    const char* env = std::getenv("HALVANE_LOAD_SECONDS");
    const int seconds = env ? std::max(1, std::atoi(env)) : 60;
    constexpr int kViewers = 8;
    const std::string pack = HALVANE_SOURCE_DIR "/assets/SamplePlaces";
    std::vector<std::string> bodies;
    for (const char* walk : {"near", "far"}) {
        auto rec = vistrel::RecordingReader::Open(pack + "/Places/plaza/walks/" + walk + ".hvrec").Value();
        for (std::size_t i = 0; i < rec->frameCount(); ++i)
            bodies.push_back(vistrel::EncodeLocalizationRequestBody(halvane_place::FrameRequest(*rec, i).Value()));
    }
    refcloud::Options options;
    options.packDir = pack;
    refcloud::RefCloud cloud(options);
    cloud.SetLocalizer(std::make_shared<halvane_place::VisualLocalizer>(halvane_place::ReadPackMaps(pack, {"plaza"}).Value()));
    refcloud::PlaceCredentials plaza;
    for (const auto& p : cloud.Places())
        if (p.label == "plaza") plaza = p;
    // The pack's interval between a client's requests (200 ms) stays: each viewer keeps its own
    // connection, as a viewer process does, and is held to it on its own.

    for (auto _ : state) {
        std::mutex mutex;
        std::vector<double> times;
        std::atomic<int> errors{0}, found{0};
        std::vector<std::thread> viewers;
        const auto start = std::chrono::steady_clock::now();
        for (int v = 0; v < kViewers; ++v)
            viewers.emplace_back([&, v] {
                CURL* curl = curl_easy_init();
                curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/octet-stream");
                for (int s = 0; s < seconds; ++s) {
                    // Viewers spread over the second, each on its own schedule.
                    std::this_thread::sleep_until(start + std::chrono::milliseconds(1000 * s + 125 * v));
                    const std::string& body = bodies[static_cast<std::size_t>(v * 5 + s) % bodies.size()];
                    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::system_clock::now().time_since_epoch()).count();
                    const std::string url = cloud.BaseUrl() + std::string(vistrel::kLocalizationPath) + "?" +
                                            vistrel::SignLocalizationQuery(plaza.appId, plaza.apiKey, plaza.apiSecret, ms, body);
                    std::string reply;
                    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
                    curl_easy_setopt(curl, CURLOPT_CAINFO, cloud.CaFile().c_str());
                    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
                    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
                    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
                    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Collect);
                    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply);
                    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, 10000L);
                    const auto t0 = std::chrono::steady_clock::now();
                    const CURLcode code = curl_easy_perform(curl);
                    const double took = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
                    long status = 0;
                    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
                    const auto answer = vistrel::DecodeLocalizationAnswer(reply);
                    if (code != CURLE_OK || status != 200 || !answer) ++errors;
                    else if (answer.Value().status == vistrel::VastaTrackerLocalizationStatus::Found) ++found;
                    std::lock_guard lock(mutex);
                    times.push_back(took);
                }
                curl_slist_free_all(headers);
                curl_easy_cleanup(curl);
            });
        for (auto& t : viewers) t.join();
        std::sort(times.begin(), times.end());
        const auto at = [&](double q) { return times.empty() ? 0 : times[static_cast<std::size_t>(q * (times.size() - 1))]; };
        state.counters["requests"] = static_cast<double>(times.size());
        state.counters["errors"] = errors.load();
        state.counters["found"] = found.load();
        state.counters["p50_ms"] = at(0.5);
        state.counters["p95_ms"] = at(0.95);
        state.counters["max_ms"] = times.empty() ? 0 : times.back();
        if (errors.load() > 0) state.SkipWithError("requests failed under load");
    }
}
BENCHMARK(BM_LoadEightViewers)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

}  // namespace
