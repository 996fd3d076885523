#pragma once
// The value of an operation that can fail, or a readable reason. Nothing in the AR engine
// throws to report bad input or a missing device.
#include <optional>
#include <string>
#include <utility>

namespace vistrel {

template <class T>
class Result {
public:
    static Result Ok(T value) {
        Result r;
        r.value_.emplace(std::move(value));
        return r;
    }
    static Result Fail(std::string error) {
        Result r;
        r.error_ = std::move(error);
        return r;
    }

    bool HasValue() const { return value_.has_value(); }
    explicit operator bool() const { return HasValue(); }
    // Reading the value of a failed result is a programming error (std::bad_optional_access).
    const T& Value() const& { return value_.value(); }
    T& Value() & { return value_.value(); }
    T&& Value() && { return std::move(value_).value(); }
    // Empty when the result holds a value.
    const std::string& Error() const { return error_; }

private:
    std::optional<T> value_;
    std::string error_;
};

}  // namespace vistrel
