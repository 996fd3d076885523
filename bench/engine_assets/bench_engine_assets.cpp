// Image decoding and bundle loading.
//
// The picture: 2048 × 2048, smooth colour fields with fine noise (a photograph's
// statistics rather than a flat test card), encoded once as an RGB PNG and as a JPEG
// (quality 90, 4:2:0).
// BM_DecodePng, BM_DecodeJpeg: DecodeImage (libpng simplified API, TurboJPEG) to RGBA8.
//   Baseline, in the same run: the glTF reader's built-in image decoder on the same bytes,
//   also to RGBA8. `ratio` = baseline time over ours (above 1: ours is faster).
// BM_LoadBundle: AssetBundle::LoadFromMemory of a .glb holding one triangle and the PNG
//   as its texture (parse, checks, conversion, decode). Baseline, in the same run: the
//   glTF reader alone with its built-in image decoder (no conversion, no checks).
//   `ratio` = baseline time over ours. `decode_share` = the share of our load time that
//   BM_DecodePng's decode alone takes.
#include "engine/assets/asset_bundle.h"
#include "engine/assets/texture.h"
#include "glb_files.h"
#include "image_files.h"

#include <benchmark/benchmark.h>
#include <png.h>
#include <tiny_gltf.h>
#include <turbojpeg.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <random>

namespace {

using assetstest::Bytes;
using Clock = std::chrono::steady_clock;
constexpr int kSide = 2048;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

const Bytes& Rgb() {
    static const Bytes rgb = [] {
        Bytes px(static_cast<size_t>(kSide) * kSide * 3);
        std::mt19937 rng(7);
        std::uniform_int_distribution<int> noise(-6, 6);
        for (int y = 0; y < kSide; ++y)
            for (int x = 0; x < kSide; ++x) {
                std::uint8_t* p = &px[(static_cast<size_t>(y) * kSide + static_cast<size_t>(x)) * 3];
                const int base[3] = {x / 10 + (y / 64) % 3 * 20, y / 10, 128 + ((x / 128 + y / 128) % 2) * 60};
                for (int c = 0; c < 3; ++c) p[c] = static_cast<std::uint8_t>(std::clamp(base[c] + noise(rng), 0, 255));
            }
        return px;
    }();
    return rgb;
}

const Bytes& Png() {
    static const Bytes png = assetstest::EncodePng(Rgb(), kSide, kSide, PNG_FORMAT_RGB);
    return png;
}

const Bytes& Jpeg() {
    static const Bytes jpeg = [] {
        // Quality 90, 4:2:0: what a camera or an exporter writes.
        tjhandle tj = tjInitCompress();
        unsigned char* data = nullptr;
        unsigned long size = 0;
        tjCompress2(tj, Rgb().data(), kSide, 0, kSide, TJPF_RGB, &data, &size, TJSAMP_420, 90, 0);
        Bytes out(data, data + size);
        tjFree(data);
        tjDestroy(tj);
        return out;
    }();
    return jpeg;
}

const Bytes& Glb() {
    static const Bytes glb = [] {
        auto file = assetstest::Triangle();
        const size_t at = file.bin.Raw(Png());
        file.json["bufferViews"].push_back({{"buffer", 0}, {"byteOffset", at}, {"byteLength", Png().size()}});
        file.json["images"] = nlohmann::json::array({{{"bufferView", 4}, {"mimeType", "image/png"}}});
        file.json["textures"] = nlohmann::json::array({{{"source", 0}}});
        file.json["materials"][0]["pbrMetallicRoughness"]["baseColorTexture"] = {{"index", 0}};
        return file.Glb();
    }();
    return glb;
}

double BaselineDecode(const Bytes& bytes) {
    tinygltf::Image image;
    std::string err, warn;
    const auto t0 = Clock::now();
    const bool ok = tinygltf::LoadImageData(&image, 0, &err, &warn, 0, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr);
    const double s = Seconds(Clock::now() - t0);
    if (!ok || image.width != kSide) throw std::runtime_error("baseline decode failed: " + err);
    benchmark::DoNotOptimize(image.image.data());
    return s;
}

double OurDecode(const Bytes& bytes) {
    const auto t0 = Clock::now();
    auto result = engine::DecodeImage(bytes);
    const double s = Seconds(Clock::now() - t0);
    if (!result || result.texture->width() != kSide) throw std::runtime_error("decode failed: " + result.error);
    benchmark::DoNotOptimize(result.texture->pixels().data());
    return s;
}

void Decode(benchmark::State& state, const Bytes& bytes) {
    double ours = 0, baseline = 0;
    for (auto _ : state) {
        const double s = OurDecode(bytes);
        state.SetIterationTime(s);
        ours += s;
        state.PauseTiming();
        baseline += BaselineDecode(bytes);
        state.ResumeTiming();
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["ours_ms"] = ours / n * 1e3;
    state.counters["baseline_ms"] = baseline / n * 1e3;
    state.counters["ratio"] = baseline / ours;
    state.counters["file_kb"] = static_cast<double>(bytes.size()) / 1024;
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kSide * kSide * 4);
}

void BM_DecodePng(benchmark::State& state) { Decode(state, Png()); }
void BM_DecodeJpeg(benchmark::State& state) { Decode(state, Jpeg()); }

void BM_LoadBundle(benchmark::State& state) {
    const Bytes& glb = Glb();
    double ours = 0, baseline = 0, decode = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        auto result = engine::AssetBundle::LoadFromMemory(glb);
        const double s = Seconds(Clock::now() - t0);
        if (!result || !result.bundle->LoadAsset("Tri")->root()->materials[0].baseColorTexture)
            throw std::runtime_error("bundle load failed: " + result.error);
        state.SetIterationTime(s);
        ours += s;
        state.PauseTiming();
        {
            tinygltf::Model model;
            tinygltf::TinyGLTF reader;
            std::string err, warn;
            const auto b0 = Clock::now();
            const bool ok = reader.LoadBinaryFromMemory(&model, &err, &warn, glb.data(), static_cast<unsigned int>(glb.size()));
            baseline += Seconds(Clock::now() - b0);
            if (!ok) throw std::runtime_error("baseline load failed: " + err);
        }
        decode += OurDecode(Png());
        state.ResumeTiming();
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["ours_ms"] = ours / n * 1e3;
    state.counters["baseline_ms"] = baseline / n * 1e3;
    state.counters["ratio"] = baseline / ours;
    state.counters["decode_share"] = decode / ours;
}

}  // namespace

BENCHMARK(BM_DecodePng)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_DecodeJpeg)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_LoadBundle)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2);
