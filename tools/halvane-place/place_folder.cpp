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
    std::vector<std::string> blocks;
    try {
        const auto parsed = nlohmann::json::parse(*text);
        for (const auto& b : parsed.at("blocks")) blocks.push_back(b.at("id").get<std::string>());
    } catch (const std::exception& e) {
        return R::Fail(scene.string() + ": " + e.what());
    }
    if (blocks.empty()) return R::Fail(scene.string() + ": the scene has no blocks to map");
    std::error_code ec;
    const fs::path work = fs::temp_directory_path() / ("halvane-place-" + std::to_string(::getpid()) + "-" +
                                                      std::to_string(reinterpret_cast<std::uintptr_t>(&blocks)));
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
    std::vector<PlaceMap> maps;
    for (const auto& id : blocks) {
        auto map = BuildPlaceMap(mapping, id);
        if (!map) return R::Fail(map.Error());
        if (auto r = WritePlaceMap(outFolder / "maps" / (id + ".hvmap"), map.Value()); !r) return r;
        maps.push_back(std::move(map).Value());
    }
    for (const char* walk : {"near", "far"}) {
        const fs::path raw = work / (std::string(walk) + ".hvrec");
        if (auto r = SynthesizeRecording(scene, walk, raw); !r) return r;
        if (auto r = Evaluate(raw, maps, outFolder / "walks" / (std::string(walk) + ".hvrec")); !r) return R::Fail(r.Error());
    }
    return R::Ok(true);
}

}  // namespace halvane_place
