#include "framework/loader/asset_bundle_loader.h"

#include "engine/assets/download_handlers.h"
#include "engine/log.h"

#include <algorithm>

namespace KestFramework::Loader {

void AssetBundleFile::Unload() {
    if (asset) asset->Unload(false);
    asset.reset();
}

AssetBundleLoader::AssetBundleLoader(const std::string& path) : HandlerLoader(path) {}

std::shared_ptr<engine::AssetBundle> AssetBundleLoader::Asset(engine::DownloadHandlerAssetBundle& handler,
                                                              const AssetFile<engine::AssetBundle>& record) const {
    auto bundle = handler.assetBundle();
    // What the bundle left out (a picture over its budget, an unsupported part) would
    // otherwise show only as an asset drawn without it.
    // A few lines at most: a file can list thousands.
    constexpr std::size_t kLogged = 8;
    if (bundle) {
        const auto& warnings = bundle->warnings();
        const std::string prefix = "AssetBundleLoader: " + engine::ShortText(record.Path()) + ": ";
        for (std::size_t i = 0; i < std::min(warnings.size(), kLogged); ++i)
            engine::Log::Warning(prefix + engine::ShortText(warnings[i]));
        if (warnings.size() > kLogged)
            engine::Log::Warning(prefix + "and " + std::to_string(warnings.size() - kLogged) + " more parts left out");
    }
    return bundle;
}

}  // namespace KestFramework::Loader
