// Untrusted bundles (a content author's upload, a download from anywhere) must be listed
// or refused with a reason: never a crash, never a read outside the file.
#include "bundle_listing.h"
#include "engine/assets/asset_bundle.h"
#include "fuzz_check.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <set>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const bundletool::BundleListing listing = bundletool::ListBundle({data, size});
    if (!listing.error.empty()) {
        HV_FUZZ_CHECK(listing.assets.empty(), "a refused bundle lists no asset");
        return 0;
    }
    for (const auto& asset : listing.assets) {
        HV_FUZZ_CHECK(!asset.name.empty(), "an asset is a named node");
        HV_FUZZ_CHECK(asset.nodes >= 1 && asset.meshes <= asset.nodes, "counts agree with the hierarchy");
        int nodes = 0;
        std::function<void(const bundletool::NodeListing&)> count = [&](const bundletool::NodeListing& n) {
            ++nodes;
            for (const auto& c : n.children) count(c);
        };
        count(asset.root);
        HV_FUZZ_CHECK(nodes == asset.nodes, "the hierarchy holds every counted node");
    }
    (void)bundletool::FormatText("fuzz.glb", listing);
    (void)bundletool::FormatJson("fuzz.glb", listing);

    // Loaded for use (the listing decodes no picture): the pictures decoded stay within the
    // bundle's pixel budget, whatever their headers announce.
    constexpr std::size_t kBudget = std::size_t{1} << 20;
    const auto loaded = engine::AssetBundle::LoadFromMemory({data, size}, {}, engine::BundleLoadOptions{.maxPixels = kBudget});
    HV_FUZZ_CHECK(static_cast<bool>(loaded) == listing.error.empty(), "loading and listing agree on a file");
    if (!loaded) return 0;
    std::set<const engine::Texture2D*> textures;
    std::size_t pixels = 0;
    std::function<void(const engine::PrefabNode&)> walk = [&](const engine::PrefabNode& n) {
        for (const auto& m : n.materials)
            if (m.baseColorTexture && textures.insert(m.baseColorTexture.get()).second)
                pixels += static_cast<std::size_t>(m.baseColorTexture->width()) * m.baseColorTexture->height();
        for (const auto& c : n.children) walk(c);
    };
    for (const std::string& name : loaded.bundle->GetAllAssetNames())
        if (auto asset = loaded.bundle->LoadAsset(name); asset && asset->root()) walk(*asset->root());
    HV_FUZZ_CHECK(pixels <= kBudget, "decoded pictures stay within the bundle's budget");
    return 0;
}
