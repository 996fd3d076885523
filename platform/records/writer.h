#pragma once
// Writing records as JSON: compact (no spaces, no line breaks), the fields of a record
// in declaration order followed by its properties. An empty optional is written as
// null unless its field or property is marked OmitWhenEmpty, and so is an empty string whose
// field or property is marked NullWhenEmpty; a tagged value is written as its
// alternative (which carries its own tag field). The JSON library lives in
// json_writer.cpp; the templates here only see the ValueWriter interface.
//
// Hook a record may provide: static void ToJsonValue(records::ValueWriter&, const T&).
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <variant>

#include "records/reader.h"

namespace records {

class ValueWriter {
public:
    virtual void Null() = 0;
    virtual void Bool(bool v) = 0;
    virtual void Int(std::int64_t v) = 0;
    virtual void Double(double v) = 0;
    // Written as the shortest decimal that reads back as the same float.
    virtual void Float(float v) = 0;
    virtual void String(std::string_view v) = 0;
    virtual void Any(const JsonValue& v) = 0;
    virtual void BeginObject() = 0;
    virtual void Key(std::string_view key) = 0;
    virtual void EndObject() = 0;
    virtual void BeginArray() = 0;
    virtual void EndArray() = 0;

protected:
    ~ValueWriter() = default;
};

template <class T>
void Write(ValueWriter& w, const T& value);

namespace detail {

template <class T>
concept HasWriteHook = requires(ValueWriter& w, const T& t) { T::ToJsonValue(w, t); };

// The value of a field or property; null for an empty text marked NullWhenEmpty.
template <class V>
void WriteValue(ValueWriter& w, const V& v, bool nullWhenEmpty) {
    if constexpr (std::is_convertible_v<const V&, std::string_view>) {
        if (nullWhenEmpty && std::string_view(v).empty()) return w.Null();
    }
    Write(w, v);
}

template <class Obj, class Def>
void WriteEntry(ValueWriter& w, const Obj& obj, const Def& def) {
    if constexpr (IsFieldDef<Def>::value) {
        const auto& v = obj.*(def.member);
        if constexpr (IsOptional<std::remove_cvref_t<decltype(v)>>::value)
            if (def.omitWhenEmpty && !v.has_value()) return;
        w.Key(def.name);
        WriteValue(w, v, def.nullWhenEmpty);
    } else {
        const auto v = (obj.*(def.getter))();
        if constexpr (IsOptional<std::remove_cvref_t<decltype(v)>>::value)
            if (def.omitWhenEmpty && !v.has_value()) return;
        w.Key(def.name);
        WriteValue(w, v, def.nullWhenEmpty);
    }
}

template <Record T>
void WriteRecord(ValueWriter& w, const T& obj) {
    static constexpr auto kFields = T::Fields();
    w.BeginObject();
    std::apply([&](const auto&... def) { (WriteEntry(w, obj, def), ...); }, kFields);
    w.EndObject();
}

template <class Base, class... Alts>
bool WriteDerived(ValueWriter& w, const Base& base, std::tuple<Alts...>*) {
    return ((dynamic_cast<const Alts*>(&base) ? (Write(w, *dynamic_cast<const Alts*>(&base)), true) : false) ||
            ...);
}

}  // namespace detail

template <class T>
void Write(ValueWriter& w, const T& value) {
    using namespace detail;
    if constexpr (HasWriteHook<T>) {
        T::ToJsonValue(w, value);
    } else if constexpr (std::is_same_v<T, bool>) {
        w.Bool(value);
    } else if constexpr (std::is_integral_v<T>) {
        w.Int(static_cast<std::int64_t>(value));
    } else if constexpr (std::is_same_v<T, float>) {
        w.Float(value);
    } else if constexpr (std::is_floating_point_v<T>) {
        w.Double(static_cast<double>(value));
    } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
        w.String(std::string_view(value));
    } else if constexpr (std::is_same_v<T, Guid>) {
        w.String(value.ToString());
    } else if constexpr (std::is_same_v<T, JsonValue>) {
        w.Any(value);
    } else if constexpr (IsOptional<T>::value) {
        if (value) Write(w, *value);
        else w.Null();
    } else if constexpr (IsVector<T>::value) {
        w.BeginArray();
        for (const auto& item : value) Write(w, item);
        w.EndArray();
    } else if constexpr (StringMap<T>) {
        w.BeginObject();
        for (const auto& [k, v] : value) {
            w.Key(k);
            Write(w, v);
        }
        w.EndObject();
    } else if constexpr (IsVariant<T>::value) {
        std::visit([&](const auto& alt) { Write(w, alt); }, value);
    } else if constexpr (IsSharedPtr<T>::value) {
        using Base = typename T::element_type;
        if (!value) {
            w.Null();
        } else if constexpr (HasPolymorphic<std::remove_const_t<Base>>) {
            using Alts = typename Polymorphic<std::remove_const_t<Base>>::Alternatives;
            if (!WriteDerived(w, *value, static_cast<Alts*>(nullptr))) {
                if constexpr (Record<std::remove_const_t<Base>>) WriteRecord(w, *value);
                else w.Null();
            }
        } else {
            Write(w, *value);
        }
    } else if constexpr (Record<T>) {
        WriteRecord(w, value);
    } else {
        static_assert(sizeof(T) == 0, "records::Write: type is not writable");
    }
}

namespace detail {
using WriteFn = void (*)(ValueWriter&, const void*);
// indent < 0: compact; otherwise one member or element a line, indented by `indent`
// spaces a level.
std::string WriteText(WriteFn fn, const void* source, int indent);
}  // namespace detail

// Compact JSON text of `value` (indented when `indent` >= 0, for people to read).
// Strings that are not valid UTF-8 have their bad bytes replaced by U+FFFD.
template <class T>
std::string ToJson(const T& value, int indent = -1) {
    return detail::WriteText([](ValueWriter& w, const void* v) { Write(w, *static_cast<const T*>(v)); },
                             &value, indent);
}

}  // namespace records
