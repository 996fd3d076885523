/*
 * Gives AR tests a ready-built but inactive session and generated recordings to feed it. A test
 * writes a file into dir_ with WriteGreyWalk, hands the path to PlayRecording, adds its own
 * components and then activates session_; the clock drives the frames from there. The component
 * pointers belong to the session's object tree, so BuildSession invalidates the old ones and
 * refills them. State changes and log output collect in states_ and log_ for the checks.
 */
#pragma once
// A session object as the AR scene has it: picker, frame player, a camera device, the
// phone-only kinds and the cloud localizer with its block holder, under a manual clock.
#include "arengine/ar_session.h"
#include "arengine/camera_device_frame_source.h"
#include "arengine/frame_player.h"
#include "arengine/phone_frame_sources.h"
#include "arengine/vasta_tracker_frame_filter.h"
#include "engine/log.h"
#include "support/engine_fixture.h"
#include "support/temp_dir.h"

#include <cmath>

namespace artest {

inline engine::GameObject* Child(engine::GameObject* parent, const char* name) {
    auto* go = engine::GameObject::Create(name);
    go->transform()->SetParent(parent->transform(), false);
    return go;
}

// A grey recording of `frames` frames at `fps`, each with `answer(i)` recorded (may be empty).
template <class Answer>
std::string WriteGreyWalk(const testsupport::TempDir& dir, const std::string& name, int frames, double fps,
                          Answer answer, int width = 64, int height = 48) {
    vistrel::RecordingHeader h;
    h.pixelFormat = vistrel::PixelFormat::Gray;
    h.width = width;
    h.height = height;
    // The last two values are the image centre, 32 and 24 at the default size.
    h.intrinsics = {50, 50, width / 2.0, height / 2.0};
    h.hasAnswers = true;
    h.label = "test";
    const std::string path = dir / name;
    auto w = vistrel::RecordingWriter::Create(path, h);
    for (int i = 0; i < frames; ++i) {
        vistrel::RecordedFrameInfo info;
        // Computed from the index rather than summed, so rounding does not build up: at 10 fps
        // frame 3 is stamped 5.3 s.
        info.timestampNs = 5'000'000'000ull + static_cast<std::uint64_t>(std::llround(i * 1e9 / fps));
        info.devicePose.position = {0.1f * i, 1.5f, 0};
        // Called once the timestamp and pose are filled in, so the callback can use them. An empty
        // string leaves the frame without an answer.
        std::string a = answer(i, info);
        if (!a.empty()) info.answer = a;
        std::string data(static_cast<std::size_t>(width) * height, static_cast<char>(i * 5));
        EXPECT_TRUE(w.Value()->Append(info, data));
    }
    EXPECT_TRUE(w.Value()->Finish());
    return path;
}

inline std::string NoAnswer(int, const vistrel::RecordedFrameInfo&) { return {}; }

class ARTest : public testsupport::EngineTest {
protected:
    ARTest() {
        // Added before the session is built, so messages from building it are captured too.
        engine::Log::AddSink(log_);
        BuildSession();
    }
    ~ARTest() override { engine::Log::RemoveSink(log_); }

    // A new, inactive session object (the previous one, if any, is destroyed).
    void BuildSession() {
        if (session_) engine::DestroyImmediate(session_);
        // Cleared after the old session is destroyed, so states it raises on the way out are
        // dropped as well.
        states_.clear();
        session_ = engine::GameObject::Create("ARSession");
        // Switched off before any component is added, so nothing starts until the test activates
        // the session.
        session_->SetActive(false);
        ar_ = session_->AddComponent<vistrel::ARSession>();
        picker_ = session_->AddComponent<vistrel::ARComponentPicker>();
        player_ = Child(session_, "FramePlayer")->AddComponent<vistrel::FramePlayer>();
        camera_ = Child(session_, "CameraDevice")->AddComponent<vistrel::CameraDeviceFrameSource>();
        // A path in the test's own temporary directory, so a real camera on the machine is not
        // opened.
        camera_->DevicePath = (dir_.path() / "video-none").string();
        arcore_ = Child(session_, "ARCore")->AddComponent<vistrel::ARCoreFrameSource>();
        auto* cls = Child(session_, "VastaTracker");
        filter_ = cls->AddComponent<vistrel::VastaTrackerFrameFilter>();
        holder_ = cls->AddComponent<vistrel::BlockHolder>();
        ar_->StateChanged.AddListener([this](vistrel::ARSessionState s) { states_.push_back(s); });
    }

    void PlayRecording(const std::string& path) {
        picker_->FramePlayer = vistrel::ARComponentPicker::PickStrategy::FirstAvailableActiveChild;
        picker_->FrameSource = vistrel::ARComponentPicker::PickStrategy::Disable;
        player_->FilePath = path;
    }

    testsupport::TempDir dir_;
    std::shared_ptr<engine::CaptureSink> log_ = std::make_shared<engine::CaptureSink>();
    // Starts as null because BuildSession tests it on the first call, from the constructor.
    engine::GameObject* session_ = nullptr;
    vistrel::ARSession* ar_;
    vistrel::ARComponentPicker* picker_;
    vistrel::FramePlayer* player_;
    vistrel::CameraDeviceFrameSource* camera_;
    vistrel::ARCoreFrameSource* arcore_;
    vistrel::VastaTrackerFrameFilter* filter_;
    vistrel::BlockHolder* holder_;
    std::vector<vistrel::ARSessionState> states_;
};

}  // namespace artest
