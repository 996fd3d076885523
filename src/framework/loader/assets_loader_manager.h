#pragma once
// The loader manager for the files the system loads from a path or URL: images into
// textures, texts, and asset bundles. On top of the queue it reuses work: a path in the
// table of loaded files is answered at once from the table; a path that is queued or
// loading gets the new caller's callbacks attached to that load (called after those
// already there, so callers hear back in the order they asked); only a new path starts a
// new transfer.
//
// `filePath` is the request URL ("file://" + an absolute path, or a web address; a plain
// absolute path is taken as a local file, see request_url.h) and the table key, unchanged.
// Every callback may be absent. The table answers without checking whether the file
// behind the path changed; UnloadAll() makes later requests read it again.
#include "framework/loader/asset_bundle_loader.h"
#include "framework/loader/loader_manager.h"
#include "framework/loader/text_loader.h"
#include "framework/loader/texture_loader.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace KestFramework::Loader {

class AssetsLoaderManager : public LoaderManager {
public:
    static constexpr std::string_view kFullName = "KestFramework.Loader.AssetsLoaderManager";

    using ProgressCallback = std::function<void(float)>;
    template <class F>
    using FinishCallback = std::function<void(const std::shared_ptr<F>&)>;

    // Returns the loader that serves the request, or null when the table answered at once
    // (then `loadFinish` has already been called, with null when the path holds a file of
    // another kind, and `onProgress` is never called). A joined load of another kind also
    // finishes with null. `onProgress` gets the loader's progress once per frame while it
    // loads, and 1 before `loadFinish` when the load ends well (a load that ends within its
    // first frame reports only its start and that 1).
    std::shared_ptr<Loader> LoadImage(const std::string& filePath, ProgressCallback onProgress,
                                      FinishCallback<TextureFile> loadFinish, FailCallback onFail);
    // As LoadImage, for texts; it writes no log lines of its own.
    std::shared_ptr<Loader> LoadText(const std::string& filePath, ProgressCallback onProgress,
                                     FinishCallback<TextFile> loadFinish, FailCallback onFail);
    // As LoadImage, for asset bundles; its log lines name LoadAssetBundle.
    std::shared_ptr<Loader> LoadAssetBundle(const std::string& filePath, ProgressCallback onProgress,
                                            FinishCallback<AssetBundleFile> loadFinish, FailCallback onFail);

    std::string_view FullName() const override { return kFullName; }

private:
    // The four steps shared by the three operations. `operation` names the operation in
    // the log lines; empty writes none and queues `onFail` unchanged.
    template <class FileT, class LoaderT>
    std::shared_ptr<Loader> Request(const std::string& filePath, ProgressCallback onProgress,
                                    FinishCallback<FileT> loadFinish, FailCallback onFail, std::string_view operation);
    template <class FileT>
    static void Join(LoaderItem& item, ProgressCallback onProgress, FinishCallback<FileT> loadFinish,
                     FailCallback onFail);
};

}  // namespace KestFramework::Loader
