#pragma once
// Reading JSON into records. The JSON parser lives in json_reader.cpp. The templates
// here describe each record once as a table (RecordInfo: its fields' names, kinds and
// offsets, built from Fields()) and each field's type (TypeInfo). The text is parsed
// whole first, so only well-formed JSON is ever read; the parsed tree is then read by
// these tables alone, calling back into template code (through ValueReader) only for
// hooks, maps and numbers of other widths than int32_t, int64_t, float and double.
//
// Reading rules, for every record:
// - a key is matched to a field by its exact name, otherwise by the same name
//   ignoring (ASCII) case; the first field in declaration order wins;
// - keys that match no field are skipped; a missing key leaves the field as it was
//   (its default for a fresh record); when a key appears twice the later value wins;
// - JSON null: an empty std::optional; an empty string, list or map; a default nested
//   record. Null for a bool, a number or a GUID is a wrong type.
// - numbers must fit their field: integers are whole JSON numbers in range, floats
//   take any JSON number in range;
// - text that is not JSON (malformed or truncated anywhere, a value under a key no
//   field reads included; not UTF-8; trailing content after the value), integers
//   beyond 64 bits and nesting deeper than 1024 levels fail the whole read, with the
//   line and column where the text breaks;
// - a wrong type or nesting deeper than kMaxDepth in a value that is read stops the
//   read with an Error naming the key path;
// - -0 reads as the number zero (as 0 does).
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
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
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
#include "records/short_string.h"

namespace records {

// Deepest nesting of arrays and objects that a read accepts.
inline constexpr int kMaxDepth = 64;

class ValueReader;

// The table of one record type; see RecordInfoOf<T>().
enum class FieldKind : std::uint8_t { Bool, Int32, Int64, Float, Double, String, ShortText, Guid, Any, Record, Custom, Skip };

struct RecordInfo;
struct TypeInfo;

struct FieldInfo {
    std::string_view name;
    FieldKind kind = FieldKind::Skip;
    std::ptrdiff_t offset = 0;                          // of the member from the record's address
    const RecordInfo* record = nullptr;                 // FieldKind::Record
    void (*custom)(ValueReader&, void* member) = nullptr;  // FieldKind::Custom
    const TypeInfo* type = nullptr;                     // the member's type (not for Skip)
    // The name's first 16 bytes as two words, zero past its end: keys are compared
    // with it a word at a time.
    std::uint64_t head[2] = {0, 0};
};

// How a reader that holds the whole parsed text (the tree walk in json_reader.cpp)
// reads a value of one type without calling back into template code: scalars and
// records from their tables, optionals, vectors and tagged values through the few
// operations below. It follows Read<T> exactly; the types it does not take apart
// (hooks, maps, other numbers) are read by Read<T> itself through `read`.
enum class TypeKind : std::uint8_t {
    Bool, Int32, Int64, Float, Double, String, ShortText, Guid, Any,  // as FieldKind
    Record,    // a table record; null assigns a default record
    Optional,  // std::optional, or a std::shared_ptr to a type that is not polymorphic:
               // null empties it, anything else is read into add()
    Vector,    // emptied first; null leaves it empty; each element is read into add()
    Tagged,    // a std::variant, or a std::shared_ptr over Polymorphic (null empties it)
    Other,
};

// One alternative of a tagged value.
struct TagAlternative {
    std::string_view tag;
    const RecordInfo& (*record)();
    void* (*make)(void* value);  // stores a fresh alternative in the value; returns it
};

struct TypeInfo {
    TypeKind kind = TypeKind::Other;
    const RecordInfo& (*record)() = nullptr;            // Record
    const TypeInfo* element = nullptr;                  // Optional, Vector
    void* (*add)(void* value) = nullptr;                // Optional, Vector: a fresh element, stored; returns it
    void (*clear)(void* value) = nullptr;               // Optional, Vector; Tagged when null empties it
    void (*reserve)(void* value, std::size_t count) = nullptr;  // Vector
    std::string_view tagKey, unknownTag;                // Tagged
    const TagAlternative* alternatives = nullptr;       // Tagged
    std::size_t alternativeCount = 0;
    void (*read)(ValueReader&, void* value) = nullptr;  // Other: Read<T>
};

struct RecordInfo {
    const FieldInfo* fields = nullptr;
    std::size_t count = 0;
    void (*afterRead)(void* record) = nullptr;  // the record's AfterRead, if any
    void (*reset)(void* record) = nullptr;      // assigns a default record (JSON null)
};

class MemberVisitor {
public:
    virtual void OnMember(std::string_view key, ValueReader& value) = 0;

protected:
    ~MemberVisitor() = default;
};

class ElementVisitor {
public:
    // How many elements follow, when the reader knows it before the first.
    virtual void Reserve(std::size_t count) { (void)count; }
    virtual void OnElement(ValueReader& value) = 0;

protected:
    ~ElementVisitor() = default;
};

// What a tagged object is read as: a record table and the record to fill.
struct RecordTarget {
    const RecordInfo* info = nullptr;
    void* record = nullptr;
};

// Chooses what to read an object as once its tag is known.
class TaggedVisitor {
public:
    // tag: the string under the tag key, or nothing when the key is absent, null or
    // not a string; keyPresent: the key is there with a value other than null.
    // Returns an empty target (after calling reader.Fail) to stop.
    virtual RecordTarget Select(ValueReader& reader, std::optional<std::string_view> tag, bool keyPresent) = 0;

protected:
    ~TaggedVisitor() = default;
};

// One JSON value. Each value is read at most once. After a failure every operation is
// a no-op and Failed() is true.
class ValueReader {
public:
    // True (and the value consumed) when the value is null.
    bool ConsumeNull() { return isNull_ && !*failed_; }
    bool Failed() const { return *failed_; }

