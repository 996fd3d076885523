#include "framework/entities/entity.h"

#include <uuid/uuid.h>

namespace KestFramework {

std::string Entity::NewGuid() {
    uuid_t u;
    uuid_generate_random(u);
    char text[37];
    uuid_unparse_lower(u, text);
    return text;
}

void Entity::InitID() {
    if (id.empty()) id = NewGuid();
}

const std::string& Entity::GetID() {
    InitID();
    return id;
}

void Entity::SetID(std::string value) { id = std::move(value); }

}  // namespace KestFramework
