#pragma once
// Reading JSON into records. The JSON parser lives in json_reader.cpp; the templates
// here only see the ValueReader interface, one JSON value at a time.
//
// Reading rules, for every record:
// - a key is matched to a field by its exact name, otherwise by the same name
//   ignoring (ASCII) case; the first field in declaration order wins;
// - keys that match no field are skipped; a missing key leaves the field as it was
//   (its default for a fresh record); when a key appears twice the later value wins;
// - JSON null: an empty std::optional; an empty string, list or map; a default nested
//   record. Null for a bool, a number or a GUID is a wrong type.
// - numbers must fit their field: integers are whole JSON numbers in range, floats
//   take any JSON number;
// - a wrong type, malformed or truncated JSON, text that is not UTF-8, trailing
//   content after the value or nesting deeper than kMaxDepth stops the read with an
//   Error naming the key path.
//
// Hooks a record may provide:
//   static void FromJsonValue(records::ValueReader&, T&);   reads T itself (no Fields())
//   void AfterRead();                                        called after its object was read
//
// Tagged records (polymorphic values chosen by a key such as "type") declare
//   static constexpr std::string_view kTagKey, kTag, kUnknownTag;
// std::variant<A, B, ...> of such records reads the alternative whose kTag equals the
// tag key's value; a std::shared_ptr<Base> does the same over the alternatives that
// records::Polymorphic<Base> lists. Any other tag (or none) fails with kUnknownTag.
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "records/fields.h"
#include "records/guid.h"
#include "records/json_value.h"
#include "records/result.h"

namespace records {

// Deepest nesting of arrays and objects that a read accepts.
inline constexpr int kMaxDepth = 64;

class ValueReader;

class MemberVisitor {
public:
    virtual void OnMember(std::string_view key, ValueReader& value) = 0;

protected:
    ~MemberVisitor() = default;
};

class ElementVisitor {
public:
    virtual void OnElement(ValueReader& value) = 0;

protected:
    ~ElementVisitor() = default;
};

// Chooses what to read an object as once its tag is known, then takes its members.
class TaggedVisitor : public MemberVisitor {
public:
    // tag: the string under the tag key, or nothing when the key is absent or not a
    // string. Returns false (after calling reader.Fail) to stop.
    virtual bool Select(ValueReader& reader, std::optional<std::string_view> tag) = 0;

protected:
    ~TaggedVisitor() = default;
};

// One JSON value. Each value is read at most once. After a failure every operation is
// a no-op and Failed() is true.
class ValueReader {
public:
    // True (and the value consumed) when the value is null.
    virtual bool ConsumeNull() = 0;
    virtual void ReadBool(bool& out) = 0;
    virtual void ReadInt64(std::int64_t& out) = 0;
    virtual void ReadDouble(double& out) = 0;
    virtual void ReadString(std::string& out) = 0;
    virtual void ReadGuid(Guid& out) = 0;
    virtual void ReadAny(JsonValue& out) = 0;
    virtual void ReadObject(MemberVisitor& visitor) = 0;
    virtual void ReadArray(ElementVisitor& visitor) = 0;
    // Reads an object twice: first finds tagKey (exact, then ignoring case), then
    // hands every member to the visitor that Select prepared.
    virtual void ReadTagged(std::string_view tagKey, TaggedVisitor& visitor) = 0;
    // Stops the read with this message at the current value's path.
    virtual void Fail(std::string_view message) = 0;
    virtual bool Failed() const = 0;

protected:
    ~ValueReader() = default;
};

template <class T>
struct Polymorphic;  // specialise: using Alternatives = std::tuple<Derived...>;

namespace detail {

template <class T> struct IsOptional : std::false_type {};
template <class T> struct IsOptional<std::optional<T>> : std::true_type {};
template <class T> struct IsVector : std::false_type {};
template <class T, class A> struct IsVector<std::vector<T, A>> : std::true_type {};
template <class T> struct IsVariant : std::false_type {};
template <class... T> struct IsVariant<std::variant<T...>> : std::true_type {};
template <class T> struct VariantAlternatives {};
template <class... T> struct VariantAlternatives<std::variant<T...>> { using type = std::tuple<T...>; };
template <class T> struct IsSharedPtr : std::false_type {};
template <class T> struct IsSharedPtr<std::shared_ptr<T>> : std::true_type {};

template <class T>
concept StringMap = requires {
    typename T::key_type;
    typename T::mapped_type;
} && std::is_same_v<typename T::key_type, std::string>;

template <class T>
concept HasReadHook = requires(ValueReader& r, T& t) { T::FromJsonValue(r, t); };
template <class T>
concept HasAfterRead = requires(T& t) { t.AfterRead(); };
template <class T>
concept Tagged = requires {
    { T::kTagKey } -> std::convertible_to<std::string_view>;
    { T::kTag } -> std::convertible_to<std::string_view>;
    { T::kUnknownTag } -> std::convertible_to<std::string_view>;
};
template <class T>
concept HasPolymorphic = requires { typename Polymorphic<T>::Alternatives; };

inline char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

inline bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
    return true;
}

}  // namespace detail

