// Decoding a version 0.5 annotation file against simdjson's DOM parse of the same bytes, in
// the same run. Counter "ratio" = decode time / DOM parse time.
//
// BM_DecodeVsDomParse/MB:10/app_path:0: the text held with spare capacity after it (no
//   padded copy for either parser); BM_DecodeLargeRepeated below does the same past 32 MB.
// BM_DecodeVsDomParse/MB:<n>/app_path:1, 10 MB and 40 MB: the app's path: the body as the
//   engine's download handler delivers it (a file:// download through the web system, done
//   once before timing), then what the annotation request does with it (the bytes checked
//   as UTF-8, then decoded where they lie); the DOM parse reads the same body bytes.
#include <benchmark/benchmark.h>
#include <simdjson.h>

#include <chrono>
#include <cstdio>
#include <random>
#include <string>

#include "engine/async_operation.h"
#include "engine/web/download_handler_buffer.h"
#include "engine/web/file_url.h"
#include "engine/web/web_request.h"
#include "engine/web/web_system.h"
#include "records/guid.h"
#include "records/reader.h"
#include "tessel/tessel_decoder.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <stdexcept>
#include <thread>

namespace {

std::string GuidText(std::mt19937_64& rng) {
    records::Guid g;
    for (auto& b : g.bytes) b = static_cast<std::uint8_t>(rng());
    return g.ToString();
}

std::string Num(std::mt19937_64& rng, double scale) {
    std::uniform_real_distribution<double> d(-scale, scale);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.6g", d(rng));
    return buf;
}

std::string Vec3(std::mt19937_64& rng, double scale) {
    return R"({"x":)" + Num(rng, scale) + R"(,"y":)" + Num(rng, scale) + R"(,"z":)" + Num(rng, scale) + "}";
}

// A file as the authoring tool writes it: blocks with poses, point nodes with a
// position only, cube nodes with position, rotation and scale, and relationships
// linking a few nodes, all with names and stamps.
std::string MakeFile(size_t targetBytes) {
    std::mt19937_64 rng(42);
    std::string blocksJson, annotations;
    std::vector<std::string> blockIds, nodeIds;
    for (int i = 0; i < 64; ++i) {
        blockIds.push_back(GuidText(rng));
        if (i) blocksJson += ',';
        blocksJson += R"({"id":")" + blockIds.back() + R"(","timestamp":"2024-12-29T10:00:00Z",)" +
                      R"("location":{"latitude":48.8566,"longitude":2.3522,"altitude":35.0},)" +
                      R"("transform":{"position":)" + Vec3(rng, 50) +
                      R"(,"rotation":{"x":0,"y":0,"z":0,"w":1},"scale":{"x":1,"y":1,"z":1}},"keepTransform":false})";
    }
    size_t n = 0;
    while (annotations.size() < targetBytes) {
        if (n) annotations += ',';
        const std::string id = GuidText(rng);
        const std::string stamp = "2024-12-29T10:" + std::to_string(10 + n % 50) + ":00Z";
        if (n % 10 == 9 && nodeIds.size() >= 3) {
            annotations += R"({"type":"relationship","id":")" + id + R"(","timestamp":")" + stamp +
                           R"(","featureType":"path","properties":{"name":"path )" + std::to_string(n) +
                           R"(","isDirected":true,"category":"navigation"},"members":[")" +
                           nodeIds[nodeIds.size() - 1] + R"(",")" + nodeIds[nodeIds.size() - 2] + R"(",")" +
                           nodeIds[nodeIds.size() - 3] + R"("]})";
        } else {
            nodeIds.push_back(id);
            const bool cube = n % 2 == 0;
            annotations += R"({"type":"node","id":")" + id + R"(","timestamp":")" + stamp +
                           R"(","featureType":"marker","properties":{"name":"Marker )" + std::to_string(n) +
                           R"("},"geometry":")" + (cube ? "cube" : "point") + R"(","parent":{"type":"block","id":")" +
                           blockIds[n % blockIds.size()] + R"(","timestamp":"2024-12-29T10:00:00Z"},)" +
                           R"("transform":{"position":)" + Vec3(rng, 20);
            if (cube)
                annotations += R"(,"rotation":{"x":)" + Num(rng, 1) + R"(,"y":)" + Num(rng, 1) + R"(,"z":)" +
                               Num(rng, 1) + R"(,"w":)" + Num(rng, 1) + R"(},"scale":)" + Vec3(rng, 2);
            annotations += "}}";
        }
        ++n;
    }
    return R"({"version":"0.5.0","generatedBy":"bench generator 1.0","extensions":[],"blocks":[)" + blocksJson +
           R"(],"annotations":[)" + annotations + "]}";
}

// With room for the parsers' padding after the text, so that neither parser needs a
// padded copy. One per size, made on first use.
const std::string& File(size_t megabytes) {
    static std::map<size_t, std::string> files;
    auto [it, made] = files.try_emplace(megabytes);
    if (made) {
        it->second = MakeFile(megabytes << 20);
        it->second.reserve(it->second.size() + 64);
    }
    return it->second;
}

