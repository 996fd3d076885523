#pragma once
// The states and kinds of a load. Both are stored and compared as integers, so the values
// are fixed.
#include <string_view>

namespace KestFramework::Loader {

enum class LoadingState : int {
    Non = 0,      // not started, or disposed
    Loading = 1,  // in progress
    Done = 2,     // finished with a usable result
    Fail = 3,     // finished with an error text
};

enum class AssetType : int {
    Text = 0,
    Image = 1,
    Audio = 2,
    Video = 3,
    AssetBundle = 4,
    Other = 5,
};

// "Non", "Loading", "Done" or "Fail": the names log lines print.
std::string_view LoadingStateName(LoadingState state);

}  // namespace KestFramework::Loader