    virtual void ReadBool(bool& out) = 0;
    virtual void ReadInt64(std::int64_t& out) = 0;
    virtual void ReadDouble(double& out) = 0;
    virtual void ReadString(std::string& out) = 0;
    // The string's text (null gives empty), valid until the whole read ends.
    virtual void ReadStringView(std::string_view& out) = 0;
    virtual void ReadGuid(Guid& out) = 0;
    virtual void ReadAny(JsonValue& out) = 0;
    // An object read by the record table (null is the caller's to handle); calls
    // info.afterRead when done.
    virtual void ReadRecord(const RecordInfo& info, void* record) = 0;
    virtual void ReadObject(MemberVisitor& visitor) = 0;
    virtual void ReadArray(ElementVisitor& visitor) = 0;
    // Finds tagKey (exact, then ignoring case), lets the visitor choose the record,
    // then reads the whole object into it (the tag member included).
    virtual void ReadTagged(std::string_view tagKey, TaggedVisitor& visitor) = 0;
    // Stops the read with this message at the current value's path.
    virtual void Fail(std::string_view message) = 0;

protected:
    // isNull: the value is JSON null, known up front so that asking costs no call;
    // failed: the read's failure flag.
    ValueReader(bool isNull, const bool* failed) : isNull_(isNull), failed_(failed) {}
    ~ValueReader() = default;

