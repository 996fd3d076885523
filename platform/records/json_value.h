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

namespace detail {
// For the readers: builds values in place.
struct JsonValueAccess;
}  // namespace detail

class JsonValue {
public:
    enum class Kind { Null, Bool, Int, Double, String, Array, Object };
    struct Member;  // a key and its value; defined below
    using Array = std::vector<JsonValue>;
    using Object = std::vector<Member>;

    // The constructors are defined below, once Member is complete.
    JsonValue() noexcept;
    JsonValue(std::nullptr_t) noexcept;
    JsonValue(bool b);
    JsonValue(int v);
    JsonValue(std::int64_t v);
    JsonValue(double v);
    JsonValue(std::string s);
    JsonValue(std::string_view s);
    JsonValue(const char* s);
    JsonValue(Array a);
    JsonValue(Object o);

    static JsonValue MakeObject();
    static JsonValue MakeArray();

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

    friend bool operator==(const JsonValue& a, const JsonValue& b);

private:
    friend struct detail::JsonValueAccess;
    std::variant<std::nullptr_t, bool, std::int64_t, double, std::string, Array, Object> data_;
};

struct JsonValue::Member {
    std::string key;
    JsonValue value;
    friend bool operator==(const Member&, const Member&) = default;
};

inline JsonValue::JsonValue() noexcept : data_(nullptr) {}
inline JsonValue::JsonValue(std::nullptr_t) noexcept : data_(nullptr) {}
inline JsonValue::JsonValue(bool b) : data_(b) {}
inline JsonValue::JsonValue(int v) : data_(std::int64_t{v}) {}
inline JsonValue::JsonValue(std::int64_t v) : data_(v) {}
inline JsonValue::JsonValue(double v) : data_(v) {}
inline JsonValue::JsonValue(std::string s) : data_(std::move(s)) {}
inline JsonValue::JsonValue(std::string_view s) : data_(std::string(s)) {}
inline JsonValue::JsonValue(const char* s) : data_(std::string(s)) {}
inline JsonValue::JsonValue(Array a) : data_(std::move(a)) {}
inline JsonValue::JsonValue(Object o) : data_(std::move(o)) {}
inline JsonValue JsonValue::MakeObject() { return JsonValue(Object{}); }
inline JsonValue JsonValue::MakeArray() { return JsonValue(Array{}); }
inline bool operator==(const JsonValue& a, const JsonValue& b) { return a.data_ == b.data_; }

}  // namespace records
