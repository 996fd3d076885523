#include "image_files.h"

#include <cstring>
#include <stdexcept>

#include <png.h>
#include <turbojpeg.h>

namespace assetstest {

Bytes PatternRgba(int w, int h) {
    Bytes px(static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint8_t* p = &px[(static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)) * 4];
            p[0] = static_cast<std::uint8_t>(x);
            p[1] = static_cast<std::uint8_t>(y);
            p[2] = static_cast<std::uint8_t>(x + y);
            p[3] = static_cast<std::uint8_t>(255 - x);
        }
    return px;
}

Bytes EncodePng(const Bytes& pixels, int w, int h, unsigned format, bool sixteenBit) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(w);
    image.height = static_cast<png_uint_32>(h);
    image.format = format;
    std::vector<png_uint_16> wide;
    const void* data = pixels.data();
    if (sixteenBit) {
        // Linear 16-bit samples: v * 257 keeps the 8-bit value exact after reduction
        // only for grey/alpha; the tests compare 16-bit files loosely.
        image.format |= PNG_FORMAT_FLAG_LINEAR;
        wide.resize(pixels.size());
        for (size_t i = 0; i < pixels.size(); ++i) wide[i] = static_cast<png_uint_16>(pixels[i] * 257);
        data = wide.data();
    }
    png_alloc_size_t size = 0;
    if (!png_image_write_to_memory(&image, nullptr, &size, 0, data, 0, nullptr))
        throw std::runtime_error(std::string("png: ") + image.message);
    Bytes out(size);
    if (!png_image_write_to_memory(&image, out.data(), &size, 0, data, 0, nullptr))
        throw std::runtime_error(std::string("png: ") + image.message);
    out.resize(size);
    return out;
}

Bytes EncodeJpeg(const Bytes& rgb, int w, int h, bool progressive) {
    tjhandle tj = tjInitCompress();
    unsigned char* data = nullptr;
    unsigned long size = 0;
    const int flags = TJFLAG_ACCURATEDCT | (progressive ? TJFLAG_PROGRESSIVE : 0);
    if (tjCompress2(tj, rgb.data(), w, 0, h, TJPF_RGB, &data, &size, TJSAMP_444, 95, flags) != 0) {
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