template <class T>
void Read(ValueReader& r, T& out);

namespace detail {

template <class Obj, class Def>
bool ReadIfNamed(Obj& obj, const Def& def, std::string_view key, ValueReader& r, bool ignoreCase) {
    if (ignoreCase ? !EqualsIgnoreCase(def.name, key) : def.name != key) return false;
    if constexpr (IsFieldDef<Def>::value) Read(r, obj.*(def.member));
    // A property matched: the value is skipped.
    return true;
}

// Reads one member of a record: the field its key names, or nothing.
template <Record T>
void ReadMember(T& obj, std::string_view key, ValueReader& r) {
    static constexpr auto kFields = T::Fields();
    const bool exact = std::apply(
        [&](const auto&... def) { return (ReadIfNamed(obj, def, key, r, false) || ...); }, kFields);
    if (!exact)
        std::apply([&](const auto&... def) { return (ReadIfNamed(obj, def, key, r, true) || ...); },
                   kFields);
}

template <class T>
void Finish(T& obj) {
    if constexpr (HasAfterRead<T>) obj.AfterRead();
}

template <Record T>
class RecordVisitor final : public MemberVisitor {
public:
    explicit RecordVisitor(T& obj) : obj_(obj) {}
    void OnMember(std::string_view key, ValueReader& value) override { ReadMember(obj_, key, value); }

private:
    T& obj_;
};

template <class V>
class VectorVisitor final : public ElementVisitor {
public:
    explicit VectorVisitor(V& out) : out_(out) {}
    void OnElement(ValueReader& value) override { Read(value, out_.emplace_back()); }

private:
    V& out_;
};

template <class M>
class MapVisitor final : public MemberVisitor {
public:
    explicit MapVisitor(M& out) : out_(out) {}
    void OnMember(std::string_view key, ValueReader& value) override {
        typename M::mapped_type item{};
        Read(value, item);
        out_.insert_or_assign(std::string(key), std::move(item));
    }

private:
    M& out_;
};

// Tagged alternatives: Store(index) makes the chosen alternative and returns it.
template <class Alts, class Store>
class TagVisitor;

template <class... Alts, class Store>
class TagVisitor<std::tuple<Alts...>, Store> final : public TaggedVisitor {
    using First = std::tuple_element_t<0, std::tuple<Alts...>>;

public:
    explicit TagVisitor(Store store) : store_(std::move(store)) {}

    bool Select(ValueReader& reader, std::optional<std::string_view> tag) override {
        if (tag) {
            size_t i = 0;
            ((Alts::kTag == *tag ? (index_ = i, true) : (++i, false)) || ...);
        }
        if (index_ == kNone) {
            reader.Fail(First::kUnknownTag);
            return false;
        }
        Dispatch([&](auto* tagType) {
            using A = std::remove_pointer_t<decltype(tagType)>;
            target_ = &store_.template Make<A>();
        });
        return true;
    }

    void OnMember(std::string_view key, ValueReader& value) override {
        Dispatch([&](auto* tagType) {
            using A = std::remove_pointer_t<decltype(tagType)>;
            ReadMember(*static_cast<A*>(target_), key, value);
        });
    }

    void Finish() {
        Dispatch([&](auto* tagType) {
            using A = std::remove_pointer_t<decltype(tagType)>;
            detail::Finish(*static_cast<A*>(target_));
        });
    }

    static constexpr std::string_view TagKey() { return First::kTagKey; }

private:
    static constexpr size_t kNone = static_cast<size_t>(-1);

    template <class F>
    void Dispatch(F&& f) {
        size_t i = 0;
        ((i++ == index_ ? (f(static_cast<Alts*>(nullptr)), true) : false) || ...);
    }

