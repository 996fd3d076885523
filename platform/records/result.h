#pragma once
// The outcome of reading a record: the value, or an error that says what is wrong
// and where. Nothing in this library throws on bad input.
#include <cstddef>
#include <optional>
#include <string>
#include <type_traits>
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

// The value of an operation that can fail, or why it failed: an Error by default, a
// readable text where no place in a text is involved (Result<T, std::string>). The one
// result template of the platform layers; nothing that returns one throws on bad input.
template <class T, class E = Error>
class Result {
public:
    static Result Ok(T value) {
        Result r;
        r.value_.emplace(std::move(value));
        return r;
    }
    static Result Fail(E error) {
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
    // The value, or `fallback` when there is none.
    T ValueOr(T fallback) const { return value_.value_or(std::move(fallback)); }

    // Empty (a default E) when the result holds a value. Error() is the same, for the
    // layers whose errors are plain texts.
    const E& GetError() const { return error_; }
    const E& Error() const { return error_; }
    // The error as one text; empty when the result holds a value.
    std::string ErrorText() const {
        if (HasValue()) return {};
        if constexpr (std::is_same_v<E, std::string>) return error_;
        else return error_.Text();
    }

private:
    std::optional<T> value_;
    E error_;
};

}  // namespace records