// The file downloaded through the engine's web system from a file:// address: the body
// exactly as the app's annotation request receives it.
std::shared_ptr<engine::DownloadHandlerBuffer> Downloaded(const std::string& text) {
    std::string pattern = (std::filesystem::temp_directory_path() / "hv_bench_tessel_XXXXXX").string();
    const std::filesystem::path dir = ::mkdtemp(pattern.data());
    const std::filesystem::path path = dir / "annotation.json";
    std::ofstream(path, std::ios::binary) << text;
    auto request = engine::WebRequest::Get(engine::FileUrlFromPath(path));
    request->SendWebRequest();
    while (!request->isDone()) {
        engine::WebSystem::Get().PollFrame();
        engine::AsyncOperation::RunCompletions();
        std::this_thread::yield();
    }
    std::filesystem::remove_all(dir);
    auto body = request->downloadHandlerAs<engine::DownloadHandlerBuffer>();
    if (request->result() != engine::WebRequest::Result::Success || !body || body->data().size() != text.size())
        throw std::runtime_error("bench: the file:// download failed: " + request->error());
    return body;
}

void BM_DecodeVsDomParse(benchmark::State& state) {
    const std::string& file = File(static_cast<size_t>(state.range(0)));
    const bool appPath = state.range(1) == 1;
    std::shared_ptr<engine::DownloadHandlerBuffer> body;
    if (appPath) body = Downloaded(file);
    simdjson::dom::parser dom;
    using Clock = std::chrono::steady_clock;
    Clock::duration domTime{}, decodeTime{};
    for (auto _ : state) {
        const auto t0 = Clock::now();
        auto element = appPath ? dom.parse(body->data().data(), body->data().size()) : dom.parse(file);
        benchmark::DoNotOptimize(element);
        if (element.error()) state.SkipWithError("DOM parse failed");
        const auto t1 = Clock::now();
        // As the annotation request does it: the body checked as UTF-8, then decoded in place.
        auto tessel = appPath && records::IsUtf8({reinterpret_cast<const char*>(body->data().data()), body->data().size()})
                          ? Vistrel::Vasta::Tessel::TesselDecoder::Decode(body->data())
                          : Vistrel::Vasta::Tessel::TesselDecoder::Decode(file);
        benchmark::DoNotOptimize(tessel);
        const auto t2 = Clock::now();
        if (!tessel) state.SkipWithError(tessel.ErrorText().c_str());
        domTime += t1 - t0;
        decodeTime += t2 - t1;
    }
    const double iterations = static_cast<double>(state.iterations());
    state.counters["ratio"] = std::chrono::duration<double>(decodeTime) / std::chrono::duration<double>(domTime);
    state.counters["dom_ms"] = std::chrono::duration<double, std::milli>(domTime).count() / iterations;
    state.counters["decode_ms"] = std::chrono::duration<double, std::milli>(decodeTime).count() / iterations;
    state.counters["MB"] = static_cast<double>(file.size()) / (1 << 20);
    state.SetBytesProcessed(static_cast<int64_t>(file.size()) * state.iterations());
}
BENCHMARK(BM_DecodeVsDomParse)
    ->ArgNames({"MB", "app_path"})
    ->Args({10, 0})
    ->Args({10, 1})
    ->Args({40, 1})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);

}  // namespace

// Decode against a DOM parse of the same bytes, each parser reused across iterations
// as an application reads file after file.
void DecodeAgainstDom(benchmark::State& state, const std::string& file) {
    simdjson::dom::parser dom;
    using Clock = std::chrono::steady_clock;
    Clock::duration domTime{}, decodeTime{};
    for (auto _ : state) {
        const auto t0 = Clock::now();
        auto element = dom.parse(file);
        benchmark::DoNotOptimize(element);
        if (element.error()) state.SkipWithError("DOM parse failed");
        const auto t1 = Clock::now();
        auto tessel = Vistrel::Vasta::Tessel::TesselDecoder::Decode(file);
        benchmark::DoNotOptimize(tessel);
        const auto t2 = Clock::now();
        if (!tessel) state.SkipWithError(tessel.ErrorText().c_str());
        domTime += t1 - t0;
        decodeTime += t2 - t1;
    }
    state.counters["ratio"] = std::chrono::duration<double>(decodeTime) / std::chrono::duration<double>(domTime);
    state.counters["MB"] = static_cast<double>(file.size()) / (1 << 20);
}

// The same ~10 MB file with one -0 in it: read like any other number.
void BM_DecodeWithNegativeZero(benchmark::State& state) {
    static const std::string file = [] {
        std::string text = File(10);
        text.replace(text.find(R"("x":0,)"), 6, R"("x":-0,)");
        text.reserve(text.size() + 64);
        return text;
    }();
    DecodeAgainstDom(state, file);
}
BENCHMARK(BM_DecodeWithNegativeZero)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// A file above the size from which a parser is no longer kept for small files, decoded
// again and again: the parser is reused, not made afresh each time.
void BM_DecodeLargeRepeated(benchmark::State& state) {
    static const std::string file = [] {
        std::string text = MakeFile(48u << 20);
        text.reserve(text.size() + 64);
        return text;
    }();
    DecodeAgainstDom(state, file);
}
BENCHMARK(BM_DecodeLargeRepeated)->Unit(benchmark::kMillisecond)->MinTime(4.0);
