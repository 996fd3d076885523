// Image decoding and bundle loading.
//
// The picture: 2048 × 2048, smooth colour fields with fine noise (a photograph's
// statistics rather than a flat test card), encoded once as an RGB PNG and as a JPEG
// (quality 90, 4:2:0).
// BM_DecodePng: DecodeImage (libpng simplified API) to RGBA8. Baseline, in the same run:
//   the glTF reader's built-in image decoder on the same bytes, also to RGBA8.
// BM_DecodeJpeg: DecodeImage (TurboJPEG, with its checks) to RGBA8. Baseline, in the same
//   run: TurboJPEG called directly on the same bytes (header, one RGBA8 buffer, decompress
//   with the same accurate IDCT), so the ratio is the price of our wrapper and checks.
//   For both: `ratio` = baseline time over ours (above 1: ours is faster).
// BM_LoadBundle: AssetBundle::LoadFromMemory of a .glb holding one triangle and the PNG
//   as its texture (parse, decode, checks, conversion). Baseline, in the same run: the
//   glTF reader alone on the same bytes with our image loader (DecodeImage) as its image
//   callback, so both sides parse and decode alike. `ratio` = baseline time over ours
//   (below 1); `conversion_share` = the share of our load time that the checks and the
//   conversion to engine assets take.
#include "engine/assets/asset_bundle.h"
#include "engine/assets/texture.h"
#include "glb_files.h"
#include "image_files.h"

#include <benchmark/benchmark.h>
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
    static const Bytes png = assetstest::EncodePng(Rgb(), kSide, kSide, pngenc::Layout::Rgb);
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

// TurboJPEG alone: the least any JPEG decode to RGBA8 on this library can cost.
double BaselineJpeg(const Bytes& bytes) {
    const auto t0 = Clock::now();
    tjhandle tj = tjInitDecompress();
    int w = 0, h = 0, subsampling = 0, colorspace = 0;
    const auto size = static_cast<unsigned long>(bytes.size());
    if (!tj || tjDecompressHeader3(tj, bytes.data(), size, &w, &h, &subsampling, &colorspace) != 0)
        throw std::runtime_error("baseline JPEG header failed");
    std::vector<std::uint8_t> px(static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
    if (tjDecompress2(tj, bytes.data(), size, px.data(), w, 0, h, TJPF_RGBA, TJFLAG_ACCURATEDCT) != 0)
        throw std::runtime_error("baseline JPEG decode failed");
    tjDestroy(tj);
    const double s = Seconds(Clock::now() - t0);
    if (w != kSide) throw std::runtime_error("baseline JPEG decode: wrong size");
    benchmark::DoNotOptimize(px.data());
    return s;
}

// The glTF reader's built-in decoder.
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

void Decode(benchmark::State& state, const Bytes& bytes, double (*baselineDecode)(const Bytes&)) {
    double ours = 0, baseline = 0;
    for (auto _ : state) {
        const double s = OurDecode(bytes);
        state.SetIterationTime(s);
        ours += s;
        state.PauseTiming();
        baseline += baselineDecode(bytes);
        state.ResumeTiming();
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["ours_ms"] = ours / n * 1e3;
    state.counters["baseline_ms"] = baseline / n * 1e3;
    state.counters["ratio"] = baseline / ours;
    state.counters["file_kb"] = static_cast<double>(bytes.size()) / 1024;
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kSide * kSide * 4);
}

void BM_DecodePng(benchmark::State& state) { Decode(state, Png(), &BaselineDecode); }
void BM_DecodeJpeg(benchmark::State& state) { Decode(state, Jpeg(), &BaselineJpeg); }

// The glTF reader's image callback on our decoder, keeping the pixels as the bundle does.
bool OurImageLoader(tinygltf::Image* image, const int, std::string* err, std::string*, int, int,
                    const unsigned char* bytes, int size, void* user) {
    auto result = engine::DecodeImage({bytes, static_cast<size_t>(size)}, image->name);
    if (!result) {
        if (err) *err += result.error;
        return false;
    }
    image->width = result.texture->width();
    image->height = result.texture->height();
    static_cast<std::vector<std::shared_ptr<engine::Texture2D>>*>(user)->push_back(std::move(result.texture));
    return true;
}

void BM_LoadBundle(benchmark::State& state) {
    const Bytes& glb = Glb();
    double ours = 0, baseline = 0;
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
            std::vector<std::shared_ptr<engine::Texture2D>> textures;
            const auto b0 = Clock::now();
            tinygltf::Model model;
            tinygltf::TinyGLTF reader;
            reader.SetImageLoader(&OurImageLoader, &textures);
            std::string err, warn;
            const bool ok = reader.LoadBinaryFromMemory(&model, &err, &warn, glb.data(), static_cast<unsigned int>(glb.size()));
            baseline += Seconds(Clock::now() - b0);
            if (!ok || textures.size() != 1) throw std::runtime_error("baseline load failed: " + err);
        }
        state.ResumeTiming();
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["ours_ms"] = ours / n * 1e3;
    state.counters["baseline_ms"] = baseline / n * 1e3;
    state.counters["ratio"] = baseline / ours;
    state.counters["conversion_share"] = (ours - baseline) / ours;
}

}  // namespace

BENCHMARK(BM_DecodePng)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_DecodeJpeg)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_LoadBundle)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2);
