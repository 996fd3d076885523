#pragma once
// Internal to the asset bundle: turns .glb bytes into templates. No glTF types leak out.
#include "engine/assets/asset_bundle.h"
#include "engine/assets/prefab.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace engine::detail {

struct GlbImport {
    std::vector<std::shared_ptr<PrefabTemplate>> assets;  // the named roots, file order
    std::vector<std::string> warnings;
    std::string error;  // "" on success; otherwise "not a valid glb: ..."
};

// Never throws. Thread-safe.
GlbImport ImportGlb(std::span<const std::uint8_t> bytes, const BundleLoadOptions& options = {});

}  // namespace engine::detail
