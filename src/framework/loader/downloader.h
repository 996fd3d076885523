#pragma once
// Downloads one URL into a file on the device.
//
// The target is `fullLocalPath` joined to the persistent-data folder (an absolute
// `fullLocalPath` stands alone), backslashes turned into '/'. Its folder is created when
// missing. The body is streamed into a temporary file beside the target, which replaces the
// target (a rename) only once the whole body has arrived with a success status, so the
// target is never a half-written file: readers see the earlier file or the complete new
// one, a second download of the same target never truncates a file another one is writing,
// and a failed or cancelled download leaves the earlier file as it was. The temporary file
// is removed when the download does not succeed.
#include "engine/web/web_request.h"
#include "framework/loader/loader.h"

#include <memory>
#include <string>
#include <string_view>

namespace KestFramework::Loader {

// A downloaded file. Its path (the manager's table key) is the source URL; Unload() does
// nothing (the file on disk stays).
class DownloadFile : public IFile {
public:
    DownloadFile(std::string name, std::string url, std::string fullLocalPath)
        : name(std::move(name)), url(std::move(url)), fullLocalPath(std::move(fullLocalPath)) {}

    const std::string& Name() const override { return name; }
    const std::string& Path() const override { return url; }
    // The target as it was asked for (absolute, or relative to the persistent-data folder).
    const std::string& FullLocalPath() const { return fullLocalPath; }
    void Unload() override {}

private:
    std::string name;
    std::string url;
    std::string fullLocalPath;
};

class Downloader : public Loader {
public:
    static constexpr std::string_view kFullName = "KestFramework.Loader.Downloader";

    Downloader(std::string name, std::string url, std::string fullLocalPath);

    // The file record as a DownloadFile.
    std::shared_ptr<DownloadFile> Asset() const { return std::dynamic_pointer_cast<DownloadFile>(file); }

    // Fail once Error() is not empty (also when the download could not start: a folder
    // that cannot be created, a relative target that leaves the persistent-data folder);
    // Non while there is no request; Done once the request succeeded, when the target holds
    // the whole body; Loading otherwise.
    LoadingState State() const override;
    // The request's error text for a connection, protocol or data-processing error, or why
    // the download could not start; "" otherwise.
    std::string Error() const override;
    float Progress() const override;
    bool KeepWaiting() const override;
    // Creates the target folder and sends the request. A second call is a no-op.
    std::shared_ptr<ILoader> Load() override;
    // Aborts and releases the request and forgets its operation; the file record stays.
    void Dispose() override;

    std::string_view FullName() const override { return kFullName; }

    // The absolute target path for `fullLocalPath` (see the top of this file).
    static std::string TargetPath(const std::string& fullLocalPath);

    // The request, or null before Load() and after Dispose().
    const std::shared_ptr<engine::WebRequest>& Request() const { return request; }

private:
    std::shared_ptr<engine::WebRequest> request;
    std::shared_ptr<engine::WebRequestAsyncOperation> requestOperation;
    std::string startError;
    bool started = false;
};

}  // namespace KestFramework::Loader
