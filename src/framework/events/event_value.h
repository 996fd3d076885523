#pragma once
// EventValue: one argument of a dynamic call, with its static type kept for the checks.
//
// Conversion rule of a dynamic call (ConvertTo<Q>): a value converts to a parameter type Q
//   - when its type is exactly Q (top-level const ignored);
//   - when it is a pointer to a class D and Q is a pointer to B (or to void), and D* converts
//     to B* implicitly: B a public, unambiguous base of D, const kept or added, never
//     dropped;
//   - when it is a std::shared_ptr<D> and Q is a std::shared_ptr<B> under the same rule (the
//     result shares ownership with the value);
//   - when it is nullptr (std::nullptr_t) and Q is a pointer or a std::shared_ptr of a class.
// Nothing else converts: no arithmetic conversions, no const char* to std::string, no
// slicing of class values. The value's static type decides: a Base* value that points at a
// Derived does not convert to Derived*.
//
// The class-pointer check is the language's own: the value's pointer is thrown and a
// handler for Q catches it, which applies exactly the implicit derived-to-base conversion
// at run time without either side knowing the other's type. It costs an exception per
// converted pointer, which is why the hub calls listeners of the exact type directly.
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <utility>

namespace KestFramework::Events {

namespace detail {
enum class ValueKind : unsigned char { Plain, ClassPointer, SharedClassPointer, Null };

struct ValueOps {
    const std::type_info* type;
    ValueKind kind;
    // Throws the held pointer (class pointers and shared_ptr of classes).
    void (*throwPointer)(const void* storage);
    // The owner of a held shared_ptr.
    std::shared_ptr<const void> (*owner)(const void* storage);
};

template <class T>
struct IsSharedPtr : std::false_type {};
template <class T>
struct IsSharedPtr<std::shared_ptr<T>> : std::true_type {};

template <class T>
inline constexpr bool kIsClassPointer =
    std::is_pointer_v<T> && std::is_class_v<std::remove_cv_t<std::remove_pointer_t<T>>>;

template <class T>
constexpr bool IsSharedClassPointer() {
    if constexpr (IsSharedPtr<T>::value) return std::is_class_v<std::remove_cv_t<typename T::element_type>>;
    else return false;
}

template <class T>
const ValueOps* OpsOf() {
    if constexpr (std::is_same_v<T, std::nullptr_t>) {
        static const ValueOps ops{&typeid(T), ValueKind::Null, nullptr, nullptr};
        return &ops;
    } else if constexpr (kIsClassPointer<T>) {
        static const ValueOps ops{&typeid(T), ValueKind::ClassPointer,
                                  [](const void* s) { throw *static_cast<const T*>(s); }, nullptr};
        return &ops;
    } else if constexpr (IsSharedClassPointer<T>()) {
        static const ValueOps ops{
            &typeid(T), ValueKind::SharedClassPointer,
            [](const void* s) { throw static_cast<const T*>(s)->get(); },
            [](const void* s) -> std::shared_ptr<const void> { return *static_cast<const T*>(s); }};
        return &ops;
    } else {
        static const ValueOps ops{&typeid(T), ValueKind::Plain, nullptr, nullptr};
        return &ops;
    }
}
}  // namespace detail

// A readable name of a type (demangled; std::string shown as such).
std::string TypeName(const std::type_info& type);

class EventValue {
public:
    // Holds a copy of `value` (copies of the EventValue share it).
    template <class T>
        requires(!std::is_same_v<std::decay_t<T>, EventValue>)
    EventValue(T&& value) : ops_(detail::OpsOf<std::decay_t<T>>()) {
        auto holder = std::make_shared<std::decay_t<T>>(std::forward<T>(value));
        ptr_ = holder.get();
        keep_ = std::move(holder);
    }

    // Refers to `value` without copying; `value` must outlive every use of the result.
    template <class T>
    static EventValue Borrow(const T& value) {
        static_assert(!std::is_array_v<T>, "pass text as std::string");
        return EventValue(&value, detail::OpsOf<T>());
    }

    const std::type_info& Type() const { return *ops_->type; }
    std::string TypeName() const { return Events::TypeName(*ops_->type); }

    template <class T>
    bool Is() const {
        return *ops_->type == typeid(T);
    }
    // The value itself; only valid when Is<T>().
    template <class T>
    const T& Get() const {
        return *static_cast<const T*>(ptr_);
    }

    // The value as a Q by the conversion rule above, or nothing when it does not convert.
    template <class Q>
    std::optional<Q> ConvertTo() const {
        if (Is<Q>()) return Get<Q>();
        if constexpr (std::is_pointer_v<Q> && (std::is_class_v<std::remove_cv_t<std::remove_pointer_t<Q>>> ||
                                               std::is_void_v<std::remove_pointer_t<Q>>)) {
            if (ops_->kind == detail::ValueKind::Null) return Q{nullptr};
            if (ops_->kind == detail::ValueKind::ClassPointer) {
                try {
                    ops_->throwPointer(ptr_);
                } catch (Q converted) {
                    return converted;
                } catch (...) {
                }
            }
        } else if constexpr (detail::IsSharedClassPointer<Q>()) {
            using B = typename Q::element_type;
            if (ops_->kind == detail::ValueKind::Null) return Q{};
            if (ops_->kind == detail::ValueKind::SharedClassPointer) {
                try {
                    ops_->throwPointer(ptr_);
                } catch (B* converted) {
                    return Q(ops_->owner(ptr_), converted);
                } catch (...) {
                }
            }
        }
        return std::nullopt;
    }

private:
    EventValue(const void* ptr, const detail::ValueOps* ops) : ptr_(ptr), ops_(ops) {}

    const void* ptr_;
    const detail::ValueOps* ops_;
    std::shared_ptr<const void> keep_;  // empty when borrowed
};

}  // namespace KestFramework::Events
