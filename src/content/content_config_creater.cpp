/*
 * Turns an annotation's name into a bundle address through the contents configuration and asks the
 * project asset manager for that bundle. CreateContent checks the entry and its address, hangs an
 * empty root under the annotation and passes on three callbacks; the outcome of a load reaches the
 * caller through onFinish or onError, not through the return value. Each callback first tests a
 * weak token made from alive_, which OnDestroy drops. The name serves twice, as the configuration
 * key and as the name of the asset in the bundle.
 */
#include "content/content_config_creater.h"

#include "config/app_config.h"
#include "config/config_items.h"
#include "config/content_urls_extends.h"
#include "content/project_asset_manager.h"
#include "framework/loader/asset_bundle_loader.h"
#include "framework/util/scene_object_extends.h"
#include "shell/application_entry.h"

#include "engine/assets/asset_bundle.h"
#include "engine/assets/instantiate.h"
#include "engine/log.h"

#include <fmt/format.h>

namespace Halvane {

using KestFramework::Extends::SceneObjectExtends;

void ContentConfigCreater::OnCreate() {
    if (AppConfig* config = ApplicationEntry::AppConfig(); config && config->ContentsConfig)
        contents = config->ContentsConfig->GetCurrentConfig();
}

void ContentConfigCreater::OnDestroy() {
    // The token goes first, so that a callback run during the cancelling or unloading below finds
    // it expired and returns.
    alive_.reset();
    ProjectAssetManager::CancleAllLoad();
    ProjectAssetManager::UnloadAll();
}

std::string ContentConfigCreater::ContentSource(const vistrel::AnnotationNode& annotation) const {
    if (!contents) return {};
    auto item = contents->Contents.find(annotation.gameObject()->name());
    // A missing entry and an entry without an address both give an empty text.
    return item == contents->Contents.end() ? std::string() : ConfigTool::ContentUrlsExtends::GetUrl(item->second.Urls);
}

engine::GameObject* ContentConfigCreater::CreateContent(vistrel::AnnotationNode* annotation,
                                                        ProgressCallback onProgress, FinishCallback onFinish,
                                                        ErrorCallback onError) {
    if (!contents) return nullptr;
    const std::string name = annotation->gameObject()->name();
    auto item = contents->Contents.find(name);
    if (item == contents->Contents.end()) {
        if (onError)
            onError(fmt::format("ContentConfigCreater.CreateContent error: content name with {} is not exist in "
                                "ContentConfig",
                                name));
        return nullptr;
    }
    const std::string url = ConfigTool::ContentUrlsExtends::GetUrl(item->second.Urls);
    if (url.empty()) {
        // Nothing to load: say so rather than ask the loader for an empty path.
        if (onError)
            onError("ContentConfigCreater.CreateContent error: content " + name +
                    " has no address for this platform in ContentConfig");
        return nullptr;
    }

    auto* rootObject = engine::GameObject::Create(kBundleRootName, annotation->gameObject()->scene());
    rootObject->transform()->SetParent(annotation->transform(), false);
    SceneObjectExtends::ResetTransform(rootObject);
    // This reference is tested again when the bundle arrives: the root hangs under the annotation
    // and may be gone by then, which a raw pointer could not show.
    engine::Ref<engine::GameObject> bundleRoot(rootObject);
    if (onProgress) onProgress(0);

    // The callbacks can outlive this object, so they capture the weak token instead of this, and
    // copies of whatever else they need.
    std::weak_ptr<char> alive = alive_;
    ProjectAssetManager::LoadAssetBundle(
        url,
        [alive, name, onProgress](float f) {
            if (alive.expired()) return;
            if (onProgress) onProgress(f);
            engine::Log::Info(fmt::format("ContentConfigCreater.CreateContent LoadAssetBundle {} , {}", name, f));
        },
        [alive, name, url, bundleRoot, onFinish, onError](const std::shared_ptr<KestFramework::Loader::AssetBundleFile>& file) {
            if (alive.expired()) return;
            engine::Log::Info("===== ContentConfigCreater.CreateContent success: " + name);
            // A null file, a file without a bundle and a bundle without the asset all end in the
            // same error below.
            const auto& bundle = file ? file->Asset() : nullptr;
            auto asset = bundle ? bundle->LoadAsset(name) : nullptr;
            if (!asset) {
                const std::string error = "ContentConfigCreater.CreateContent error: the bundle " + url +
                                          " has no asset named " + name;
                engine::Log::Error(error);
                if (onError) onError(error);
                return;
            }
            // Tested after the asset, so when the asset is missing and the root is gone too, only
            // the missing asset is reported.
            if (!bundleRoot) {
                const std::string error =
                    "ContentConfigCreater.CreateContent error: the annotation " + name + " went before its content arrived";
                engine::Log::Warning(error);
                if (onError) onError(error);
                return;
            }
            engine::GameObject* copy = engine::Instantiate(asset, bundleRoot->transform(), false);
            if (copy) SceneObjectExtends::ResetTransform(copy);
            if (onFinish) onFinish();
        },
        [alive, onError](const std::string& e) {
            if (alive.expired()) return;
            engine::Log::Error("===== load assetBundle content fail " + e);
            if (onError) onError("load fail:" + e);
        });
    return nullptr;
}

}  // namespace Halvane
