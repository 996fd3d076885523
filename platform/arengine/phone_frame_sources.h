#pragma once
// The phone-only frame sources. They exist so that scenes and device settings can address
// them on every platform; on the desktop none of them is ever available.
#include "arengine/ar_session.h"

namespace vistrel {

class ARCoreFrameSource : public FrameSource {
public:
    static constexpr std::string_view kTypeName = "vistrel.ARCoreFrameSource";
    bool AutoFocus = true;
    std::string_view TypeName() const override { return kTypeName; }
    Availability CheckAvailability() override { return Availability::No("needs an Android phone with ARCore"); }
};

class ARKitFrameSource : public FrameSource {
public:
    static constexpr std::string_view kTypeName = "vistrel.ARKitFrameSource";
    bool AutoFocus = true;
    std::string_view TypeName() const override { return kTypeName; }
    Availability CheckAvailability() override { return Availability::No("needs an iPhone or iPad with ARKit"); }
};

enum class MotionTrackerCameraDeviceFocusMode { Continousauto = 0, Medium = 1 };

struct MotionTrackerParameters {
    MotionTrackerCameraDeviceFocusMode FocusMode = MotionTrackerCameraDeviceFocusMode::Continousauto;
};

class MotionTrackerFrameSource : public FrameSource {
public:
    static constexpr std::string_view kTypeName = "vistrel.MotionTrackerFrameSource";
    MotionTrackerParameters DesiredMotionTrackerParameters;
    std::string_view TypeName() const override { return kTypeName; }
    Availability CheckAvailability() override {
        return Availability::No("needs a phone with the motion tracker (not on the desktop)");
    }
};

}  // namespace vistrel