    bool isNull_;
    const bool* failed_;
};

template <class T>
struct Polymorphic;  // specialise: using Alternatives = std::tuple<Derived...>;

template <class T>
void Read(ValueReader& r, T& out);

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
concept HasPolymorphic = requires { typename Polymorphic<T>::Alternatives; };

// A record read straight from its table (no hook of its own).
template <class T>
concept TableRecord = Record<T> && !HasReadHook<T>;

template <class T>
constexpr FieldKind KindOf() {
    if constexpr (HasReadHook<T>) return FieldKind::Custom;
    else if constexpr (std::is_same_v<T, bool>) return FieldKind::Bool;
    else if constexpr (std::is_same_v<T, std::int32_t>) return FieldKind::Int32;
    else if constexpr (std::is_same_v<T, std::int64_t>) return FieldKind::Int64;
    else if constexpr (std::is_same_v<T, float>) return FieldKind::Float;
    else if constexpr (std::is_same_v<T, double>) return FieldKind::Double;
    else if constexpr (std::is_same_v<T, std::string>) return FieldKind::String;
    else if constexpr (std::is_same_v<T, ShortString>) return FieldKind::ShortText;
    else if constexpr (std::is_same_v<T, Guid>) return FieldKind::Guid;
    else if constexpr (std::is_same_v<T, JsonValue>) return FieldKind::Any;
    else if constexpr (TableRecord<T>) return FieldKind::Record;
    else return FieldKind::Custom;
}

template <class T>
const RecordInfo& InfoOf();

template <class M>
void ReadCustom(ValueReader& r, void* member) {
    Read(r, *static_cast<M*>(member));
}

template <class T>
const TypeInfo& TypeInfoOf();

template <class V, class... Alts>
struct TagAlternatives {
    static constexpr std::size_t kCount = sizeof...(Alts);
    // V is a std::variant or a std::shared_ptr to the alternatives' base.
    template <class A>
    static void* Make(void* value) {
        if constexpr (IsVariant<V>::value) {
            return &static_cast<V*>(value)->template emplace<A>();
        } else {
            auto p = std::make_shared<A>();
            A* ref = p.get();
            *static_cast<V*>(value) = std::move(p);
            return ref;
        }
    }
    static inline const TagAlternative kList[kCount] = {{Alts::kTag, &InfoOf<Alts>, &Make<Alts>}...};
};

template <class V, class Tuple>
struct TagListOf;
template <class V, class... Alts>
struct TagListOf<V, std::tuple<Alts...>> {
    using type = TagAlternatives<V, Alts...>;
    using First = std::tuple_element_t<0, std::tuple<Alts...>>;
};

template <class V, class Alts>
TypeInfo MakeTagged() {
    using List = TagListOf<V, Alts>;
    TypeInfo t;
    t.kind = TypeKind::Tagged;
    t.tagKey = List::First::kTagKey;
    t.unknownTag = List::First::kUnknownTag;
    t.alternatives = List::type::kList;
    t.alternativeCount = List::type::kCount;
    return t;
}

// The TypeInfo of T, in the order Read<T> tests its cases.
template <class T>
TypeInfo MakeTypeInfo() {
    TypeInfo t;
    if constexpr (HasReadHook<T>) {
        t.kind = TypeKind::Other;
    } else if constexpr (std::is_same_v<T, bool>) {
        t.kind = TypeKind::Bool;
    } else if constexpr (std::is_same_v<T, std::int32_t>) {
        t.kind = TypeKind::Int32;
    } else if constexpr (std::is_same_v<T, std::int64_t>) {
        t.kind = TypeKind::Int64;
    } else if constexpr (std::is_integral_v<T>) {
        t.kind = TypeKind::Other;
    } else if constexpr (std::is_same_v<T, float>) {
        t.kind = TypeKind::Float;
    } else if constexpr (std::is_same_v<T, double>) {
        t.kind = TypeKind::Double;
    } else if constexpr (std::is_floating_point_v<T>) {
        t.kind = TypeKind::Other;
    } else if constexpr (std::is_same_v<T, std::string>) {
        t.kind = TypeKind::String;
    } else if constexpr (std::is_same_v<T, ShortString>) {
        t.kind = TypeKind::ShortText;
    } else if constexpr (std::is_same_v<T, Guid>) {
        t.kind = TypeKind::Guid;
    } else if constexpr (std::is_same_v<T, JsonValue>) {
        t.kind = TypeKind::Any;
    } else if constexpr (IsOptional<T>::value) {
        t.kind = TypeKind::Optional;
        t.element = &TypeInfoOf<typename T::value_type>();
        t.add = [](void* v) -> void* { return &static_cast<T*>(v)->emplace(); };
        t.clear = [](void* v) { static_cast<T*>(v)->reset(); };
    } else if constexpr (IsVector<T>::value) {
        t.kind = TypeKind::Vector;
        t.element = &TypeInfoOf<typename T::value_type>();
        t.add = [](void* v) -> void* { return &static_cast<T*>(v)->emplace_back(); };
        t.clear = [](void* v) { static_cast<T*>(v)->clear(); };
        t.reserve = [](void* v, std::size_t n) { static_cast<T*>(v)->reserve(n); };
    } else if constexpr (StringMap<T>) {
        t.kind = TypeKind::Other;
    } else if constexpr (IsVariant<T>::value) {
        t = MakeTagged<T, typename VariantAlternatives<T>::type>();
    } else if constexpr (IsSharedPtr<T>::value) {
        using Base = typename T::element_type;
        if constexpr (HasPolymorphic<Base>) {
            t = MakeTagged<T, typename Polymorphic<Base>::Alternatives>();
            t.clear = [](void* v) { static_cast<T*>(v)->reset(); };
        } else {
            t.kind = TypeKind::Optional;
            t.element = &TypeInfoOf<Base>();
            t.add = [](void* v) -> void* {
                auto p = std::make_shared<Base>();
                Base* ref = p.get();
                *static_cast<T*>(v) = std::move(p);
                return ref;
            };
            t.clear = [](void* v) { static_cast<T*>(v)->reset(); };
        }
    } else if constexpr (Record<T>) {
        t.kind = TypeKind::Record;
        t.record = &InfoOf<T>;
    } else {
        static_assert(sizeof(T) == 0, "records::Read: type is not readable");
    }
    if (t.kind == TypeKind::Other) t.read = &ReadCustom<T>;
    return t;
}

// Built once, on first use; refers to records through functions, so that a record
// may hold (in a vector, say) values of its own type.
template <class T>
const TypeInfo& TypeInfoOf() {
    static const TypeInfo info = MakeTypeInfo<T>();
    return info;
}

inline void PackName(std::string_view name, std::uint64_t (&head)[2]) {
    char bytes[16] = {};
    std::memcpy(bytes, name.data(), name.size() < 16 ? name.size() : 16);
    std::memcpy(head, bytes, 16);
}

template <class T, class Def>
FieldInfo MakeFieldInfo(T& probe, const Def& def) {
    FieldInfo info;
    info.name = def.name;
    PackName(def.name, info.head);
    if constexpr (IsFieldDef<Def>::value) {
        auto& member = probe.*(def.member);
        using M = std::remove_cvref_t<decltype(member)>;
        info.kind = KindOf<M>();
        info.offset = reinterpret_cast<const char*>(&member) - reinterpret_cast<const char*>(&probe);
        if constexpr (KindOf<M>() == FieldKind::Record) info.record = &InfoOf<M>();
        if constexpr (KindOf<M>() == FieldKind::Custom) info.custom = &ReadCustom<M>;
    }
    // A property: matched by name, then skipped.
    return info;
}

// The TypeInfo of a field's member; none for a property.
template <class Def>
const TypeInfo* TypeOfDef() {
    if constexpr (IsFieldDef<Def>::value) {
        return &TypeInfoOf<std::remove_cv_t<typename Def::Member>>();
    } else {
        return nullptr;
    }
}

template <class T>
struct RecordTable {
    static constexpr auto kFields = T::Fields();
    static constexpr std::size_t kCount = std::tuple_size_v<decltype(kFields)>;

