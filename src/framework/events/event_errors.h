#pragma once
// Errors of the event hub. They reach the caller of the operation that failed.
#include <cstddef>
#include <stdexcept>
#include <string>

namespace KestFramework::Events {

// A required argument was absent; ParamName() names it (the hub puts a full description
// of the failed call there).
class ArgumentMissingError : public std::invalid_argument {
public:
    explicit ArgumentMissingError(const std::string& paramName);
    const std::string& ParamName() const { return paramName_; }

private:
    std::string paramName_;
};

// A dynamic call passed a number of values other than the listener's number of parameters.
class ParameterCountMismatch : public std::invalid_argument {
public:
    ParameterCountMismatch(std::size_t expected, std::size_t given);
};

// A dynamic call passed a value whose type cannot be assigned to the parameter's type.
class ArgumentTypeMismatch : public std::invalid_argument {
public:
    ArgumentTypeMismatch(const std::string& valueType, const std::string& parameterType);
};

// The listeners of an event were added, removed or cleared by one of its listeners while
// that event was being raised.
class CollectionModifiedError : public std::logic_error {
public:
    explicit CollectionModifiedError(const std::string& key);
};

}  // namespace KestFramework::Events
