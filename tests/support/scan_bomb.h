#pragma once
// Progressive-JPEG scan bombs for the decoders' tests: the last scan of a progressive stream
// repeated before its end, each copy another pass over every coefficient of the picture, so
// that a decoder without a scan limit spends seconds on a few hundred kilobytes.
#include <string>

namespace testsupport {

inline std::string ScanBomb(const std::string& progressive, int copies) {
    const auto sos = progressive.rfind("\xff\xda");
    const auto eoi = progressive.rfind("\xff\xd9");
    if (sos == std::string::npos || eoi == std::string::npos || eoi < sos) return {};
    const std::string scan = progressive.substr(sos, eoi - sos);
    std::string bomb = progressive.substr(0, eoi);
    for (int i = 0; i < copies; ++i) bomb += scan;
    return bomb + "\xff\xd9";
}

}  // namespace testsupport
