#pragma once
// The loader manager that downloads URLs into files on the device, one at a time. Its queue
// runs independently of the assets loader manager's, so a download and a local load can be
// in flight together. Finished downloads are registered under their URL.
#include "framework/loader/downloader.h"
#include "framework/loader/loader_manager.h"

#include <functional>
#include <memory>
#include <string>

namespace KestFramework::Loader {

class DownloaderManager : public LoaderManager {
public:
    static constexpr std::string_view kFullName = "KestFramework.Loader.DownloaderManager";

    using ProgressCallback = std::function<void(float)>;
    using FinishCallback = std::function<void(const std::shared_ptr<DownloadFile>&)>;

    // Downloads `url` into `saveFullPath` (absolute, or relative to the persistent-data
    // folder) and returns the Downloader that serves the request. Every callback may be
    // absent.
    //
    // An absolute target that exists is deleted first; a download running for that same
    // target is not harmed, as it writes a temporary file (see downloader.h). A request
    // whose target equals that of a queued (not yet running) item joins it: its callbacks
    // are appended to that item's, and it receives that item's DownloadFile, whatever URL it
    // asked for. A request for the target being downloaded right now is queued as a second
    // download, which runs after the first and replaces its file when it succeeds; the
    // first download's callers find their whole file in its finish callbacks.
    std::shared_ptr<Downloader> DownloadAsset(const std::string& url, const std::string& fileName,
                                              const std::string& saveFullPath, ProgressCallback onProgress,
                                              FinishCallback loadFinish, FailCallback onFail);

    std::string_view FullName() const override { return kFullName; }

    // Removes the temporary files (".part") that downloads of an earlier run left behind
    // when it was killed or crashed: only ours (named by Downloader, with the id of a
    // process that no longer runs), in the persistent-data folder and two levels below.
    void OnStart() override;

private:
    static void Attach(LoaderItem& item, ProgressCallback onProgress, FinishCallback loadFinish, FailCallback onFail);
};

}  // namespace KestFramework::Loader
