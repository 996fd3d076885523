#include "framework/loader/io.h"

#include "engine/log.h"
#include "fileio/fileio.h"
#include "engine/web/file_url.h"
#include "framework/util/do_encoding.h"
#include "records/reader.h"

#include <filesystem>
#include <span>
#include <stdexcept>
#include <system_error>

namespace KestFramework::Loader {
namespace {

constexpr std::string_view kFileScheme = "file://";

// The path a file:// URL names; a text glued behind "file://" by hand that is no valid URL
// (a raw space) loses just the prefix.
std::string WithoutFileScheme(const std::string& path) {
    if (!path.starts_with(kFileScheme)) return path;
    if (auto local = engine::PathFromFileUrl(path)) return *local;
    return path.substr(kFileScheme.size());
}

}  // namespace

bool IO::ReadText(const std::string& filePath, std::optional<std::string>& text) {
    engine::Log::Info("===== readtext file exist: " + filePath);
    text.reset();
    // Settings files only: a FIFO or a device under the name is refused, not waited on.
    auto bytes = fileio::ReadRegularFile(filePath);
    if (!bytes) return false;
    std::string& body = *bytes;
    if (std::string_view(body).starts_with("\xEF\xBB\xBF")) body.erase(0, 3);
    // The string the file was read into becomes the text: well-formed UTF-8 is only checked.
    if (!records::IsUtf8(body))
        body = DoEncoding::GetStringUTF8(
            std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(body.data()), body.size()));
    text = std::move(body);
    return true;
}

void IO::WriteText(const std::string& filePath, const std::string& contents) {
    const std::filesystem::path file = WithoutFileScheme(filePath);
    const std::filesystem::path folder = file.parent_path();
    std::error_code ec;
    if (!folder.empty() && !std::filesystem::is_directory(folder, ec)) {
        std::filesystem::create_directories(folder, ec);
        if (ec) throw std::runtime_error("IO.WriteText error: can not create " + folder.string() + ": " + ec.message());
    }
    const std::string error = fileio::WriteFileAtomic(file, contents);
    if (!error.empty()) throw std::runtime_error("IO.WriteText error: " + error);
}

void IO::Delete(const std::string& filePath) {
    std::error_code ec;
    if (!std::filesystem::exists(filePath, ec)) return;
    std::filesystem::remove(filePath, ec);
    if (ec) throw std::runtime_error("IO.Delete error: can not delete " + filePath + ": " + ec.message());
}

}  // namespace KestFramework::Loader
