#pragma once
// The outcome of reading a record: the value, or an error that says what is wrong
// and where. Nothing in this library throws on bad input.
#include <cstddef>
#include <optional>
#include <string>
#include <utility>

namespace records {

struct Error {
    // What is wrong, e.g. "expected a boolean, found a string".
    std::string message;
    // Where: the key path from the root, e.g. "regionsConfig[2].Enable"; empty for the
    // whole text (a wrong root, say).
    std::string path;
    // For text that is not JSON: the 1-based line and column (in characters) where it
    // breaks; 0 when not known.
    std::size_t line = 0;
    std::size_t column = 0;

    // message, followed by " at " + path when the path is known and by
    // " (line L, column C)" when the place in the text is.
    std::string Text() const {
        std::string text = path.empty() ? message : message + " at " + path;
        if (line != 0) text += " (line " + std::to_string(line) + ", column " + std::to_string(column) + ")";
        return text;
    }
};

template <class T>
class Result {
public:
    static Result Ok(T value) {
        Result r;
        r.value_.emplace(std::move(value));
        return r;
    }
    static Result Fail(Error error) {
        Result r;
        r.error_ = std::move(error);
        return r;
    }

    bool HasValue() const { return value_.has_value(); }
    explicit operator bool() const { return HasValue(); }

    // Reading the value of a failed result is a programming error (throws
    // std::bad_optional_access).
    const T& Value() const& { return value_.value(); }
    T& Value() & { return value_.value(); }
    T&& Value() && { return std::move(value_.value()); }
    const T* operator->() const { return &value_.value(); }
    const T& operator*() const& { return value_.value(); }

    // Empty texts when the result holds a value.
    const Error& GetError() const { return error_; }
    std::string ErrorText() const { return HasValue() ? std::string() : error_.Text(); }

private:
    std::optional<T> value_;
    Error error_;
};

}  // namespace records
