#pragma once
// Adds a place to a place pack (made first when the folder has none), consistently: its
// region entry, its map-service record, its annotation-service credentials (generated once and
// written to both sides), an annotation file of the current version, its pictures and bundle,
// and its place folder with a synthetic scene, maps and walks.
#include "arengine/result.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace halvane_place {

struct NewPlace {
    std::string label;  // lower-case letters, digits and '-': it names folders
    std::filesystem::path pack;
    std::string name, description;  // default: the label
    std::optional<std::string> position;  // "LAT,LON" or "LAT,LON,DATUM"
    std::vector<std::filesystem::path> pictures;  // PNG or JPEG, at most two
    std::optional<std::filesystem::path> bundle;  // a .glb whose assets become contents
    // "ASSET@X,Y,Z": an annotation of that name at that point of the place's first block
    // (metres, right-handed, y up).
    std::vector<std::string> annotations;
    std::optional<std::filesystem::path> scene;  // default: a small room to start from
    bool walks = true;  // make the maps and walks from the scene at once
};

// Checks every input before anything is written; fails naming the input (`badInput` set) or
// the file that could not be made. `progress` gets one line per phase.
vistrel::Result<bool> AddPlace(const NewPlace& request, void (*progress)(const std::string&) = nullptr,
                               bool* badInput = nullptr);

}  // namespace halvane_place
