/*
 * Builds a place's map and its two walks from scene.json. After the scene is checked, the
 * "mapping" path is rendered to a scratch recording and turned into the map, and then "near" and
 * "far" are rendered there too and evaluated against that same map in memory. A failing step
 * returns at once, so whatever earlier steps wrote to the output folder stays.
 */
#include "place_folder.h"

#include "eval.h"
#include "fileio/fileio.h"
#include "mapper.h"
#include "synth.h"

#include <nlohmann/json.hpp>

#include <unistd.h>

namespace halvane_place {

vistrel::Result<bool> MakePlaceFolder(const std::filesystem::path& placeFolder, const std::filesystem::path& outFolder) {
    using R = vistrel::Result<bool>;
    namespace fs = std::filesystem;
    const fs::path scene = placeFolder / "scene.json";
    std::string error;
    const auto text = fileio::ReadWholeFile(scene, &error);
    if (!text) return R::Fail(scene.string() + ": " + error);
    try {
        const auto parsed = nlohmann::json::parse(*text);
        // A missing "blocks" key makes at() throw, which the catch below turns into a failure; a
        // null value counts as empty.
        if (parsed.at("blocks").empty()) return R::Fail(scene.string() + ": the scene has no blocks to map");
    } catch (const std::exception& e) {
        return R::Fail(scene.string() + ": " + e.what());
    }
    std::error_code ec;
    // The process id separates processes, and the address of this call's own local separates calls
    // running at the same time in one process.
    const fs::path work = fs::temp_directory_path() / ("halvane-place-" + std::to_string(::getpid()) + "-" +
                                                      std::to_string(reinterpret_cast<std::uintptr_t>(&scene)));
    fs::create_directories(work, ec);
    fs::create_directories(outFolder / "maps", ec);
    fs::create_directories(outFolder / "walks", ec);
    struct Cleanup {
        fs::path dir;
        ~Cleanup() {
            std::error_code ignored;
            fs::remove_all(dir, ignored);
        }
    } cleanup{work};

    const fs::path mapping = work / "mapping.hvrec";
    if (auto r = SynthesizeRecording(scene, "mapping", mapping); !r) return r;
    // The walk was rendered from these very poses: nothing to adjust in them.
    MapperOptions exact;
    exact.adjustPoses = false;
    auto map = BuildPlaceMap(mapping, {}, exact);
    if (!map) return R::Fail(map.Error());
    // The place's one map replaces whatever maps the folder held (per-block files of the
    // old format, say): a folder with two is refused when read.
    std::vector<fs::path> stale;
    // Paths are collected first and removed afterwards, because whether a running directory
    // iteration notices removals is unspecified.
    for (const auto& e : fs::directory_iterator(outFolder / "maps", ec))
        if (e.path().extension() == ".hvmap" && e.path().filename() != kPlaceMapFile) stale.push_back(e.path());
    for (const auto& f : stale) fs::remove(f, ec);
    if (auto r = WritePlaceMap(outFolder / "maps" / kPlaceMapFile, map.Value()); !r) return r;
    for (const char* walk : {"near", "far"}) {
        const fs::path raw = work / (std::string(walk) + ".hvrec");
        if (auto r = SynthesizeRecording(scene, walk, raw); !r) return r;
        if (auto r = Evaluate(raw, map.Value(), outFolder / "walks" / (std::string(walk) + ".hvrec")); !r) return R::Fail(r.Error());
    }
    return R::Ok(true);
}

}  // namespace halvane_place
