/*
 * Feeds the glasses' RGB camera images into the AR pipeline, each with the camera's pose at its
 * capture time. The camera's callback copies an image into a pooled buffer and leaves it as the
 * single pending frame; the glasses' post-update event takes it, composes the pose and emits it. A
 * mutex guards what the two sides share: the pending frame, the pool with its size and capacity,
 * and queued log messages. Assembling starts the camera and a coroutine that waits for the
 * glasses' projection and camera offset, and nothing is handed over until that offset is known.
 */
#include "arengine/nreal_frame_source.h"

#include "engine/engine.h"
#include "glasses/head_pose_tracker.h"
#include "glasses/session.h"

#include <fmt/format.h>

#include <stdexcept>

namespace vistrel {

namespace {

// Messages beyond this many between two updates are dropped, so a camera that complains on every
// image cannot grow the queue without limit.
constexpr std::size_t kMaxMessages = 16;

glasses::HeadPoseTracker* FirstRig() { return engine::FindObjectOfType<glasses::HeadPoseTracker>(); }

}  // namespace

// The finds go into the caches only, so an explicitly set rig or root keeps its precedence.
void NrealFrameSource::OnCreate() {
    FrameSource::OnCreate();
    if (!worldRoot_) worldRootCache_ = engine::FindObjectOfType<WorldRootController>();
    if (!cameraRig_) cameraRigCache_ = FirstRig();
}

void NrealFrameSource::OnEnable() {
    FrameSource::OnEnable();
    glasses::Updater::OnAfterUpdate().AddListener(this, &NrealFrameSource::OnNrealPostUpdate);
}

void NrealFrameSource::OnDisable() {
    glasses::Updater::OnAfterUpdate().RemoveListener(this, &NrealFrameSource::OnNrealPostUpdate);
    FrameSource::OnDisable();
}

void NrealFrameSource::OnDestroy() {
    // Must come first: the callback captures this and uses the mutex, the pool and the pending
    // frame that are taken down below.
    StopCamera();
    // Both references are set only where this source created the object itself, so a root or
    // camera that came from the scene is not destroyed here.
    engine::Destroy(worldRootObject_.get());
    engine::Destroy(cameraObject_.get());
    {
        std::lock_guard lock(mutex_);
        newFrame_.reset();
        bufferPool_.reset();
    }
    FrameSource::OnDestroy();
}

void NrealFrameSource::StopCamera() {
    if (!nrCamera_) return;
    nrCamera_->Stop();  // joins: no callback runs after this
    // Cleared only after Stop has joined, because a running callback would otherwise be executing
    // the function being replaced.
    nrCamera_->FrameUpdate = nullptr;
    nrCamera_.reset();
}

// The set rig wins, then the one cached at creation, then a fresh search of the scene, so the
// result can still be null.
glasses::HeadPoseTracker* NrealFrameSource::CameraRig() const {
    if (auto* rig = cameraRig_.get()) return rig;
    if (auto* rig = cameraRigCache_.get()) return rig;
    return FirstRig();
}

void NrealFrameSource::SetCameraRig(glasses::HeadPoseTracker* rig) {
    // Ignored without notice once OnAssemble has run, because the session is then already built
    // around the rig.
    if (!assembled_) cameraRig_ = rig;
}

void NrealFrameSource::SetWorldRoot(WorldRootController* root) {
    if (!assembled_) worldRoot_ = root;
}

engine::GameObject* NrealFrameSource::Origin() const {
    WorldRootController* root = worldRoot_.get();
    return root ? root->gameObject() : nullptr;
}

// Settles the root in the order set, cached, found, created. It writes worldRoot_ directly because
// OnAssemble has already set assembled_, which makes SetWorldRoot do nothing.
void NrealFrameSource::SetupOriginUsingWorldRoot() {
    if (worldRoot_) return;
    worldRoot_ = worldRootCache_.get();
    if (!worldRoot_) worldRoot_ = engine::FindObjectOfType<WorldRootController>();
    if (worldRoot_) return;
    engine::Log::Info(fmt::format("WorldRoot not found, create from {0}", kTypeName));
    engine::GameObject* go = engine::GameObject::Create("WorldRoot");
    worldRoot_ = go->AddComponent<WorldRootController>();
    worldRootObject_ = go;
}

engine::Camera* NrealFrameSource::PickCamera() {
    glasses::HeadPoseTracker* rig = CameraRig();
    if (!rig) return nullptr;
    engine::Log::Info(fmt::format("RGB Camera not found, create from {0}", kTypeName));
    engine::GameObject* go = engine::GameObject::Create("RGB Camera");
    go->transform()->SetParent(rig->transform(), false);
    // Stands at the head's own pose for now; InitializeCamera writes the RGB camera's real offset
    // once the glasses report it.
    go->transform()->SetLocalPosition({0, 0, 0});
    go->transform()->SetLocalRotation(engine::IdentityRotation());
    auto* camera = go->AddComponent<engine::Camera>();
    camera->clearFlags = engine::Camera::ClearFlags::SolidColor;
    camera->backgroundColor = {0, 0, 0, 1};
    // It draws nothing: it carries the RGB camera's projection and pose.
    camera->SetEnabled(false);
    cameraObject_ = go;
    return camera;
}

// The camera must be a direct child of the rig, because InitializeCamera writes the head-relative
// offset as its local pose. The rig's own three cameras are refused, as that write would move them
// and replace their projection.
bool NrealFrameSource::IsValidCamera(const engine::Camera* cam) const {
    glasses::HeadPoseTracker* rig = CameraRig();
    if (!rig || !cam) return false;
    if (cam == rig->centerCamera() || cam == rig->leftCamera() || cam == rig->rightCamera()) return false;
    return cam->transform()->parent() == rig->transform();
}

void NrealFrameSource::SetupCameraRig() {
    if (cameraRig_) return;
    cameraRig_ = cameraRigCache_ ? cameraRigCache_.get() : FirstRig();
}

Availability NrealFrameSource::CheckAvailability() {
    // Pins the rig before it is judged, so later CameraRig calls start from the same one.
    SetupCameraRig();
    glasses::HeadPoseTracker* rig = CameraRig();
    isAvailable_ = rig && rig->gameObject()->activeInHierarchy();
    if (*isAvailable_) return Availability::Yes();
    return Availability::No(rig ? "the glasses' camera rig is inactive" : "no glasses camera rig in the scene");
}

int NrealFrameSource::BufferCapacity() const {
    std::lock_guard lock(mutex_);
    // A negative capacity_ means that none was set, and the bufferCapacity field applies.
    return capacity_ >= 0 ? capacity_ : bufferCapacity;
}

void NrealFrameSource::SetBufferCapacity(int capacity) {
    // Declared before the lock so that it is destroyed after the unlock: a replaced pool is then
    // released outside the mutex. With no pool yet, only the number is stored and the first frame
    // builds the pool with it.
    std::shared_ptr<BufferPool> old;
    std::lock_guard lock(mutex_);
    capacity_ = capacity;
    if (bufferPool_ && bufferPool_->capacity() != static_cast<std::size_t>(capacity)) {
        old = std::move(bufferPool_);
        bufferPool_ = std::make_shared<BufferPool>(bufferSize_, capacity);
    }
}

std::size_t NrealFrameSource::bufferSize() const {
    std::lock_guard lock(mutex_);
    return bufferSize_;
}

std::size_t NrealFrameSource::poolCapacity() const {
    std::lock_guard lock(mutex_);
    return bufferPool_ ? bufferPool_->capacity() : 0;
}

bool NrealFrameSource::hasPendingFrame() const {
    std::lock_guard lock(mutex_);
    return newFrame_.has_value();
}

Availability NrealFrameSource::OnAssemble() {
    nrCamera_ = std::make_unique<NRCenterCameraDevice>();
    // Set before Play so that no image is missed. A logic_error must not escape into the camera's
    // callback, so it is queued and logged at the next update.
    nrCamera_->FrameUpdate = [this](const glasses::RawFrame& frame) {
        try {
            OnCameraFrameReceived(frame);
        } catch (const std::logic_error& e) {
            Note(engine::LogLevel::Error, e.what());
        }
    };
    const glasses::NativeMat3f m = glasses::RGBCameraView::GetRGBCameraIntrinsicMatrix();
    // Size and camera parameters must be in place before Play, since the callback reads the size
    // as soon as images arrive.
    width_ = nrCamera_->width();
    height_ = nrCamera_->height();
    // The matrix holds the focal lengths on its diagonal and the principal point in its third
    // column.
    camera_ = CameraParameters(width_, height_, Intrinsics{m(0, 0), m(1, 1), m(0, 2), m(1, 2)}, CameraDeviceType::Back, 0);
    assembled_ = true;
    nrCamera_->Play();
    SetupOriginUsingWorldRoot();
    StartCoroutine(InitializeCamera(SceneCamera()));
    return Availability::Yes();
}

// Runs across several frames, so the camera is held as a Ref and fetched again after the waits: it
// may be gone by then. The projection and offset are stored even without a camera.
engine::Routine NrealFrameSource::InitializeCamera(engine::Ref<engine::Camera> rgbCamera) {
    if (auto* cam = rgbCamera.get()) {
        cam->nearClipPlane = CameraNearClipPlane;
        cam->farClipPlane = CameraFarClipPlane;
    }
    bool available = false;
    auto matrices = glasses::Frame::GetEyeProjectMatrix(available, CameraNearClipPlane, CameraFarClipPlane);
    while (!available) {
        co_await engine::NextFrame{};
        matrices = glasses::Frame::GetEyeProjectMatrix(available, CameraNearClipPlane, CameraFarClipPlane);
    }
    while (!glasses::Frame::SessionRunning()) co_await engine::NextFrame{};
    projection_ = matrices.RGBEyeMatrix;
    // Setting this opens the gate in OnNrealPostUpdate, which leaves frames pending until it has a
    // value.
    rgbCameraPose_ = glasses::Frame::EyePoseFromHead().RGBEyePose;
    if (auto* cam = rgbCamera.get()) {
        cam->projectionMatrix = projection_;
        cam->transform()->SetLocalPosition(rgbCameraPose_->position);
        cam->transform()->SetLocalRotation(rgbCameraPose_->rotation);
    }
}

void NrealFrameSource::Note(engine::LogLevel level, std::string text) {
    std::lock_guard lock(mutex_);
    if (messages_.size() < kMaxMessages) messages_.emplace_back(level, std::move(text));
}

void NrealFrameSource::OnCameraFrameReceived(const glasses::RawFrame& nrFrame) {
    if (!nrFrame.data || nrFrame.size == 0 || nrFrame.timestampNs == curTimestamp_) return;
    curTimestamp_ = nrFrame.timestampNs;
    // Read once, so that format, size check and copy agree even if the setting changes meanwhile.
    const bool colour = EnableColorInput;
    const PixelFormat format = colour ? PixelFormat::I420 : PixelFormat::Gray;
    const long long length = static_cast<long long>(nrFrame.size);
    const long long w = width_, h = height_;
    // 4:2:0 data has 3 bytes for every 2 pixels: 1280 x 720 needs 1382400 bytes, and 1382400 * 2 /
    // 3 is 921600, the pixel count. A mismatch gives up the frame in colour but is only a warning
    // in gray.
    if (w * h != length * 2 / 3) {
        std::string message = fmt::format(
            "Nreal YUV data assumption failed: ({0} * 2 / 3 != {1} * {2}), Vistrel may not work properly", length, w, h);
        if (colour) throw std::logic_error(message);
        Note(engine::LogLevel::Warning, std::move(message));
    }
    // For 1280 x 720 this is 1382400 bytes in colour and 921600 in gray, where only the leading
    // luminance plane is copied.
    const std::size_t block = static_cast<std::size_t>(colour ? w * h / 2 * 3 : w * h);
    // A short image cannot fill the block: reading past its end would copy foreign memory.
    if (block == 0 || nrFrame.size < block) return;

    std::shared_ptr<BufferPool> pool;
    // Outlives the locked block below, so a pool of the wrong block size is released without
    // holding the mutex.
    std::shared_ptr<BufferPool> oldPool;
    {
        std::lock_guard lock(mutex_);
        if (block != bufferSize_ || !bufferPool_) {
            bufferSize_ = block;
            oldPool = std::move(bufferPool_);
            bufferPool_ = std::make_shared<BufferPool>(bufferSize_, capacity_ >= 0 ? capacity_ : bufferCapacity);
        }
        // The local reference keeps this pool alive for the copy if SetBufferCapacity swaps in
        // another one meanwhile.
        pool = bufferPool_;
    }
    std::shared_ptr<Buffer> buffer = pool->tryAcquire();
    if (!buffer) return;  // every buffer is still in use: drop the frame
    buffer->copyFromByteArray(nrFrame.data, block);
    ++received_;
    std::optional<Pending> replaced;
    {
        std::lock_guard lock(mutex_);
        // The newest image wins: one that no update has taken yet is replaced, not queued.
        replaced = std::exchange(newFrame_, Pending{std::move(buffer), format, width_, height_, nrFrame.timestampNs});
    }
    // `replaced` (the frame nobody took) gives its buffer back here, outside the lock.
}

void NrealFrameSource::OnNrealPostUpdate() {
    std::vector<std::pair<engine::LogLevel, std::string>> messages;
    {
        std::lock_guard lock(mutex_);
        // Swapped out under the lock and written after it, so logging never holds up the camera.
        // This precedes the gate below, so messages also appear before the offset is known.
        messages.swap(messages_);
    }
    for (auto& [level, text] : messages) engine::Log::Write(level, text);

    glasses::Pose head;
    // Returns before taking the frame, so it stays pending until a pose is available or a newer
    // image replaces it.
    if (!rgbCameraPose_ || !glasses::Frame::GetHeadPoseByTime(head)) return;
    std::optional<Pending> frame;
    {
        std::lock_guard lock(mutex_);
        frame = std::exchange(newFrame_, std::nullopt);
    }
    if (!frame) return;
    // The image was captured before this update: it was seen from where the head was then.
    // Composing it with the head of this moment would place every answer by the wrong pose
    // by as far as the head moved in between.
    glasses::Frame::GetHeadPoseByTime(head, frame->timestampNs);
    glasses::Pose pose;
    // The offset is given in the head's axes, so it is turned before it is added. With the head at
    // (1, 0, 0) and an offset of (0.02, 0, 0), the camera is at x = 1.02 unturned and at 0.98
    // after half a turn about y.
    pose.position = head.position + head.rotation * rgbCameraPose_->position;
    pose.rotation = head.rotation * rgbCameraPose_->rotation;
    HandOver(*frame, pose, glasses::Frame::SessionRunning() ? MotionTrackingStatus::Tracking : MotionTrackingStatus::NotTracking);
}

// Needs camera_ to be set, which OnAssemble does before any image can arrive. The frame's buffer
// is moved out, so it cannot be handed over twice.
void NrealFrameSource::HandOver(Pending& frame, const glasses::Pose& pose, MotionTrackingStatus status) {
    // The image and the input frame share the buffer; all three go back to the pool when
    // this returns, also when the sink throws.
    Image image(std::move(frame.buffer), frame.format, frame.width, frame.height);
    InputFrame input = InputFrame::create(std::move(image), *camera_, static_cast<double>(frame.timestampNs) * 1e-9,
                                          Pose{pose.position, pose.rotation}, status);
    // Restores the exact integer, which seconds in a double cannot hold for large values: near 1e9
    // seconds neighbouring doubles are about 120 ns apart.
    input.SetTimestampNs(frame.timestampNs);
    Emit(input);
}

}  // namespace vistrel
