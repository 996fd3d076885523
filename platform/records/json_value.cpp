/*
 * Typed reads and keyed edits over the variant a JsonValue holds. The getters give nothing on a
 * kind mismatch; the keyed methods scan the object's vector from the front, so lookups take linear
 * time. Set and Remove can move members, which invalidates pointers Find returned earlier.
 */
#include "records/json_value.h"

namespace records {

std::optional<bool> JsonValue::GetBool() const {
    if (auto* b = std::get_if<bool>(&data_)) return *b;
    return std::nullopt;
}

std::optional<std::int64_t> JsonValue::GetInt() const {
    if (auto* i = std::get_if<std::int64_t>(&data_)) return *i;
    return std::nullopt;
}

std::optional<double> JsonValue::GetDouble() const {
    if (auto* d = std::get_if<double>(&data_)) return *d;
    // Integers beyond 2^53 can round: 9007199254740993 becomes 9007199254740992.
    if (auto* i = std::get_if<std::int64_t>(&data_)) return static_cast<double>(*i);
    return std::nullopt;
}

std::optional<std::string_view> JsonValue::GetString() const {
    // The view points into this value's own string, so it must not outlive it.
    if (auto* s = std::get_if<std::string>(&data_)) return std::string_view(*s);
    return std::nullopt;
}

const JsonValue* JsonValue::Find(std::string_view key) const {
    const Object* obj = GetObject();
    if (!obj) return nullptr;
    for (const auto& m : *obj)
        if (m.key == key) return &m.value;
    return nullptr;
}

void JsonValue::Set(std::string_view key, JsonValue value) {
    // Any other kind, an array included, loses its content here.
    if (!IsObject()) data_ = Object{};
    Object& obj = *GetObject();
    for (auto& m : obj) {
        if (m.key == key) {
            m.value = std::move(value);
            return;
        }
    }
    obj.push_back(Member{std::string(key), std::move(value)});
}

bool JsonValue::Remove(std::string_view key) {
    Object* obj = GetObject();
    if (!obj) return false;
    for (auto it = obj->begin(); it != obj->end(); ++it) {
        if (it->key == key) {
            obj->erase(it);
            return true;
        }
    }
    return false;
}

}  // namespace records