    std::array<FieldInfo, kCount> fields{};
    RecordInfo info;

    RecordTable() {
        {
            T probe{};
            std::size_t i = 0;
            std::apply([&](const auto&... def) { ((fields[i++] = MakeFieldInfo(probe, def)), ...); }, kFields);
        }
        std::size_t i = 0;
        std::apply([&](const auto&... def) { ((fields[i++].type = TypeOfDef<std::remove_cvref_t<decltype(def)>>()), ...); },
                   kFields);
        info.fields = fields.data();
        info.count = kCount;
        if constexpr (HasAfterRead<T>) info.afterRead = [](void* p) { static_cast<T*>(p)->AfterRead(); };
        info.reset = [](void* p) { *static_cast<T*>(p) = T{}; };
    }
};

template <class T>
const RecordInfo& InfoOf() {
    static const RecordTable<T> table;
    return table.info;
}

inline char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

inline bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
    return true;
}

template <class V>
class VectorVisitor final : public ElementVisitor {
public:
    explicit VectorVisitor(V& out) : out_(out) {}
    void Reserve(std::size_t count) override { out_.reserve(out_.size() + count); }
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

// Tagged alternatives: Store::Make<A>() makes the chosen alternative and returns it.
template <class Alts, class Store>
class TagVisitor;

template <class... Alts, class Store>
class TagVisitor<std::tuple<Alts...>, Store> final : public TaggedVisitor {
    using First = std::tuple_element_t<0, std::tuple<Alts...>>;

public:
    explicit TagVisitor(Store store) : store_(std::move(store)) {}

