#pragma once
// The AR session: assembles one frame source and the frame filters below its object and
// moves frames from the source to the filters on the main thread.
//
// States by moment (the numbers are the state's value):
//   UnInitialized 0  created, not assembled yet
//   Assembling    1  in its first per-frame step (after every component of the scene ran its
//                    before-the-first-frame step, so their settings are in): every frame
//                    source below the session object is asked CheckAvailability; the
//                    component picker's rule picks one
//   Broken        2  no frame source is available (or the picked one failed to assemble);
//                    the reasons are logged as one error; the session stays here
//   Ready         3  the picked source and the filters are assembled; no frame yet
//   Running       4  frames arrive
//   Paused        5  the application is paused; a resume returns to the state before
// StateChanged is raised once per change, to listeners in the order they subscribed.
//
// Picking (ARComponentPicker on the session object; without one the defaults apply):
//   FramePlayer choice first, then FrameSource choice. FirstAvailableActiveChild takes the
//   first source of that kind, in object order depth first, whose object is active, which
//   is enabled and whose CheckAvailability says available. Specified takes the named one
//   when it is available. Disable skips the kind. A frame player and a recorded file thus
//   win over the cameras when the picker says frame player = FirstAvailableActiveChild and
//   frame source = Disable.
//
// Frames: a frame source hands frames to the session's input sink on the main thread
// (sources with a capture thread queue them and hand them over in their per-frame hook).
// The sink keeps the newest frame, updates the motion-tracking status and passes the frame
// to every active and enabled frame filter, in object order.
#include "arengine/frame.h"

#include "engine/camera.h"
#include "engine/event.h"
#include "engine/object.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vistrel {

class ARSession;

enum class ARSessionState { UnInitialized = 0, Assembling = 1, Broken = 2, Ready = 3, Running = 4, Paused = 5 };
std::string_view StateName(ARSessionState s);

struct Availability {
    bool available = false;
    std::string reason;  // why not, when not available
    // Not yet known (a source still preparing off the main thread, such as a long recording
    // being indexed): the session asks again next frame instead of passing over it.
    bool pending = false;
    static Availability Yes() { return {true, {}}; }
    static Availability No(std::string why) { return {false, std::move(why)}; }
    static Availability Pending(std::string what) { return {false, std::move(what), true}; }
};

// One image size a camera can deliver.
struct CameraConfiguration {
    int width = 0, height = 0;
    friend bool operator==(const CameraConfiguration&, const CameraConfiguration&) = default;
};

class InputFrameSink {
public:
    virtual ~InputFrameSink() = default;
    virtual void handle(const InputFrame& frame) = 0;
};

// Base of everything that makes frames. Derived kinds override CheckAvailability and the
// assemble step; a source hands frames on with Emit once assembled.
class FrameSource : public engine::Component {
public:
    // How many frames may be in flight at once (the size of the source's buffer pool).
    int bufferCapacity = 4;

    // Namespace-qualified class name for logs ("vistrel.FramePlayer").
    virtual std::string_view TypeName() const = 0;
    // Whether this source can deliver frames here and now, with the reason when not.
    virtual Availability CheckAvailability() = 0;
    // The camera the frames come from; empty until known.
    virtual std::optional<CameraParameters> Camera() const { return camera_; }
    // The scene camera that carries this source's camera (its projection and its pose),
    // chosen when the source assembles: the one set, when IsValidCamera accepts it, else
    // what PickCamera gives. Null: the source has none.
    engine::Camera* SceneCamera() const { return sceneCamera_.get(); }
    void SetSceneCamera(engine::Camera* camera) { sceneCamera_ = camera; }
    virtual engine::Camera* PickCamera() { return nullptr; }
    virtual bool IsValidCamera(const engine::Camera* cam) const { return cam != nullptr; }
    virtual bool IsFramePlayer() const { return false; }
    virtual int BufferCapacity() const { return bufferCapacity; }
    // The image sizes the source can deliver, in its own order (empty: unknown).
    virtual std::vector<CameraConfiguration> Configurations() const { return {}; }
    // Switches to one of Configurations(); false when it cannot.
    virtual bool SetConfiguration(const CameraConfiguration& c) { return false; }
    virtual std::optional<CameraConfiguration> CurrentConfiguration() const { return std::nullopt; }

