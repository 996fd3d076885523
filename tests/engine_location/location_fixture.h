#pragma once
// An engine test with the location service, permissions and settings reset around each test,
// settings in a temporary persistent folder, and the log captured.
#include "engine/application.h"
#include "engine/location/location_service.h"
#include "engine/location/permission.h"
#include "engine/log.h"
#include "engine/prefs.h"
#include "support/engine_fixture.h"
#include "support/temp_dir.h"

namespace testsupport {

class LocationTest : public EngineTest {
protected:
    LocationTest() {
        engine::Application::SetPersistentDataPath(dir_.str());
        engine::Prefs::Reload();
        engine::LocationService::Reset();
        engine::Permission::Reset();
    }
    ~LocationTest() override {
        engine::LocationService::Reset();
        engine::Permission::Reset();
        engine::Application::SetPlatform(platform_);
        engine::Application::SetPersistentDataPath(persistent_);
        engine::Prefs::Reload();
    }

    TempDir dir_;
    engine::ScopedCapture log_;

private:
    engine::RuntimePlatform platform_ = engine::Application::platform();
    std::string persistent_ = engine::Application::persistentDataPath();
};

}  // namespace testsupport
