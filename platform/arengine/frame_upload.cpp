/*
 * Turns camera frames into small grey images and converts grey images to and from JPEG with
 * TurboJPEG. UploadLuma checks a frame, lets FitLongSide choose the target size and DownscaleLuma
 * fill it; JpegEncoder can then compress such pixels. In the other direction, GreyJpegDecoder
 * checks a stream's header before it decodes any pixels. Encoder and decoder each own a TurboJPEG
 * handle that is reused from call to call, so one object must not serve two threads at once.
 */
#include "arengine/frame_upload.h"

#include <libyuv/scale.h>
#include <turbojpeg.h>

#include <algorithm>
#include <cmath>

namespace vistrel {

// With maxSide 640, 1920x1080 scales by 1/3 to 640x360. For 4000x3 the factor is 0.16 and the
// short side rounds to 0, which the lower bound of 1 corrects.
void FitLongSide(int width, int height, int maxSide, int& w, int& h) {
    const int longSide = std::max(width, height);
    if (longSide <= maxSide || longSide <= 0) {
        w = width;
        h = height;
        return;
    }
    const double s = static_cast<double>(maxSide) / longSide;
    w = std::max(1, static_cast<int>(std::lround(width * s)));
    h = std::max(1, static_cast<int>(std::lround(height * s)));
}

// Rows are taken as tightly packed, the stride being the width. Resizing dst keeps its allocation
// when the new image is no larger than an earlier one.
void DownscaleLuma(const std::uint8_t* src, int width, int height, int dw, int dh, GreyImage& dst) {
    dst.width = dw;
    dst.height = dh;
    dst.pixels.resize(static_cast<std::size_t>(dw) * dh);
    if (dw <= 0 || dh <= 0 || width <= 0 || height <= 0) return;
    // A box filter averages every source pixel a destination pixel covers: an exact half
    // is the rounded 2 x 2 mean, and no fine detail aliases at other ratios.
    libyuv::ScalePlane(src, width, width, height, dst.pixels.data(), dw, dw, dh, libyuv::kFilterBox);
}

bool UploadLuma(const Image& image, int maxSide, GreyImage& out, std::string& error) {
    if (image.format() == PixelFormat::Jpeg) {
        error = "frames must be decoded before upload";
        return false;
    }
    // Only the luminance plane is read, so that is all the buffer must hold.
    const std::size_t need = RawFrameBytes(PixelFormat::Gray, image.width(), image.height());
    // An I420 frame of 640x480 passes with its 460,800 bytes, as only the first 307,200 are
    // needed. The check must come before scaling, which gets a bare pointer and cannot tell where
    // the buffer ends.
    if (need == 0 || !image.buffer() || image.buffer()->size() < need) {
        error = "the frame's buffer is shorter than its pixels";
        return false;
    }
    int w = 0, h = 0;
    FitLongSide(image.width(), image.height(), maxSide, w, h);
    DownscaleLuma(image.buffer()->data(), image.width(), image.height(), w, h, out);
    return true;
}

GreyJpegDecoder::GreyJpegDecoder() : handle_(tjInitDecompress()) {}

GreyJpegDecoder::~GreyJpegDecoder() {
    if (handle_) tjDestroy(static_cast<tjhandle>(handle_));
}

// The handle is null when TurboJPEG could not start. Size and DecodeInto go through here first, so
// they fail too before they use it.
bool GreyJpegDecoder::Header(std::string_view jpeg, int& width, int& height) {
    int subsampling = 0, colorspace = 0;
    return handle_ && !jpeg.empty() &&
           tjDecompressHeader3(static_cast<tjhandle>(handle_), reinterpret_cast<const unsigned char*>(jpeg.data()),
                               static_cast<unsigned long>(jpeg.size()), &width, &height, &subsampling, &colorspace) == 0;
}

bool GreyJpegDecoder::Size(std::string_view jpeg, int& width, int& height, std::string* error) {
    if (!Header(jpeg, width, height)) {
        if (error) *error = "not a JPEG";
        return false;
    }
    // The product is formed in 64 bits because 65535x65535 would overflow an int. 4096x4096 is
    // just accepted, 4097x4096 is not.
    if (width <= 0 || height <= 0 || std::int64_t(width) * height > kMaxPixels) {
        if (error) *error = "a JPEG of " + std::to_string(width) + "x" + std::to_string(height) + " pixels, more than " +
                            std::to_string(kMaxPixels);
        return false;
    }
    return true;
}

bool GreyJpegDecoder::DecodeInto(std::string_view jpeg, int width, int height, std::uint8_t* dst, std::string* error,
                                 bool fastDct) {
    int w = 0, h = 0;
    if (!Size(jpeg, w, h, error)) return false;
    // TurboJPEG is not told how large dst is, so this comparison is what keeps the decoded rows
    // within the caller's width*height bytes.
    if (w != width || h != height) {
        if (error) *error = "a JPEG of " + std::to_string(w) + "x" + std::to_string(h) + " where " + std::to_string(width) +
                            "x" + std::to_string(height) + " was announced";
        return false;
    }
    if (tjDecompress2(static_cast<tjhandle>(handle_), reinterpret_cast<const unsigned char*>(jpeg.data()),
                      static_cast<unsigned long>(jpeg.size()), dst, w, w, h, TJPF_GRAY,
                      (fastDct ? TJFLAG_FASTDCT : 0) | TJFLAG_LIMITSCANS | TJFLAG_STOPONWARNING) != 0) {
        if (error) *error = std::string("the JPEG does not decode: ") + tjGetErrorStr2(static_cast<tjhandle>(handle_));
        return false;
    }
    return true;
}

bool GreyJpegDecoder::Decode(std::string_view jpeg, GreyImage& out, std::string* error) {
    int w = 0, h = 0;
    if (!Size(jpeg, w, h, error)) return false;
    out.width = w;
    out.height = h;
    // Done only after Size has accepted the picture, so a header cannot ask for more than
    // kMaxPixels bytes. If decoding then fails, out already has the new size but no usable
    // picture.
    out.pixels.resize(static_cast<std::size_t>(w) * h);
    return DecodeInto(jpeg, w, h, out.pixels.data(), error);
}

bool DecodeGreyJpeg(std::string_view jpeg, GreyImage& out, std::string* error) {
    // Made on a thread's first call and kept until that thread ends, so no lock is needed.
    thread_local GreyJpegDecoder decoder;
    return decoder.Decode(jpeg, out, error);
}

JpegEncoder::JpegEncoder(int quality) : handle_(tjInitCompress()), quality_(quality) {}

JpegEncoder::~JpegEncoder() {
    if (buffer_) tjFree(buffer_);
    if (handle_) tjDestroy(static_cast<tjhandle>(handle_));
}

bool JpegEncoder::EncodeGrey(const std::uint8_t* pixels, int width, int height, std::string& out) {
    if (!handle_) {
        error_ = "TurboJPEG could not start";
        return false;
    }
    // The worst case for this size, so the compressed image fits and TJFLAG_NOREALLOC can forbid
    // TurboJPEG to replace buffer_.
    const unsigned long need = tjBufSize(width, height, TJSAMP_GRAY);
    if (need > bufferSize_) {
        if (buffer_) tjFree(buffer_);
        buffer_ = tjAlloc(static_cast<int>(need));
        // Zero after a failed allocation makes the next call try again instead of trusting a size
        // with no memory behind it.
        bufferSize_ = buffer_ ? need : 0;
    }
    // A copy, because tjCompress2 overwrites it with the length of the JPEG while bufferSize_ must
    // keep the capacity.
    unsigned long size = bufferSize_;
    if (!buffer_ || tjCompress2(static_cast<tjhandle>(handle_), pixels, width, 0, height, TJPF_GRAY, &buffer_, &size,
                                TJSAMP_GRAY, quality_, TJFLAG_NOREALLOC | TJFLAG_FASTDCT) != 0) {
        error_ = buffer_ ? tjGetErrorStr2(static_cast<tjhandle>(handle_)) : "out of memory";
        return false;
    }
    // Copied out, as buffer_ stays with the encoder and the next call overwrites it.
    out.assign(reinterpret_cast<const char*>(buffer_), size);
    return true;
}

}  // namespace vistrel
