/*
 * Gives each entity its id lazily: an empty one is filled on first need, an existing one is kept.
 */
#include "framework/entities/entity.h"

#include "records/guid.h"

namespace KestFramework {

std::string Entity::NewGuid() { return records::Guid::NewGuid().ToString(); }

void Entity::InitID() {
    if (id.empty()) id = NewGuid();
}

const std::string& Entity::GetID() {
    InitID();
    return id;
}

void Entity::SetID(std::string value) { id = std::move(value); }

}  // namespace KestFramework