    Store store_;
    size_t index_ = kNone;
    void* target_ = nullptr;
};

template <class V>
struct VariantStore {
    V* out;
    template <class A>
    A& Make() { return out->template emplace<A>(); }
};

template <class Base>
struct PointerStore {
    std::shared_ptr<Base>* out;
    template <class A>
    A& Make() {
        auto p = std::make_shared<A>();
        A& ref = *p;
        *out = std::move(p);
        return ref;
    }
};

template <class Alts, class Store>
void ReadTaggedInto(ValueReader& r, Store store) {
    TagVisitor<Alts, Store> visitor(std::move(store));
    r.ReadTagged(visitor.TagKey(), visitor);
    if (!r.Failed()) visitor.Finish();
}

}  // namespace detail

// Reads one JSON value into `out` by the rules above.
template <class T>
void Read(ValueReader& r, T& out) {
    using namespace detail;
    if constexpr (HasReadHook<T>) {
        T::FromJsonValue(r, out);
    } else if constexpr (std::is_same_v<T, bool>) {
        r.ReadBool(out);
    } else if constexpr (std::is_integral_v<T>) {
        std::int64_t v = 0;
        r.ReadInt64(v);
        if (r.Failed()) return;
        if (!std::in_range<T>(v)) {
            r.Fail(sizeof(T) == 4 ? "number out of range for a 32-bit integer" : "number out of range");
            return;
        }
        out = static_cast<T>(v);
    } else if constexpr (std::is_floating_point_v<T>) {
        double v = 0;
        r.ReadDouble(v);
        if (r.Failed()) return;
        if (std::isfinite(v) && std::fabs(v) > static_cast<double>(std::numeric_limits<T>::max())) {
            r.Fail("number out of range for a 32-bit float");
            return;
        }
        out = static_cast<T>(v);
    } else if constexpr (std::is_same_v<T, std::string>) {
        r.ReadString(out);
    } else if constexpr (std::is_same_v<T, Guid>) {
        r.ReadGuid(out);
    } else if constexpr (std::is_same_v<T, JsonValue>) {
        r.ReadAny(out);
    } else if constexpr (IsOptional<T>::value) {
        if (r.ConsumeNull()) {
            out.reset();
            return;
        }
        Read(r, out.emplace());
    } else if constexpr (IsVector<T>::value) {
        out.clear();
        if (r.ConsumeNull()) return;
        VectorVisitor<T> visitor(out);
        r.ReadArray(visitor);
    } else if constexpr (StringMap<T>) {
        out.clear();
        if (r.ConsumeNull()) return;
        MapVisitor<T> visitor(out);
        r.ReadObject(visitor);
    } else if constexpr (IsVariant<T>::value) {
        ReadTaggedInto<typename VariantAlternatives<T>::type>(r, VariantStore<T>{&out});
    } else if constexpr (IsSharedPtr<T>::value) {
        using Base = typename T::element_type;
        if (r.ConsumeNull()) {
            out.reset();
            return;
        }
        if constexpr (HasPolymorphic<Base>) {
            ReadTaggedInto<typename Polymorphic<Base>::Alternatives>(r, PointerStore<Base>{&out});
        } else {
            auto p = std::make_shared<Base>();
            Read(r, *p);
            out = std::move(p);
        }
    } else if constexpr (Record<T>) {
        if (r.ConsumeNull()) {
            out = T{};
            return;
        }
        RecordVisitor<T> visitor(out);
        r.ReadObject(visitor);
        if (!r.Failed()) Finish(out);
    } else {
        static_assert(sizeof(T) == 0, "records::Read: type is not readable");
    }
}

namespace detail {
using ReadFn = void (*)(ValueReader&, void*);
// Parses `json` and hands its root value to fn; the error, if any.
std::optional<Error> ReadText(std::string_view json, ReadFn fn, void* target);
}  // namespace detail

// Reads `json` over `target`: keys present replace fields; absent keys keep what
// target held. On failure target may be partly filled.
template <class T>
std::optional<Error> ReadJson(std::string_view json, T& target) {
    return detail::ReadText(
        json, [](ValueReader& r, void* t) { Read(r, *static_cast<T*>(t)); }, &target);
}

// A fresh T read from `json`.
template <class T>
Result<T> FromJson(std::string_view json) {
    T value{};
    if (auto error = ReadJson(json, value)) return Result<T>::Fail(std::move(*error));
    return Result<T>::Ok(std::move(value));
}

}  // namespace records
