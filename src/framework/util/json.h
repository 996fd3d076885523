#pragma once
// Two-call JSON facade over the records layer: compact text, members under their declared
// names, in declaration order. Reading errors reach the caller as JsonError.
#include "records/json.h"

#include <stdexcept>
#include <string>
#include <string_view>

namespace KestFramework {

class JsonError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class Json {
public:
    template <class T> static std::string ToJson(const T& obj) { return records::ToJson(obj); }
    template <class T> static T FromJson(std::string_view json) {
        auto r = records::FromJson<T>(json);
        if (!r) throw JsonError(r.ErrorText());
        return std::move(r).Value();
    }
};

}  // namespace KestFramework
