/*
 * Simulates the glasses' RGB camera and answers per-frame queries from the simulated device and
 * the active session. Play starts a thread in Run, which fetches or draws images and hands them to
 * OnRawDataUpdate until Stop sets stop_ and joins. Projections and head poses depend on the active
 * session, while eye poses and camera intrinsics need none.
 */
#include "glasses/rgb_camera.h"

#include "glasses/session.h"
#include "glasses/simulated_device.h"

#include <chrono>
#include <cmath>
#include <cstring>
#include <vector>

namespace glasses {

RGBCameraView::RGBCameraView(CameraImageFormat format) : format_(format) {}

RGBCameraView::~RGBCameraView() { Stop(); }

int RGBCameraView::width() const { return SimulatedDevice::Instance().camera().width; }
int RGBCameraView::height() const { return SimulatedDevice::Instance().camera().height; }

void RGBCameraView::Play() {
    if (thread_.joinable()) return;
    // An earlier Stop leaves the flag true; unless it is cleared before the thread starts, Run
    // would end at once.
    stop_ = false;
    thread_ = std::thread([this] { Run(); });
}

void RGBCameraView::Stop() {
    if (!thread_.joinable()) return;
    stop_ = true;
    thread_.join();
}

void RGBCameraView::Run() {
    using Clock = std::chrono::steady_clock;
    SimulatedDevice& device = SimulatedDevice::Instance();
    std::vector<std::uint8_t> bytes;
    std::uint64_t index = 0;
    auto next = Clock::now();
    while (!stop_) {
        // Read again in each round, so a changed rate or image size takes effect without a
        // restart.
        const auto settings = device.camera();
        // 30 frames per second gives about 33.3 ms; the floor of 0.001 turns a zero or negative
        // rate into one frame per 1000 s.
        const auto period = std::chrono::duration_cast<Clock::duration>(
            std::chrono::duration<double>(1.0 / std::max(settings.framesPerSecond, 0.001)));
        // Advances from the planned time, not from now, so time spent in the callback does not add
        // up as drift.
        next += period;
        if (device.connected()) {
            RawFrame frame;
            bool have = false;
            if (auto frames = device.cameraFrames()) {
                have = (*frames)(index, bytes, frame.timestampNs);
            } else {
                // A moving grey ramp with neutral chroma: cheap, and every frame differs.
                const std::size_t luma = static_cast<std::size_t>(settings.width) * settings.height;
                // One luma byte per pixel and half as many for chroma: 640x480 takes 307200 +
                // 153600 = 460800 bytes.
                bytes.resize(luma / 2 * 3);
                const auto shade = static_cast<std::uint8_t>(index * 3);
                for (int y = 0; y < settings.height; ++y)
                    std::memset(bytes.data() + static_cast<std::size_t>(y) * settings.width,
                                static_cast<std::uint8_t>(shade + y), settings.width);
                std::memset(bytes.data() + luma, 128, bytes.size() - luma);
                frame.timestampNs = static_cast<std::uint64_t>(
                    std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count());
                have = true;
            }
            // Advances even when the source had no frame, so the next round asks for a new index;
            // it stands still while the device is disconnected.
            ++index;
            if (have) {
                // The buffer is reused for the next frame, so a callback that keeps the image must
                // copy it.
                frame.data = bytes.data();
                frame.size = bytes.size();
                OnRawDataUpdate(frame);
                ++delivered_;
            }
        }
        // Sleep in short steps so that Stop never waits a whole slow period.
        while (!stop_ && Clock::now() < next)
            std::this_thread::sleep_for(std::min<Clock::duration>(next - Clock::now(), std::chrono::milliseconds(5)));
        if (Clock::now() - next > period * 4) next = Clock::now();  // fell behind: no burst
    }
}

NativeMat3f RGBCameraView::GetRGBCameraIntrinsicMatrix() {
    const auto c = SimulatedDevice::Instance().camera();
    NativeMat3f m;
    m.m[0][0] = c.fx;
    m.m[1][1] = c.fy;
    m.m[0][2] = c.cx;
    m.m[1][2] = c.cy;
    m.m[2][2] = 1;
    return m;
}

EyeProjectMatrixData Frame::GetEyeProjectMatrix(bool& available, float znear, float zfar) {
    EyeProjectMatrixData data;
    available = SessionRunning();
    if (!available) return data;
    const auto c = SimulatedDevice::Instance().camera();
    // The vertical field follows from the focal length in pixels: height 480 with fy 480 gives 2 *
    // atan(0.5), about 53 degrees.
    const float fovy = 2.f * std::atan(0.5f * static_cast<float>(c.height) / c.fy);
    data.RGBEyeMatrix = glm::perspective(fovy, static_cast<float>(c.width) / c.height, znear, zfar);
    // The displays: 1920x1080 per eye behind a 25 degree vertical field.
    data.LEyeMatrix = data.REyeMatrix = glm::perspective(glm::radians(25.f), 16.f / 9.f, znear, zfar);
    return data;
}

EyePoseData Frame::EyePoseFromHead() {
    EyePoseData data;
    // In metres: each eye sits 32 mm from the head's origin, 64 mm apart.
    data.LEyePose.position = {-0.032f, 0, 0};
    data.REyePose.position = {0.032f, 0, 0};
    data.RGBEyePose = SimulatedDevice::Instance().camera().poseFromHead;
    return data;
}

bool Frame::GetHeadPoseByTime(Pose& pose) {
    Session* session = Session::Active();
    if (!session || !session->headPose()) return false;
    pose = *session->headPose();
    return true;
}

bool Frame::GetHeadPoseByTime(Pose& pose, std::uint64_t timestampNs) {
    // Filled first so that the caller's pose stays untouched on failure; this frame's pose is
    // required even when the device knows the one at capture.
    Pose now;
    if (!GetHeadPoseByTime(now)) return false;
    pose = SimulatedDevice::Instance().HeadPoseAtCapture(timestampNs).value_or(now);
    return true;
}

bool Frame::SessionRunning() {
    Session* session = Session::Active();
    return session && session->isRunning();
}

engine::Event<>& Updater::OnAfterUpdate() {
    static engine::Event<> event;
    return event;
}

}  // namespace glasses
