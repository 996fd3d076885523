/*
 * Reads and sets the game speed straight through the engine's time scale, keeping no copy.
 */
#include "appfw/components.h"

#include "engine/engine.h"

namespace appfw {

float BaseComponent::gameSpeed() const { return engine::Time::timeScale(); }
void BaseComponent::SetGameSpeed(float speed) { engine::Time::SetTimeScale(speed); }

}  // namespace appfw
