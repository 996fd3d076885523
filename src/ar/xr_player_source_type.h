/*
 * Tells the kinds of player source apart, Non meaning none runs.
 */
#pragma once
#include <cstdint>

namespace Halvane {

enum class XRPlayerSourceType : int32_t {
    Non = 0,
    Nreal = 1,
};

}  // namespace Halvane
