#pragma once
// How a record lists its fields, once, for both the reader and the writer:
//
//   struct EifMode {
//       bool enable = false;
//       std::string url;
//       static constexpr auto Fields() {
//           return std::make_tuple(records::Field("enable", &EifMode::enable),
//                                  records::Field("url", &EifMode::url));
//       }
//   };
//
// The JSON key of a field is its name. Fields are written in the order listed.
// A derived record lists its base's fields with std::tuple_cat(Base::Fields(), ...).
//
// A Property is a read-only value (a const member function) that is written after
// the fields it is listed with. On reading, a key that names a property is matched to
// it like any field and then ignored, so the property never overwrites a field.
#include <string_view>
#include <tuple>
#include <type_traits>

namespace records {

template <class C, class M>
struct FieldDef {
    using Member = M;
    std::string_view name;
    M C::*member;
    // When set, an empty optional is left out of the written object instead of
    // being written as null.
    bool omitWhenEmpty = false;
    // When set, an empty string is written as null: for a text that is empty only when
    // it was never set (reading null gives the empty string back).
    bool nullWhenEmpty = false;

    constexpr FieldDef OmitWhenEmpty() const { return FieldDef{name, member, true, nullWhenEmpty}; }
    constexpr FieldDef NullWhenEmpty() const { return FieldDef{name, member, omitWhenEmpty, true}; }
};

template <class C, class M>
constexpr FieldDef<C, M> Field(std::string_view name, M C::*member) {
    return FieldDef<C, M>{name, member, false, false};
}

template <class C, class R>
struct PropertyDef {
    std::string_view name;
    R (C::*getter)() const;
    // As for a field.
    bool nullWhenEmpty = false;
    bool omitWhenEmpty = false;

    constexpr PropertyDef NullWhenEmpty() const { return PropertyDef{name, getter, true, omitWhenEmpty}; }
    constexpr PropertyDef OmitWhenEmpty() const { return PropertyDef{name, getter, nullWhenEmpty, true}; }
};

template <class C, class R>
constexpr PropertyDef<C, R> Property(std::string_view name, R (C::*getter)() const) {
    return PropertyDef<C, R>{name, getter, false, false};
}

// A record: a type with a static constexpr Fields() returning a tuple of the above.
template <class T>
concept Record = requires { T::Fields(); };

template <class T>
struct IsFieldDef : std::false_type {};
template <class C, class M>
struct IsFieldDef<FieldDef<C, M>> : std::true_type {};

template <class T>
struct IsPropertyDef : std::false_type {};
template <class C, class R>
struct IsPropertyDef<PropertyDef<C, R>> : std::true_type {};

}  // namespace records
