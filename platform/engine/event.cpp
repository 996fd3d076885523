/*
 * Supplies listener tags counted up from 1, leaving 0 to default tokens, and the exception for
 * calling empty delegates.
 */
#include "engine/event.h"

#include <atomic>
#include <functional>

namespace engine {

ListenerToken ListenerToken::New(const void* owner) {
    static std::atomic<std::uintptr_t> next{0};
    return ListenerToken{owner, ++next};
}

namespace event_detail {
void ThrowEmptyDelegate() { throw std::bad_function_call(); }
}  // namespace event_detail

}  // namespace engine
