#include "framework/loader/app_path.h"

#include "engine/application.h"
#include "engine/log.h"
#include "engine/web/file_url.h"

#include <filesystem>
#include <string_view>
#include <system_error>

namespace KestFramework::Loader {

std::string AppPath::EnPath(const std::string& path, PathType& type) {
    constexpr std::string_view kSeparator = "://";
    const size_t first = path.find(kSeparator);
    if (first == std::string::npos) {
        type = PathType::Other;
        return path;
    }
    const std::string_view prefix = std::string_view(path).substr(0, first);
    const size_t restStart = first + kSeparator.size();
    const size_t next = path.find(kSeparator, restStart);
    const std::string rest = path.substr(restStart, next == std::string::npos ? std::string::npos : next - restStart);

    if (prefix == "stream") {
        type = PathType::StreamingAsset;
        return engine::Application::streamingAssetsPath() + "/" + rest;
    }
    if (prefix == "resources") {
        type = PathType::Resources;
        return rest;
    }
    if (prefix == "project") {
        type = PathType::Project;
        return rest;
    }
    if (prefix == "data") {
        type = PathType::PersestentData;
        return engine::Application::persistentDataPath() + "/" + rest;
    }
    if (prefix == "http" || prefix == "https") {
        type = PathType::Net;
        return path;
    }
    if (prefix == "id") {
        type = PathType::ID;
        return rest;
    }
    type = PathType::Other;
    return path;
}

std::string AppPath::GetPersestentDataPath(const std::string& directory) {
    std::filesystem::path joined = engine::Application::persistentDataPath();
    if (!directory.empty()) joined /= directory;
    std::error_code ec;
    if (!std::filesystem::is_directory(joined, ec)) {
        std::filesystem::create_directories(joined, ec);
        if (ec)
            engine::Log::Error("AppPath.GetPersestentDataPath error: can not create " + joined.string() + ": " +
                               ec.message());
    }
    return joined.string();
}

std::string AppPath::GetLoadPersestentDataPath(const std::string& directory) {
    return engine::FileUrlFromPath(GetPersestentDataPath(directory));
}

}  // namespace KestFramework::Loader
