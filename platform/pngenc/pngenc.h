#pragma once
// The one PNG encoder: screenshots, the sample pack's generated pictures and the tests'
// pictures are all written with it.
#include <cstdint>
#include <string>
#include <vector>

namespace pngenc {

// The samples of one pixel, in memory order.
enum class Layout { Grey, GreyAlpha, Rgb, Rgba, Bgra };

enum class Compression {
    // zlib level 1 and the Sub filter: screenshots are many and large, and a few percent of
    // size are worth less than the time (a 1280x720 capture at the default level costs a
    // frame or more).
    Fast,
    // libpng's defaults: smaller files, for pictures written once and kept.
    Default,
};

struct Picture {
    // Rows one after another with no padding; 16-bit samples are std::uint16_t in the
    // machine's own byte order.
    const void* samples = nullptr;
    int width = 0, height = 0;
    Layout layout = Layout::Rgba;
    bool sixteenBit = false;
    // The last row first, as GL reads a framebuffer back.
    bool bottomUp = false;
};

// Replaces `out` with the file's bytes. 8-bit pictures are marked as sRGB, which is what
// their samples are. "" on success, else the reason.
std::string Encode(const Picture& picture, std::vector<std::uint8_t>& out,
                   Compression compression = Compression::Default);

}  // namespace pngenc
