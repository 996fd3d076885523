#pragma once
// Asset bundles (glTF binary files) fetched through a web request; the parsing runs off the
// main thread, in the engine's asset-bundle download handler.
#include "engine/assets/asset_bundle.h"
#include "engine/assets/download_handlers.h"
#include "framework/loader/asset_loader.h"

#include <memory>
#include <string>
#include <string_view>

namespace KestFramework::Loader {

class AssetBundleFile : public AssetFile<engine::AssetBundle> {
public:
    using AssetFile::AssetFile;
    AssetType Type() const override { return AssetType::AssetBundle; }
    // Unloads the bundle but keeps the objects already loaded from it usable (the bundle's
    // unload with its unload-all-objects flag off), then drops the reference.
    void Unload() override;
};

// A body that is not a valid bundle ends the load in Fail with the reader's text.
class AssetBundleLoader
    : public HandlerLoader<engine::AssetBundle, AssetBundleFile, engine::DownloadHandlerAssetBundle> {
public:
    static constexpr std::string_view kFullName = "KestFramework.Loader.AssetBundleLoader";

    explicit AssetBundleLoader(const std::string& path);
    std::string_view FullName() const override { return kFullName; }

protected:
    std::shared_ptr<engine::AssetBundle> Asset(engine::DownloadHandlerAssetBundle& handler,
                                               const AssetFile<engine::AssetBundle>& record) const override;
};

}  // namespace KestFramework::Loader
