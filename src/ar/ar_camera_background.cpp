/*
 * Copies each new session frame into a picture that the camera background can draw. OnCreate finds
 * or adds the background, and OnLateUpdate then compares the latest frame with the last one seen,
 * converts its pixels and passes the picture on with matching intrinsics.
 */
#include "ar/ar_camera_background.h"

#include "engine/assets/texture.h"
#include "engine/camera_background.h"
#include "engine/engine.h"

namespace Halvane {

void ARCameraBackground::OnCreate() {
    if (!background) background = GetComponent<engine::CameraBackground>();
    if (!background) background = gameObject()->AddComponent<engine::CameraBackground>();
}

void ARCameraBackground::OnLateUpdate() {
    if (!session) session = engine::FindObjectOfType<vistrel::ARSession>();
    if (!session || !background) return;
    const vistrel::InputFrame& f = session->LatestFrame();
    // A frame counts as seen only when both its timestamp and its index match the remembered ones.
    if (!f.valid() || (f.timestampNs() == shownStamp_ && f.index() == shownIndex_)) return;
    // Remembered before the conversion, so a frame that fails to decode is not tried again on
    // every update.
    shownStamp_ = f.timestampNs();
    shownIndex_ = f.index();
    const vistrel::Image& image = f.image();
    auto picture = std::make_shared<engine::CameraImage>();
    picture->width = image.width();
    picture->height = image.height();
    const std::uint8_t* bytes = image.buffer()->data();
    const std::size_t size = image.buffer()->size();
    switch (image.format()) {
        case vistrel::PixelFormat::Gray:
        case vistrel::PixelFormat::I420:
            picture->format = image.format() == vistrel::PixelFormat::Gray ? engine::CameraImage::Format::Grey
                                                                           : engine::CameraImage::Format::I420;
            picture->pixels.assign(bytes, bytes + size);
            break;
        case vistrel::PixelFormat::Jpeg: {
            auto decoded = engine::DecodeImage({bytes, size});
            if (!decoded) return;  // a broken frame shows the last good one
            const auto& t = *decoded.texture;
            picture->width = t.width();
            picture->height = t.height();
            picture->pixels.resize(std::size_t(t.width()) * t.height());
            const std::uint8_t* rgba = t.pixels().data();
            // The weights add up to 256, so the shift by 8 keeps the full range: white gives 255 *
            // 256 >> 8 = 255, and pure red gives 255 * 77 >> 8 = 76. Alpha is skipped.
            for (std::size_t i = 0; i < picture->pixels.size(); ++i, rgba += 4)
                picture->pixels[i] = std::uint8_t((rgba[0] * 77 + rgba[1] * 150 + rgba[2] * 29) >> 8);
            break;
        }
    }
    if (!picture->IsComplete()) return;
    // Intrinsics are rescaled only when they carry a size of their own, since a zero width gives
    // no ratio to scale by.
    const auto camera = f.cameraParameters().width() > 0 ? f.cameraParameters().Scaled(picture->width, picture->height)
                                                          : f.cameraParameters();
    picture->fx = float(camera.intrinsics().fx);
    picture->fy = float(camera.intrinsics().fy);
    picture->cx = float(camera.intrinsics().cx);
    picture->cy = float(camera.intrinsics().cy);
    background->SetImage(std::move(picture));
}

}  // namespace Halvane
