#pragma once
// A JSON value kept as it was read, for the parts of a file whose shape is free
// (for example an annotation's "properties"). Objects keep their members in file
// order; Set replaces an existing key in place, so keys stay unique.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace records {

class JsonValue {
public:
    enum class Kind { Null, Bool, Int, Double, String, Array, Object };
    using Array = std::vector<JsonValue>;
    using Member = std::pair<std::string, JsonValue>;
    using Object = std::vector<Member>;

    JsonValue() = default;
    JsonValue(std::nullptr_t) {}
    JsonValue(bool b) : data_(b) {}
    JsonValue(int v) : data_(std::int64_t{v}) {}
    JsonValue(std::int64_t v) : data_(v) {}
    JsonValue(double v) : data_(v) {}
    JsonValue(std::string s) : data_(std::move(s)) {}
    JsonValue(std::string_view s) : data_(std::string(s)) {}
    JsonValue(const char* s) : data_(std::string(s)) {}
    JsonValue(Array a) : data_(std::move(a)) {}
    JsonValue(Object o) : data_(std::move(o)) {}

    static JsonValue MakeObject() { return JsonValue(Object{}); }
    static JsonValue MakeArray() { return JsonValue(Array{}); }

    Kind GetKind() const { return static_cast<Kind>(data_.index()); }
    bool IsNull() const { return GetKind() == Kind::Null; }
    bool IsObject() const { return GetKind() == Kind::Object; }
    bool IsArray() const { return GetKind() == Kind::Array; }

    // Typed access; nothing when the value is of another kind. GetDouble also
    // converts an integer.
    std::optional<bool> GetBool() const;
    std::optional<std::int64_t> GetInt() const;
    std::optional<double> GetDouble() const;
    std::optional<std::string_view> GetString() const;
    const Array* GetArray() const { return std::get_if<Array>(&data_); }
    Array* GetArray() { return std::get_if<Array>(&data_); }
    const Object* GetObject() const { return std::get_if<Object>(&data_); }
    Object* GetObject() { return std::get_if<Object>(&data_); }

    // Object members; Find gives null when this is not an object or the key is absent.
    const JsonValue* Find(std::string_view key) const;
    // Makes this an object when it is not one, then adds or replaces the key.
    void Set(std::string_view key, JsonValue value);
    // Removes the key; false when it was not there.
    bool Remove(std::string_view key);

    friend bool operator==(const JsonValue&, const JsonValue&) = default;

private:
    std::variant<std::nullptr_t, bool, std::int64_t, double, std::string, Array, Object> data_{nullptr};
};

}  // namespace records
