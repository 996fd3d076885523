#pragma once
// Turns a content path from the configuration into a loaded texture or asset bundle.
// Remote content (a web address, or a cloud content identifier resolved through the
// content service) is downloaded once into <persistent data>/Contents and recorded in the
// download index; later requests load the local copy. An identifier's copy is downloaded
// again when the service reports a newer modification time.
//
// Cache file names come from outside (the last segment of an address or of the service's
// key). A name that is already a plain, safe file name is used as it is; anything else is
// made safe (no separators, no "." or "..", no control characters, bounded length), so
// nothing is read or written outside Contents. When another content already owns a file
// name, the second content gets a name made unique with a digest of its key; the index
// keeps each record's name in `filePath`, so two contents never show one another's file.
#include "config/config_records.h"
#include "engine/event.h"
#include "framework/util/manager_behaviour.h"

#include <functional>
#include <memory>
#include <string>

namespace Vistrel::Network::OC {
class GetContentResult;
}
namespace KestFramework::Loader {
class AssetBundleFile;
class DownloadFile;
class TextureFile;
}  // namespace KestFramework::Loader

namespace Halvane {

class AssetPathNoteConfig;

class ProjectAssetManager : public KestFramework::ManagerBehaviour {
public:
    using ProgressCallback = std::function<void(float)>;
    using FailCallback = std::function<void(const std::string&)>;
    template <class F> using FinishCallback = std::function<void(const std::shared_ptr<F>&)>;

    // Refreshed from the application configuration at the start of every operation.
    static AssetPathNoteConfig* pathNoteConfig;
    // Raised with the record of every successful download (diagnostics and reports: tells
    // a download from a cache hit).
    static inline engine::Event<FileInfo> OnDownloaded;

    static void LoadTexture(const std::string& path, ProgressCallback onProgress,
                            FinishCallback<KestFramework::Loader::TextureFile> onFinish, FailCallback onFail);
    static void LoadAssetBundle(const std::string& path, ProgressCallback onProgress,
                                FinishCallback<KestFramework::Loader::AssetBundleFile> onFinish, FailCallback onFail);
    static void DownloadAsset(const FileInfo& netFile, ProgressCallback onProgress,
                              FinishCallback<KestFramework::Loader::DownloadFile> loadFinish, FailCallback onFail);
    // A failure of the request itself is not reported.
    static void RequastContent(const std::string& id,
                               std::function<void(const Vistrel::Network::OC::GetContentResult&)> onResult);
    // Cancels what the downloader and the assets loader have queued or running; the steps of
    // this manager that are still waiting for the content service are dropped too, so a
    // cancelled load calls no callback.
    static void CancleAllLoad();
    static void UnloadAll();

    // Whether `path` is remote content, served from the download cache or downloaded into
    // it (web addresses and content identifiers); other paths are loaded where they are.
    static bool UsesDownloadCache(const std::string& path);
    // The cache file name for `key` whose outside name is `lastSegment` (see above).
    static std::string CacheFileName(const std::string& key, const std::string& lastSegment);
    // The last path segment of a web address (without query or fragment) or of a service key.
    static std::string LastSegment(const std::string& addressOrKey);
};

}  // namespace Halvane
