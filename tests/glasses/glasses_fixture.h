#pragma once
// An engine with an empty start scene and a simulated device at its defaults.
#include "glasses/simulated_device.h"
#include "support/engine_fixture.h"

namespace testsupport {

class GlassesTest : public EngineTest {
protected:
    GlassesTest() { glasses::SimulatedDevice::Instance().Reset(); }
    ~GlassesTest() override { glasses::SimulatedDevice::Instance().Reset(); }
    glasses::SimulatedDevice& device_ = glasses::SimulatedDevice::Instance();
};

}  // namespace testsupport
