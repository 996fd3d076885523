#pragma once
// Real PNG and JPEG files for the tests, written with libpng and libjpeg-turbo's encoders.
#include "engine/web/file_url.h"
#include "pngenc/pngenc.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace assetstest {

using Bytes = std::vector<std::uint8_t>;

// A w × h RGBA picture whose every pixel differs from its neighbours: r = x, g = y,
// b = x + y, a = 255 - x (mod 256).
Bytes PatternRgba(int w, int h);

// `pixels` holds one 8-bit sample per channel of `layout`; sixteenBit writes each as the
// 16-bit sample of the same value.
Bytes EncodePng(const Bytes& pixels, int w, int h, pngenc::Layout layout, bool sixteenBit = false);
// RGB input, quality 95, 4:4:4 so flat colours come back within a few steps.
Bytes EncodeJpeg(const Bytes& rgb, int w, int h, bool progressive = false);

inline void WriteFile(const std::filesystem::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline Bytes ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline Bytes AsBytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

inline std::string FileUrl(const std::filesystem::path& path) { return engine::FileUrlFromPath(path); }

inline std::filesystem::path SamplePack() { return std::filesystem::path(HALVANE_SOURCE_DIR) / "assets/SamplePlaces"; }

}  // namespace assetstest
