#pragma once
// The wall clock, for timestamps that another machine checks against its own clock (signed
// queries). Frame timing uses the engine's clocks, never this one.
#include <cstdint>

namespace wallclock {

// Milliseconds since 1970-01-01 00:00 UTC, by the system clock (it may jump when the
// clock is set).
std::int64_t NowMs();

}  // namespace wallclock
