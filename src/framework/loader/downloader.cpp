#include "framework/loader/downloader.h"

#include "engine/application.h"
#include "engine/log.h"
#include "engine/web/download_handler_file.h"
#include "fileio/fileio.h"
#include "framework/loader/request_url.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <unistd.h>

namespace KestFramework::Loader {
namespace {

// Streams into `temporary` (through the file handler, on the I/O thread) and moves it over
// `target` when a whole response with a success status has arrived. The move happens on the
// I/O thread before the request is published as done, so the frame that first sees the
// request succeed also finds the target complete. A failed move ends the request as a
// data-processing error naming the target.
class ReplacingFileHandler : public engine::DownloadHandlerFile {
public:
    ReplacingFileHandler(std::string temporary, std::string target)
        : DownloadHandlerFile(std::move(temporary)), target_(std::move(target)) {
        removeFileOnAbort = true;
    }

protected:
    bool OnComplete(long responseCode) override {
        if (!DownloadHandlerFile::OnComplete(responseCode)) return false;
        if (responseCode >= 400) {
            // An error page is not the file that was asked for.
            ::unlink(path().c_str());
            return true;
        }
        if (std::rename(path().c_str(), target_.c_str()) != 0) {
            const int error = errno;
            ::unlink(path().c_str());
            Fail("Downloader cannot move the download into " + target_ + ": " + std::strerror(error));
            return false;
        }
        return true;
    }

private:
    std::string target_;
};

// Named so that the next run can tell it from a download of a running process
// (DownloaderManager::OnStart).
std::string TemporaryPathFor(const std::string& target) {
    static std::atomic<unsigned long long> counter{0};
    return fileio::TemporaryPathFor(target, std::to_string(++counter), "part");
}

bool IsFailure(engine::WebRequest::Result r) {
    return r == engine::WebRequest::Result::ConnectionError || r == engine::WebRequest::Result::ProtocolError ||
           r == engine::WebRequest::Result::DataProcessingError;
}

// Whether a relative target, once its backslashes are separators, climbs out of the folder
// it is joined to ("Contents/..\..\x").
bool LeavesFolder(const std::string& relative) {
    int depth = 0;
    for (const auto& part : std::filesystem::path(relative).lexically_normal()) {
        if (part == "..") {
            if (--depth < 0) return true;
        } else if (part != "." && !part.empty()) {
            ++depth;
        }
    }
    return false;
}

}  // namespace

Downloader::Downloader(std::string name, std::string url, std::string fullLocalPath)
    : Loader(std::make_shared<DownloadFile>(std::move(name), std::move(url), std::move(fullLocalPath))) {}

std::string Downloader::TargetPath(const std::string& fullLocalPath) {
    std::string target = (std::filesystem::path(engine::Application::persistentDataPath()) / fullLocalPath).string();
    std::replace(target.begin(), target.end(), '\\', '/');
    return target;
}

std::shared_ptr<ILoader> Downloader::Load() {
    if (started) return shared_from_this();
    started = true;
    const auto record = Asset();
    const std::string fullLocalPath = record ? record->FullLocalPath() : std::string();
    const std::string url = record ? record->Path() : std::string();
    engine::Log::Info("=====Downloader.Load " + fullLocalPath + " , url: " + engine::UrlForLog(url));

    std::string relative = fullLocalPath;
    std::replace(relative.begin(), relative.end(), '\\', '/');
    if (!std::filesystem::path(relative).is_absolute() && LeavesFolder(relative)) {
        startError = "Downloader.Load error: the target " + fullLocalPath + " leaves the persistent-data folder";
        return shared_from_this();
    }
    const std::string target = TargetPath(fullLocalPath);
    std::string folder = std::filesystem::path(target).parent_path().string();
    std::replace(folder.begin(), folder.end(), '\\', '/');
    std::error_code ec;
    if (!folder.empty() && !std::filesystem::is_directory(folder, ec)) {
        std::filesystem::create_directories(folder, ec);
        if (ec || !std::filesystem::is_directory(folder)) {
            startError = "Downloader.Load error: can not create the folder " + folder + ": " +
                         (ec ? ec.message() : std::string("it is not a folder"));
            return shared_from_this();
        }
    }

    request = engine::WebRequest::Get(RequestUrl(url));
    request->SetDownloadHandler(std::make_shared<ReplacingFileHandler>(TemporaryPathFor(target), target));
    requestOperation = request->SendWebRequest();
    return shared_from_this();
}

LoadingState Downloader::State() const {
    if (!Error().empty()) return LoadingState::Fail;
    if (!request) return LoadingState::Non;
    if (request->result() == engine::WebRequest::Result::Success) return LoadingState::Done;
    return LoadingState::Loading;
}

std::string Downloader::Error() const {
    if (!startError.empty()) return startError;
    if (request && IsFailure(request->result()))
        return request->error().empty() ? std::string("Request failed") : request->error();
    return {};
}

float Downloader::Progress() const {
    if (requestOperation) return requestOperation->progress();
    if (request) return request->downloadProgress();
    return 0;
}

bool Downloader::KeepWaiting() const { return State() == LoadingState::Loading; }

void Downloader::Dispose() {
    if (request) {
        request->Abort();
        request->Dispose();
    }
    request.reset();
    requestOperation.reset();
}

}  // namespace KestFramework::Loader
