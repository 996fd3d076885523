#include "arengine/frame_upload.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <turbojpeg.h>

namespace vistrel {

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

void DownscaleLuma(const std::uint8_t* src, int width, int height, int dw, int dh, GreyImage& dst) {
    dst.width = dw;
    dst.height = dh;
    dst.pixels.resize(static_cast<std::size_t>(dw) * dh);
    std::uint8_t* out = dst.pixels.data();
    if (dw == width && dh == height) {
        std::copy(src, src + static_cast<std::size_t>(width) * height, out);
        return;
    }
    if (std::endian::native == std::endian::little && dw * 2 == width && dh * 2 == height) {
        // An exact half (1280 x 720 to 640 x 360, the common case): 2 x 2 averages, eight
        // source pixels of each row at a time in one 64-bit word.
        constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full, kEven = 0x00FF00FF00FF00FFull;
        constexpr std::uint64_t kOnes = 0x0001000100010001ull;
        for (int y = 0; y < dh; ++y) {
            const std::uint8_t* r0 = src + static_cast<std::size_t>(2 * y) * width;
            const std::uint8_t* r1 = r0 + width;
            std::uint8_t* o = out + static_cast<std::size_t>(y) * dw;
            int x = 0;
            for (; x + 4 <= dw; x += 4) {
                std::uint64_t a, b;
                std::memcpy(&a, r0 + 2 * x, 8);
                std::memcpy(&b, r1 + 2 * x, 8);
                const std::uint64_t v = (a & b) + (((a ^ b) >> 1) & kLow7);  // row pairs, per byte
                const std::uint64_t sum = ((v & kEven) + ((v >> 8) & kEven) + kOnes) >> 1;  // column pairs
                const std::uint32_t packed = static_cast<std::uint32_t>((sum & 0xFF) | ((sum >> 8) & 0xFF00) |
                                                                        ((sum >> 16) & 0xFF0000) | ((sum >> 24) & 0xFF000000));
                std::memcpy(o + x, &packed, 4);
            }
            for (; x < dw; ++x)
                o[x] = static_cast<std::uint8_t>((r0[2 * x] + r0[2 * x + 1] + r1[2 * x] + r1[2 * x + 1] + 2) >> 2);
        }
        return;
    }
    // Sample at the centre of each destination pixel, bilinearly.
    const double sx = static_cast<double>(width) / dw, sy = static_cast<double>(height) / dh;
    for (int y = 0; y < dh; ++y) {
        const double fy = std::clamp((y + 0.5) * sy - 0.5, 0.0, height - 1.0);
        const int y0 = static_cast<int>(fy), y1 = std::min(y0 + 1, height - 1);
        const double ty = fy - y0;
        for (int x = 0; x < dw; ++x) {
            const double fx = std::clamp((x + 0.5) * sx - 0.5, 0.0, width - 1.0);
            const int x0 = static_cast<int>(fx), x1 = std::min(x0 + 1, width - 1);
            const double tx = fx - x0;
            const auto at = [&](int xx, int yy) { return static_cast<double>(src[static_cast<std::size_t>(yy) * width + xx]); };
            const double v = (at(x0, y0) * (1 - tx) + at(x1, y0) * tx) * (1 - ty) + (at(x0, y1) * (1 - tx) + at(x1, y1) * tx) * ty;
            out[static_cast<std::size_t>(y) * dw + x] = static_cast<std::uint8_t>(std::lround(v));
        }
    }
}

bool DecodeGreyJpeg(std::string_view jpeg, GreyImage& out) {
    tjhandle handle = tjInitDecompress();
    if (!handle) return false;
    const auto* bytes = reinterpret_cast<const unsigned char*>(jpeg.data());
    const auto size = static_cast<unsigned long>(jpeg.size());
    int w = 0, h = 0, subsampling = 0, colorspace = 0;
    bool ok = tjDecompressHeader3(handle, bytes, size, &w, &h, &subsampling, &colorspace) == 0 && w > 0 && h > 0 &&
              w <= 8192 && h <= 8192;
    if (ok) {
        out.width = w;
        out.height = h;
        out.pixels.resize(static_cast<std::size_t>(w) * h);
        ok = tjDecompress2(handle, bytes, size, out.pixels.data(), w, w, h, TJPF_GRAY, 0) == 0;
    }
    tjDestroy(handle);
    return ok;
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
    const unsigned long need = tjBufSize(width, height, TJSAMP_GRAY);
    if (need > bufferSize_) {
        if (buffer_) tjFree(buffer_);
        buffer_ = tjAlloc(static_cast<int>(need));
        bufferSize_ = buffer_ ? need : 0;
    }
    unsigned long size = bufferSize_;
    if (!buffer_ || tjCompress2(static_cast<tjhandle>(handle_), pixels, width, 0, height, TJPF_GRAY, &buffer_, &size,
                                TJSAMP_GRAY, quality_, TJFLAG_NOREALLOC | TJFLAG_FASTDCT) != 0) {
        error_ = buffer_ ? tjGetErrorStr2(static_cast<tjhandle>(handle_)) : "out of memory";
        return false;
    }
    out.assign(reinterpret_cast<const char*>(buffer_), size);
    return true;
}

}  // namespace vistrel
