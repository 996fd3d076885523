#pragma once
// The value of an operation that can fail, or a readable reason (the platform's one result
// template, with a text for its error). Nothing in the AR engine throws to report bad
// input or a missing device.
#include <string>

#include "records/result.h"

namespace vistrel {

template <class T>
using Result = records::Result<T, std::string>;

}  // namespace vistrel
