#pragma once
// What the glasses SDK answers to a query that can fail: the value, or a readable reason.
// Nothing in this layer throws to report a failure.
#include <optional>
#include <string>
#include <utility>

namespace glasses {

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
    const T& Value() const { return value_.value(); }
    // The value, or `fallback` when there is none.
    T ValueOr(T fallback) const { return value_.value_or(std::move(fallback)); }
    // Empty when the result holds a value.
    const std::string& Error() const { return error_; }

private:
    std::optional<T> value_;
    std::string error_;
};

}  // namespace glasses
