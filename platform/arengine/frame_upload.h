#pragma once
// What the cloud localizer does to a frame before it goes up: a grey image no longer than
// a given side, JPEG-encoded. Both steps reuse their buffers, so a warm encoder allocates
// nothing per frame.
#include "arengine/frame.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vistrel {

struct GreyImage {
    int width = 0, height = 0;
    std::vector<std::uint8_t> pixels;  // width*height
};

// The size `width` x `height` scales to so that its long side is at most `maxSide` (never
// enlarged; each side at least 1).
void FitLongSide(int width, int height, int maxSide, int& outWidth, int& outHeight);

// Scales the luma plane of `src` (grey, I420: its first plane) to `dstWidth` x `dstHeight`
// into `dst` with an area-averaging (box) filter: the rounded 2x2 mean for an exact half.
void DownscaleLuma(const std::uint8_t* src, int width, int height, int dstWidth, int dstHeight, GreyImage& dst);

// The one way JPEGs from outside (recordings, localization requests) are decoded to grey. The
// size is read from the header and checked against the budget before anything is decoded; a
// progressive stream's scans are limited and a warning (a corrupt stream) is an error: a few
// hundred kilobytes crafted as thousands of refinement scans would otherwise take tens of
// seconds. One decoder per thread.
class GreyJpegDecoder {
public:
    static constexpr std::int64_t kMaxPixels = 4096LL * 4096;
    GreyJpegDecoder();
    ~GreyJpegDecoder();
    GreyJpegDecoder(const GreyJpegDecoder&) = delete;
    GreyJpegDecoder& operator=(const GreyJpegDecoder&) = delete;

    // The picture's size from its header, whatever it is; false when it is no JPEG.
    bool Header(std::string_view jpeg, int& width, int& height);
    // The same, false with `error` also when the size is beyond the budget.
    bool Size(std::string_view jpeg, int& width, int& height, std::string* error = nullptr);
    // Into `out`, resized to the picture.
    bool Decode(std::string_view jpeg, GreyImage& out, std::string* error = nullptr);
    // Into `dst` (width x height bytes): the picture must be exactly that size. `fastDct` trades
    // a little accuracy for speed (a replayed walk's frames); the others decode exactly.
    bool DecodeInto(std::string_view jpeg, int width, int height, std::uint8_t* dst, std::string* error = nullptr,
                    bool fastDct = false);

private:
    void* handle_ = nullptr;  // tjhandle
};

// GreyJpegDecoder::Decode with a decoder of this thread's own.
bool DecodeGreyJpeg(std::string_view jpeg, GreyImage& out, std::string* error = nullptr);

// The grey picture of a camera frame that goes up, its long side at most `maxSide`: the
// luminance of a grey frame, or of an I420 one (a phone camera's or the glasses camera's
// YUV_420_888 frames, whose first plane is the luminance; the colour planes play no part).
// False with `error` for a JPEG frame or a buffer shorter than the frame's pixels.
bool UploadLuma(const Image& image, int maxSide, GreyImage& out, std::string& error);

class JpegEncoder {
public:
    explicit JpegEncoder(int quality = 85);
    ~JpegEncoder();
    JpegEncoder(const JpegEncoder&) = delete;
    JpegEncoder& operator=(const JpegEncoder&) = delete;
    // Encodes a grey image; false (with error()) when TurboJPEG refuses.
    bool EncodeGrey(const std::uint8_t* pixels, int width, int height, std::string& out);
    const std::string& error() const { return error_; }

private:
    void* handle_ = nullptr;
    unsigned char* buffer_ = nullptr;
    unsigned long bufferSize_ = 0;
    int quality_;
    std::string error_;
};

}  // namespace vistrel
