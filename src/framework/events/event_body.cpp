/*
 * Hands a dynamic call on to the held action.
 */
#include "framework/events/event_body.h"

namespace KestFramework::Events {

void EventBody::DynamicInvoke(std::span<const EventValue> values) { func_.DynamicInvoke(values); }

}  // namespace KestFramework::Events
