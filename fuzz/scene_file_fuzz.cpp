// A place's scene file (handed to --virtual-camera, or a pack's): refused with the file, key
// and limit, or read and drawn without a wild read, whatever its numbers.
#include "arengine/synthetic_place.h"
#include "fuzz_check.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    // No folder: an image texture cannot reach outside the fuzzer's own files.
    auto scene = vistrel::synthetic::ParseScene(text, "fuzz.json", "/nonexistent-fuzz-folder");
    if (!scene) {
        HV_FUZZ_CHECK(!scene.Error().empty(), "a refusal names its reason");
        return 0;
    }
    vistrel::synthetic::Scene& s = scene.Value();
    // A small frame reaches every plane's texture lookup as a full one would, only faster: the
    // same camera, its picture scaled down.
    if (std::int64_t(s.width) * s.height > 160 * 120) {
        const double f = std::sqrt(160.0 * 120.0 / (double(s.width) * s.height));
        s.intrinsics = s.intrinsics.Scaled(f, f);
        s.width = std::max(1, int(s.width * f));
        s.height = std::max(1, int(s.height * f));
    }
    std::vector<std::uint8_t> grey(std::size_t(s.width) * std::size_t(s.height));
    vistrel::Pose pose;
    if (!s.paths.empty() && !s.paths.begin()->second.keys.empty()) {
        const auto& key = s.paths.begin()->second.keys.front();
        pose = vistrel::synthetic::LookAt(key.position, key.lookAt);
    }
    vistrel::synthetic::Draw(s, pose, grey.data());
    return 0;
}
