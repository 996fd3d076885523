#pragma once
// Shared set-up of the loader tests: an engine with a manual clock, a temporary
// persistent-data folder, one reference cloud on loopback for the whole test program, and a
// web system with no request left running after each test.
#include "engine/web/file_url.h"
#include "engine/application.h"
#include "engine/async_operation.h"
#include "engine/engine.h"
#include "engine/log.h"
#include "engine/web/web_system.h"
#include "refcloud/ref_cloud.h"
#include "support/engine_fixture.h"
#include "support/temp_dir.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>

namespace loadertest {

inline std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// Bytes that differ from one call to the next (so a stale file cannot pass for a new one).
inline std::string RandomBytes(size_t size) {
    static std::mt19937_64 rng(std::random_device{}());
    std::string out(size, '\0');
    for (auto& c : out) c = static_cast<char>(rng());
    return out;
}

class LoaderTest : public testsupport::EngineTest {
protected:
    static void SetUpTestSuite() {
        refcloud::Options options;
        options.packDir = std::filesystem::path(HALVANE_SOURCE_DIR) / "assets/SamplePlaces";
        cloud_ = new refcloud::RefCloud(options);
        engine::WebSystem::Get().SetExtraCaFile(cloud_->CaFile().string());
    }
    static void TearDownTestSuite() {
        engine::WebSystem::Get().Shutdown();
        engine::WebSystem::Get().SetExtraCaFile("");
        delete cloud_;
        cloud_ = nullptr;
    }

    LoaderTest() {
        engine::Log::SetConsole(false);
        engine::Application::SetPersistentDataPath(data_ / "persistent");
        engine::Application::SetStreamingAssetsPath(data_ / "streaming");
        std::filesystem::create_directories(data_ / "persistent");
        std::filesystem::create_directories(data_ / "streaming");
    }
    ~LoaderTest() override {
        cloud_->ClearFaults();
        if (engine::WebSystem::Get().runningRequestCount() > 0) {
            engine::WebSystem::Get().Shutdown();
            engine::WebSystem::Get().PollFrame();
        }
        engine::AsyncOperation::DiscardCompletions();
        engine::Log::SetConsole(true);
    }

    // Runs frames until `pred` holds, sleeping a little between frames so that real I/O
    // can progress; bounded by frames and by wall time, both only safety nets (a frame
    // takes over a millisecond here, so a cap of frames is a cap of wall time too).
    bool StepUntil(const std::function<bool()>& pred, int maxFrames = 100000, double wallSeconds = 120) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(wallSeconds);
        for (int i = 0; i < maxFrames; ++i) {
            if (pred()) return true;
            if (std::chrono::steady_clock::now() > deadline) return false;
            clock_.Step();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return pred();
    }
    // Runs `frames` frames with the same pacing (to show that nothing more happens).
    void StepFrames(int frames) {
        for (int i = 0; i < frames; ++i) {
            clock_.Step();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    // A local file under the test's folder, and its file:// URL.
    std::string LocalFile(const std::string& name, const std::string& bytes) {
        const std::filesystem::path path = data_.path() / "files" / name;
        WriteFile(path, bytes);
        return engine::FileUrlFromPath(path);
    }
    // A file served by the cloud at /loader/<name>; returns its https URL.
    std::string CloudFile(const std::string& name, const std::string& bytes) {
        const std::filesystem::path path = data_.path() / "served" / name;
        WriteFile(path, bytes);
        return cloud_->AddFile("/loader/" + name, path);
    }
    std::filesystem::path Persistent() const { return data_.path() / "persistent"; }

    static refcloud::RefCloud& cloud() { return *cloud_; }

    testsupport::TempDir data_;
    engine::ScopedCapture log_;

private:
    static inline refcloud::RefCloud* cloud_ = nullptr;
};

}  // namespace loadertest