    RecordTarget Select(ValueReader& reader, std::optional<std::string_view> tag, bool) override {
        RecordTarget target;
        if (tag) {
            const bool found = ((Alts::kTag == *tag ? (target = RecordTarget{&InfoOf<Alts>(), &store_.template Make<Alts>()}, true)
                                                    : false) ||
                                ...);
            (void)found;
        }
        if (!target.info) reader.Fail(First::kUnknownTag);
        return target;
    }

    static constexpr std::string_view TagKey() { return First::kTagKey; }

private:
    Store store_;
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
}

}  // namespace detail

// The table of record T (built once, on first use).
template <Record T>
const RecordInfo& RecordInfoOf() {
    return detail::InfoOf<T>();
}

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
    } else if constexpr (std::is_same_v<T, ShortString>) {
        std::string_view text;
        r.ReadStringView(text);
        if (!r.Failed()) out.Assign(text);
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
        r.ReadRecord(InfoOf<T>(), &out);
    } else {
        static_assert(sizeof(T) == 0, "records::Read: type is not readable");
    }
}

// Whether `text` is well-formed UTF-8 (fast: vectorised).
bool IsUtf8(std::string_view text);

// The text to read. From a std::string (or a byte vector) it also knows how many bytes the string has
// allocated past its end: when there is room for the parser's padding the text is
// read in place instead of being copied first.
class JsonText {
public:
    JsonText(std::string_view text) : text_(text), capacity_(text.size()) {}
    JsonText(const char* text) : JsonText(std::string_view(text)) {}
    JsonText(const std::string& text) : text_(text), capacity_(text.capacity()) {}
    // Bytes as downloaded (a body buffer with spare capacity is read in place).
    JsonText(const std::vector<std::uint8_t>& bytes)
        : text_(reinterpret_cast<const char*>(bytes.data()), bytes.size()), capacity_(bytes.capacity()) {}

    std::string_view Text() const { return text_; }
    // Readable bytes from Text().data() on.
    std::size_t Capacity() const { return capacity_; }

private:
    std::string_view text_;
    std::size_t capacity_;
};

namespace detail {
using ReadFn = void (*)(ValueReader&, void*);
// Parses `json` and hands its root value to fn; the error, if any.
std::optional<Error> ReadText(JsonText json, ReadFn fn, void* target);
}  // namespace detail

// Reads `json` over `target`: keys present replace fields; absent keys keep what
// target held. On failure target may be partly filled.
template <class T>
std::optional<Error> ReadJson(JsonText json, T& target) {
    return detail::ReadText(
        json, [](ValueReader& r, void* t) { Read(r, *static_cast<T*>(t)); }, &target);
}

// Parses `json` and hands its root value to f(ValueReader&), for readers that decide
// what to read as they go; the error, if any.
template <class F>
std::optional<Error> ReadJsonWith(JsonText json, F& f) {
    return detail::ReadText(
        json, [](ValueReader& r, void* t) { (*static_cast<F*>(t))(r); }, &f);
}

// A fresh T read from `json`.
template <class T>
Result<T> FromJson(JsonText json) {
    T value{};
    if (auto error = ReadJson(json, value)) return Result<T>::Fail(std::move(*error));
    return Result<T>::Ok(std::move(value));
}

}  // namespace records
