#pragma once
// What a glb bundle offers: its assets (named top-level nodes) with their hierarchies and
// the meshes, materials and textures each one brings. Read exactly as the viewer reads a
// bundle, so names and refusals match what the viewer will do with the upload.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace bundletool {

struct NodeListing {
    std::string name;
    bool hasMesh = false;
    int materialSlots = 0;
    std::vector<NodeListing> children;
};

struct AssetListing {
    std::string name;
    int nodes = 0;
    int meshes = 0;     // distinct meshes in the hierarchy
    int materials = 0;  // distinct materials (name, colour and texture)
    int textures = 0;   // distinct textures
    NodeListing root;
};

struct BundleListing {
    std::string error;  // empty when the bundle reads
    std::vector<AssetListing> assets;
    std::vector<std::string> warnings;
};

// Never throws; a bundle that does not read gives its reason in `error`.
BundleListing ListBundle(std::span<const std::uint8_t> bytes);

std::string FormatText(const std::string& file, const BundleListing& listing);
std::string FormatJson(const std::string& file, const BundleListing& listing);

}  // namespace bundletool
