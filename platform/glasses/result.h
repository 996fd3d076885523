#pragma once
// What the glasses SDK answers to a query that can fail: the value, or a readable reason
// (the platform's one result template, with a text for its error). Nothing in this layer
// throws to report a failure.
#include <string>

#include "records/result.h"

namespace glasses {

template <class T>
using Result = records::Result<T, std::string>;

}  // namespace glasses
