/*
 * Composes the error texts and passes them to the standard base classes, so what() returns them.
 */
#include "framework/events/event_errors.h"

namespace KestFramework::Events {

ArgumentMissingError::ArgumentMissingError(const std::string& paramName)
    : std::invalid_argument("Value cannot be null. (Parameter '" + paramName + "')"), paramName_(paramName) {}

// For expected 2 and given 3 the text ends "takes 2 values, 3 were given."
ParameterCountMismatch::ParameterCountMismatch(std::size_t expected, std::size_t given)
    : std::invalid_argument("Parameter count mismatch: the listener takes " + std::to_string(expected) +
                            " values, " + std::to_string(given) + " were given.") {}

ArgumentTypeMismatch::ArgumentTypeMismatch(const std::string& valueType, const std::string& parameterType)
    : std::invalid_argument("Object of type '" + valueType + "' cannot be converted to type '" + parameterType +
                            "'.") {}

// Not an invalid_argument like the others; a handler for std::logic_error catches all four.
CollectionModifiedError::CollectionModifiedError(const std::string& key)
    : std::logic_error("Collection was modified; the listeners of event '" + key +
                       "' were changed during its raise.") {}

}  // namespace KestFramework::Events
