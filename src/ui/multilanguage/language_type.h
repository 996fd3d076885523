#pragma once
#include <cstdint>

namespace KestFramework {

// Stored as the integer setting "language". The value 0 (LanguageType{}) means that no
// language has been chosen yet.
enum class LanguageType : std::int32_t {
    Chinese = 1,
    English = 2,
};

}  // namespace KestFramework
