/*
 * Turns the bytes of a glb into a plain tree of listings and prints that tree as text or JSON.
 * ListBundle loads the bundle and walks each asset's hierarchy once, copying the nodes and
 * collecting its counts on the way. The formatters read only the finished listing, so they do not
 * need the loaded bundle.
 */
#include "bundle_listing.h"

#include "engine/assets/asset_bundle.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <set>
#include <sstream>
#include <tuple>

namespace bundletool {

namespace {

// Tallies for one asset; the sets make repeated use count once. Meshes are told apart by address,
// so two nodes sharing a mesh add one, while equal geometry stored twice adds two.
struct Counter {
    std::set<const void*> meshes;
    std::set<std::tuple<std::string, float, float, float, float, int>> materials;
    std::set<int> textures;  // the file's images, by index: listed without decoding them
    int nodes = 0;
};

// Counts the node before its children and returns a copy of the subtree. count is shared by the
// whole recursion, so the totals cover the full hierarchy.
NodeListing Walk(const engine::PrefabNode& node, Counter& count) {
    NodeListing out{.name = node.name, .hasMesh = node.mesh != nullptr};
    ++count.nodes;
    if (node.mesh) {
        count.meshes.insert(node.mesh.get());
        // Slots are counted with repeats: a mesh using one material twice has two slots but adds
        // one distinct material.
        out.materialSlots = static_cast<int>(node.materials.size());
        for (const engine::MaterialData& m : node.materials) {
            const int texture = m.baseColorImage;
            // Name, colour and texture together identify a material, so two of the same name but
            // different colours count as two.
            count.materials.emplace(m.name, m.baseColor.r, m.baseColor.g, m.baseColor.b, m.baseColor.a, texture);
            // A negative index means that the material has no image.
            if (texture >= 0) count.textures.insert(texture);
        }
    }
    out.children.reserve(node.children.size());
    for (const engine::PrefabNode& child : node.children) out.children.push_back(Walk(child, count));
    return out;
}

void TextTree(std::ostringstream& out, const NodeListing& node, int depth) {
    // The root is indented by two spaces and each level by two more, so a grandchild gets six.
    out << std::string(static_cast<size_t>(depth) * 2 + 2, ' ') << (node.name.empty() ? "(unnamed)" : node.name);
    if (node.hasMesh)
        out << " [mesh, " << node.materialSlots << (node.materialSlots == 1 ? " material]" : " materials]");
    out << "\n";
    for (const NodeListing& child : node.children) TextTree(out, child, depth + 1);
}

nlohmann::ordered_json JsonTree(const NodeListing& node) {
    nlohmann::ordered_json j{{"name", node.name}, {"mesh", node.hasMesh}, {"materialSlots", node.materialSlots}};
    // Set explicitly so that a leaf prints an empty array, not null.
    j["children"] = nlohmann::ordered_json::array();
    for (const NodeListing& child : node.children) j["children"].push_back(JsonTree(child));
    return j;
}

}  // namespace

BundleListing ListBundle(std::span<const std::uint8_t> bytes) {
    BundleListing listing;
    // A listing needs no pixels: a small file may hold images that decode to gigabytes.
    auto loaded = engine::AssetBundle::LoadFromMemory(bytes, {}, engine::BundleLoadOptions{.decodeImages = false});
    if (!loaded) {
        // The error must not stay empty here, because callers take an empty one as success.
        listing.error = loaded.error.empty() ? "not a valid glb" : loaded.error;
        return listing;
    }
    listing.warnings = loaded.bundle->warnings();
    for (const std::string& name : loaded.bundle->GetAllAssetNames()) {
        auto prefab = loaded.bundle->LoadAsset(name);
        auto root = prefab ? prefab->root() : nullptr;
        if (!root) continue;
        // A fresh counter per asset: a mesh used by two assets counts in both.
        Counter count;
        AssetListing asset{.name = name};
        asset.root = Walk(*root, count);
        asset.nodes = count.nodes;
        asset.meshes = static_cast<int>(count.meshes.size());
        asset.materials = static_cast<int>(count.materials.size());
        asset.textures = static_cast<int>(count.textures.size());
        listing.assets.push_back(std::move(asset));
    }
    return listing;
}

std::string FormatText(const std::string& file, const BundleListing& listing) {
    std::ostringstream out;
    out << file << ": " << listing.assets.size() << (listing.assets.size() == 1 ? " asset\n" : " assets\n");
    for (const AssetListing& a : listing.assets) {
        out << a.name << "  (nodes " << a.nodes << ", meshes " << a.meshes << ", materials " << a.materials
            << ", textures " << a.textures << ")\n";
        TextTree(out, a.root, 0);
    }
    for (const std::string& w : listing.warnings) out << "warning: " << w << "\n";
    return out.str();
}

// Invalid UTF-8 comes out as the replacement character; the library's default handler would throw
// instead.
std::string FormatJson(const std::string& file, const BundleListing& listing) {
    nlohmann::ordered_json j{{"file", file}};
    j["assets"] = nlohmann::ordered_json::array();
    for (const AssetListing& a : listing.assets)
        j["assets"].push_back({{"name", a.name},
                               {"nodes", a.nodes},
                               {"meshes", a.meshes},
                               {"materials", a.materials},
                               {"textures", a.textures},
                               {"hierarchy", JsonTree(a.root)}});
    j["warnings"] = listing.warnings;
    // Names come from the file: never let a bad byte sequence stop the listing.
    return j.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

}  // namespace bundletool