    bool IsAssembled() const { return sink_ != nullptr; }
    ARSession* Session() const { return session_; }

    // Called by the session. OnAssemble may fail with a reason (the session turns Broken).
    Availability Assemble(ARSession* session, InputFrameSink* sink);
    void Disassemble();

protected:
    virtual Availability OnAssemble() { return Availability::Yes(); }
    virtual void OnDisassemble() {}
    void Emit(const InputFrame& frame) {
        if (sink_) sink_->handle(frame);
    }
    std::optional<CameraParameters> camera_;

private:
    ARSession* session_ = nullptr;
    InputFrameSink* sink_ = nullptr;
    engine::Ref<engine::Camera> sceneCamera_;
};

// Base of the components that look at every frame (the cloud localizer).
class FrameFilter : public engine::Component {
public:
    virtual void OnAssemble(ARSession* session) { session_ = session; }
    virtual void OnInputFrame(const InputFrame& frame) = 0;
    ARSession* Session() const { return session_; }

protected:
    ARSession* session_ = nullptr;
};

class ARComponentPicker : public engine::Component {
public:
    enum class PickStrategy { FirstAvailableActiveChild = 0, Specified = 1, Disable = 2 };
    PickStrategy FramePlayer = PickStrategy::Disable;
    PickStrategy FrameSource = PickStrategy::FirstAvailableActiveChild;
    engine::Ref<vistrel::FrameSource> SpecifiedFramePlayer;
    engine::Ref<vistrel::FrameSource> SpecifiedFrameSource;
};

class ARSession : public engine::Component, private InputFrameSink {
public:
    static constexpr std::string_view kTypeName = "vistrel.ARSession";

    engine::Event<ARSessionState> StateChanged;

    ARSessionState State() const { return state_; }
    // The frame source picked at assembly; null before and when Broken.
    FrameSource* Assembly() const { return frameSource_.get(); }
    // The newest frame's tracking state; empty before the first frame.
    std::optional<MotionTrackingStatus> motionTrackingStatus() const { return tracking_; }
    // The newest frame (invalid before the first).
    const InputFrame& LatestFrame() const { return latest_; }
    long long FramesReceived() const { return framesReceived_; }
    // The reason the session is Broken (empty otherwise).
    const std::string& BrokenReason() const { return brokenReason_; }
    // Every state the session went through, in order, UnInitialized first.
    const std::vector<ARSessionState>& StateHistory() const { return history_; }
    InputFrameSink* InputSink() { return this; }

    void OnUpdate() override;
    void OnPause(bool paused) override;
    void OnDestroy() override;

private:
    void handle(const InputFrame& frame) override;
    void SetState(ARSessionState s);
    void Assemble();

    ARSessionState state_ = ARSessionState::UnInitialized;
    ARSessionState beforePause_ = ARSessionState::UnInitialized;
    std::vector<ARSessionState> history_{ARSessionState::UnInitialized};
    engine::Ref<FrameSource> frameSource_;
    std::vector<engine::Ref<FrameFilter>> filters_;
    std::optional<MotionTrackingStatus> tracking_;
    InputFrame latest_;
    long long framesReceived_ = 0;
    std::string brokenReason_;
    bool waitingForSource_ = false;  // Assembling until a pending source has its answer
};

// Components of type T on `root` and every descendant (depth first, object order),
// inactive objects included.
template <class T>
std::vector<T*> ComponentsInTree(engine::GameObject* root) {
    std::vector<T*> out;
    std::vector<engine::GameObject*> stack{root};
    while (!stack.empty()) {
        engine::GameObject* go = stack.back();
        stack.pop_back();
        for (T* c : go->GetComponents<T>()) out.push_back(c);
        const auto& children = go->transform()->children();
        for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back((*it)->gameObject());
    }
    return out;
}

}  // namespace vistrel
