// Untrusted bundles (a content author's upload, a download from anywhere) must be listed
// or refused with a reason: never a crash, never a read outside the file.
#include "bundle_listing.h"
#include "fuzz_check.h"

#include <cstddef>
#include <cstdint>
#include <functional>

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
    return 0;
}
