#pragma once
// The state a copy of a component carries, declared once, and the CloneTo that follows.
//
// Each class of a cloneable component's chain keeps the fields its copies carry in one
// plain struct it derives from publicly (values, shared pictures and meshes, events with
// their listeners; equality defaulted, so that a test can compare the whole struct), and
// the component names these structs, its base classes' first:
//
//     struct SliderFields {
//         float minValue = 0;
//         ...
//         friend bool operator==(const SliderFields&, const SliderFields&) = default;
//     protected:
//         float value_ = 0;   // kept behind the component's setters
//     };
//     class Slider : public Selectable, public SliderFields, public Cloneable {
//     public:
//         using CopiedFields = Selectable::CopiedFields::With<SliderFields>;
//         Component* CloneTo(GameObject& target) const override { return Cloning::Copy(*this, target); }
//     };
//
// A field added to one of these structs is copied with no further word; a field kept
// anywhere else is not copied at all, so state a copy must carry belongs in a struct.
//
// Links to controls of the component's own subtree, which a copy points at its own
// counterparts (see SubtreeLinks), are kept apart, each class's in a struct of nothing but
// pointers to components, named by `CopiedLinks` in the same way. Every pointer of these
// structs is remembered for the copy; the component keeps them in a member
// `SubtreeLinks links_` and befriends Cloning.
#include "engine/assets/instantiate.h"
#include "engine/object.h"
#include "engine/ui_links.h"

#include <cstddef>
#include <type_traits>

namespace engine {

template <class... Structs>
struct CopiedStructs {
    template <class... More>
    using With = CopiedStructs<Structs..., More...>;
};

namespace cloning_detail {

// Stands for any pointer in an aggregate initialiser, to count a links struct's members.
struct AnyPointer {
    template <class T>
    operator T*() const;
};

template <class L, class... A>
constexpr std::size_t CountPointers() {
    if constexpr (sizeof...(A) > 8) return sizeof...(A);
    else if constexpr (requires { L{A{}..., AnyPointer{}}; }) return CountPointers<L, A..., AnyPointer>();
    else return sizeof...(A);
}

// Calls f(fromMember, toMember) for every member of the links struct L.
template <class L, class F>
void EachLink(const L& from, L& to, F&& f) {
    static_assert(std::is_aggregate_v<L>, "a links struct holds public pointers only");
    constexpr std::size_t n = CountPointers<L>();
    static_assert(n >= 1 && n <= 6, "a links struct holds one to six pointers");
    if constexpr (n == 1) {
        auto& [a] = from;
        auto& [ta] = to;
        f(a, ta);
    } else if constexpr (n == 2) {
        auto& [a, b] = from;
        auto& [ta, tb] = to;
        f(a, ta), f(b, tb);
    } else if constexpr (n == 3) {
        auto& [a, b, c] = from;
        auto& [ta, tb, tc] = to;
        f(a, ta), f(b, tb), f(c, tc);
    } else if constexpr (n == 4) {
        auto& [a, b, c, d] = from;
        auto& [ta, tb, tc, td] = to;
        f(a, ta), f(b, tb), f(c, tc), f(d, td);
    } else if constexpr (n == 5) {
        auto& [a, b, c, d, e] = from;
        auto& [ta, tb, tc, td, te] = to;
        f(a, ta), f(b, tb), f(c, tc), f(d, td), f(e, te);
    } else {
        auto& [a, b, c, d, e, g] = from;
        auto& [ta, tb, tc, td, te, tg] = to;
        f(a, ta), f(b, tb), f(c, tc), f(d, td), f(e, te), f(g, tg);
    }
}

}  // namespace cloning_detail

class Cloning {
public:
    // Adds a `Self` to `target` carrying `original`'s fields and links (see above).
    template <class Self>
    static Self* Copy(const Self& original, GameObject& target) {
        Self* copy = target.AddComponent<Self>();
        CopyFields(original, *copy, typename Self::CopiedFields{});
        if constexpr (requires { typename Self::CopiedLinks; })
            CopyLinks(original, *copy, typename Self::CopiedLinks{});
        return copy;
    }

private:
    template <class Self, class... Structs>
    static void CopyFields(const Self& from, Self& to, CopiedStructs<Structs...>) {
        static_assert((std::is_base_of_v<Structs, Self> && ...), "copied fields are a base of the component");
        ((static_cast<Structs&>(to) = static_cast<const Structs&>(from)), ...);
    }

    template <class Self, class... Structs>
    static void CopyLinks(const Self& from, Self& to, CopiedStructs<Structs...>) {
        static_assert((std::is_base_of_v<Structs, Self> && ...), "copied links are a base of the component");
        (cloning_detail::EachLink(static_cast<const Structs&>(from), static_cast<Structs&>(to),
                                  [&](auto* const& link, auto*& field) { to.links_.Remember(from, link, &field); }),
         ...);
    }
};

}  // namespace engine
