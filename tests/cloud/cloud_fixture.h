/*
 * Points the cloud client's process-wide settings at a reference cloud and takes them back after
 * each test. SetUp clears the faults and the request log of the shared cloud, then copies the key,
 * secret, address, host remainder and CA file of its deployment into the places the client reads.
 * A test starts its requests and steps frames with RunUntil or RunUntilIdle, during which the
 * callbacks arrive. TearDown stops requests that still run before it empties the settings.
 */
#pragma once
// Shared set-up of the cloud client's tests: an engine with a manual clock (fresh per
// test), one reference cloud on the sample pack per test suite, and helpers to drive
// frames while real HTTPS runs on loopback.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>

#include "cloud/cls_info.h"
#include "cloud/invoker.h"
#include "cloud/oc_config.h"
#include "engine/application.h"
#include "engine/async_operation.h"
#include "engine/log.h"
#include "engine/web/web_system.h"
#include "refcloud/ref_cloud.h"
#include "support/engine_fixture.h"
#include "support/temp_dir.h"

namespace cloudtest {

inline std::filesystem::path SamplePack() { return std::filesystem::path(HALVANE_SOURCE_DIR) / "assets/SamplePlaces"; }

inline std::string ReadText(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

inline void WriteText(const std::filesystem::path& file, const std::string& text) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

// A loopback port with no listener: bound, read back and closed again.
inline int ClosedPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system choose a free port; getsockname below reads back which one it was.
    addr.sin_port = 0;
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    return ntohs(addr.sin_port);
}

class CloudTest : public testsupport::EngineTest {
protected:
    static void SetUpTestSuite() {
        refcloud::Options options;
        options.packDir = SamplePack();
        cloud_ = new refcloud::RefCloud(options);
    }
    static void TearDownTestSuite() {
        // The web system stops before the cloud is deleted, so no request is still talking to it
        // then.
        engine::WebSystem::Get().Shutdown();
        engine::WebSystem::Get().SetExtraCaFile("");
        delete cloud_;
        cloud_ = nullptr;
    }

    void SetUp() override {
        engine::Log::SetConsole(false);
        engine::Application::SetPlatform(engine::RuntimePlatform::LinuxEditor);
        // The cloud outlives the single test, so faults and log entries of the previous one have
        // to go before this one counts requests.
        cloud_->ClearFaults();
        cloud_->ClearRequestLog();
        const refcloud::Deployment d = cloud_->GetDeployment();
        Halvane::ConfigTool::OCConfig::ocConfig = {d.contentKey, d.contentSecret, d.contentServiceUrl};
        Vistrel::Network::Service::CLSInfo::SetDefaultHostRemainder(d.annotationHostRemainder);
        engine::WebSystem::Get().SetExtraCaFile(d.caFile);
    }
    void TearDown() override {
        if (engine::WebSystem::Get().runningRequestCount() > 0) {
            engine::WebSystem::Get().Shutdown();
            engine::WebSystem::Get().PollFrame();
        }
        engine::WebSystem::Get().SetExtraCaFile("");
        Halvane::ConfigTool::OCConfig::ocConfig = {};
        Vistrel::Network::Service::CLSInfo::SetDefaultHostRemainder("");
        engine::Application::SetPlatform(engine::RuntimePlatform::LinuxEditor);
        engine::Log::SetConsole(true);
    }

    // Frames at the clock's pace until `done` holds (bounded by wall time).
    bool RunUntil(const std::function<bool()>& done, double wallSeconds = 120) {
        return clock_.StepUntilPaced(done, wallSeconds);
    }
    // Frames until every poll of the invoker has finished.
    bool RunUntilIdle(double wallSeconds = 120) {
        // The count covers the whole process, so requests a test started directly are waited for
        // too. The result is false when the time ran out first.
        return RunUntil([] { return Vistrel::Invoker::PendingCount() == 0; }, wallSeconds);
    }

    static refcloud::PlaceCredentials Place(const std::string& label) {
        for (const auto& p : cloud_->Places())
            if (p.label == label) return p;
        // This marks the test as failed but does not stop it; the caller goes on with empty
        // credentials.
        ADD_FAILURE() << "no place " << label;
        return {};
    }

    static refcloud::RefCloud& cloud() { return *cloud_; }

    testsupport::TempDir temp_;

private:
    // Inherited by every derived fixture: each suite fills it in SetUpTestSuite and empties it in
    // TearDownTestSuite, so suites must run one after another within a process.
    static inline refcloud::RefCloud* cloud_ = nullptr;
};

}  // namespace cloudtest
