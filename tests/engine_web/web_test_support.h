#pragma once
// Frame emulation and temporary folders for the web request tests.
#include "engine/web/file_url.h"
#include "engine/async_operation.h"
#include "engine/web/web_request.h"
#include "engine/web/web_system.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

namespace enginetest {

// One frame as the engine's loop runs it: poll transfers, then completion callbacks.
inline void Frame() {
    engine::WebSystem::Get().PollFrame();
    engine::AsyncOperation::RunCompletions();
}

// Runs frames (about 1 ms apart) until `done` holds or `cap` of wall time passes (a safety
// net for a loaded machine, not a timing goal).
inline bool FramesUntil(const std::function<bool()>& done, std::chrono::seconds cap = std::chrono::seconds(120)) {
    auto deadline = std::chrono::steady_clock::now() + cap;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        Frame();
    }
    return true;
}

inline bool FramesUntilDone(const engine::WebRequest& request) {
    return FramesUntil([&] { return request.isDone(); });
}

class TempDir {
public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "hv_engine_web_XXXXXX").string();
        path_ = ::mkdtemp(pattern.data()) ? pattern : std::string();
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

inline void WriteFile(const std::filesystem::path& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
}

inline std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return std::move(s).str();
}

inline std::string FileUrl(const std::filesystem::path& path) { return engine::FileUrlFromPath(path); }

}  // namespace enginetest
