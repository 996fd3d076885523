/*
 * Manages the free properties of version 0.5 annotations and completes a node's pose after
 * reading. The named setters all go through SetProperty, which creates the property object on
 * demand and drops it once it is empty.
 */
#include "tessel/v0_5.h"

namespace Vistrel::Vasta::Tessel::v0_5 {

const records::JsonValue* Annotation::GetProperty(std::string_view key) const {
    return properties ? properties->Find(key) : nullptr;
}

void Annotation::SetProperty(std::string_view key, std::optional<records::JsonValue> value) {
    if (value) {
        // A value that is not an object cannot hold keys, so a fresh object replaces it.
        if (!properties || !properties->IsObject()) properties = records::JsonValue::MakeObject();
        properties->Set(key, std::move(*value));
        return;
    }
    if (!properties) return;
    properties->Remove(key);
    // Once the last key is gone the whole object goes, so "properties" is omitted instead of
    // staying as {}.
    const auto* members = properties->GetObject();
    if (!members || members->empty()) properties.reset();
}

std::optional<std::string> Annotation::StringProperty(std::string_view key) const {
    const records::JsonValue* v = GetProperty(key);
    if (!v) return std::nullopt;
    auto s = v->GetString();
    if (!s) return std::nullopt;
    return std::string(*s);
}

void Annotation::SetName(std::optional<std::string> name) {
    SetProperty("name", name ? std::optional<records::JsonValue>(std::move(*name)) : std::nullopt);
}

void Annotation::AfterRead() {
    if (properties) {
        const auto* members = properties->GetObject();
        if (members && members->empty()) properties.reset();
    }
}

// AfterRead is not virtual and this one hides the base's, so the base step has to be called by
// name.
void Node::AfterRead() {
    Annotation::AfterRead();
    BuildFullTransform();
}

// After a later change to transform, call this again, or fullTransform keeps the old pose.
void Node::BuildFullTransform() {
    fullTransform.position = transform.position;
    fullTransform.rotation = transform.rotation.value_or(Vector4F{0, 0, 0, 1});
    fullTransform.scale = transform.scale.value_or(Vector3F{1, 1, 1});
}

bool Relationship::IsDirected() const {
    const records::JsonValue* v = GetProperty("isDirected");
    if (!v) return true;
    return v->GetBool().value_or(true);
}

// Passing nothing removes the key, which makes IsDirected() true again.
void Relationship::SetIsDirected(std::optional<bool> directed) {
    SetProperty("isDirected", directed ? std::optional<records::JsonValue>(*directed) : std::nullopt);
}

void Relationship::SetCategory(std::optional<std::string> category) {
    SetProperty("category", category ? std::optional<records::JsonValue>(std::move(*category)) : std::nullopt);
}

}  // namespace Vistrel::Vasta::Tessel::v0_5
