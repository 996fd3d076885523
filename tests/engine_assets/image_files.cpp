/*
 * Makes picture data in memory: a computed RGBA pattern, and PNG or JPEG files encoded from raw
 * samples. The encoders return the whole file as bytes. When encoding fails they throw
 * std::runtime_error with the library's reason, so a test stops there.
 */
#include "image_files.h"

#include <cstring>
#include <stdexcept>

#include <turbojpeg.h>

namespace assetstest {

Bytes PatternRgba(int w, int h) {
    Bytes px(static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint8_t* p = &px[(static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)) * 4];
            // The casts wrap modulo 256. Pixel (5, 7) becomes 5, 7, 12, 250.
            p[0] = static_cast<std::uint8_t>(x);
            p[1] = static_cast<std::uint8_t>(y);
            p[2] = static_cast<std::uint8_t>(x + y);
            p[3] = static_cast<std::uint8_t>(255 - x);
        }
    return px;
}

Bytes EncodePng(const Bytes& pixels, int w, int h, pngenc::Layout layout, bool sixteenBit) {
    std::vector<std::uint16_t> wide;
    const void* samples = pixels.data();
    if (sixteenBit) {
        // v * 257 is the 16-bit sample that stands for the 8-bit value v.
        wide.resize(pixels.size());
        // For example 255 becomes 65535 and 90 becomes 23130, which is 0x5A5A.
        for (size_t i = 0; i < pixels.size(); ++i) wide[i] = static_cast<std::uint16_t>(pixels[i] * 257);
        samples = wide.data();
    }
    Bytes out;
    if (auto e = pngenc::Encode({samples, w, h, layout, sixteenBit}, out); !e.empty())
        throw std::runtime_error("png: " + e);
    return out;
}

Bytes EncodeJpeg(const Bytes& rgb, int w, int h, bool progressive) {
    tjhandle tj = tjInitCompress();
    unsigned char* data = nullptr;
    unsigned long size = 0;
    const int flags = TJFLAG_ACCURATEDCT | (progressive ? TJFLAG_PROGRESSIVE : 0);
    // Pitch 0 means tightly packed rows. With data null the library allocates the output, hence
    // tjFree below.
    if (tjCompress2(tj, rgb.data(), w, 0, h, TJPF_RGB, &data, &size, TJSAMP_444, 95, flags) != 0) {
        // The text is copied before tjDestroy, since it belongs to the handle.
        std::string why = tjGetErrorStr2(tj);
        tjDestroy(tj);
        throw std::runtime_error("jpeg: " + why);
    }
    Bytes out(data, data + size);
    tjFree(data);
    tjDestroy(tj);
    return out;
}

}  // namespace assetstest
