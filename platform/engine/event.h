#pragma once
// Multicast events: an ordered list of comparable delegates, called synchronously in the
// order in which they were added.
//
// A delegate is one of
//   - an object and one of its member functions   Delegate(this, &Foo::OnBar)
//   - a free function                             Delegate(&OnBar)
//   - a callable with an explicit token            Delegate(token, [..](..) {..})
// and two delegates are equal when they are of the same kind and name the same object and
// function (or carry the same token). Equality is what RemoveListener looks for, so a
// listener is removed by building the same delegate again (or by keeping its token).
//
// Rules of Event<Args...>:
//   - The same listener added twice is called twice; RemoveListener removes the first
//     equal entry only.
//   - Invoke works on a snapshot of the list taken when it starts. A listener added during
//     an Invoke is first called by the next Invoke; a listener removed during an Invoke and
//     not yet called by it is skipped. Nested Invokes of the same event are allowed and take
//     their own snapshot. Destroying the event during its Invoke skips the rest, and Invoke
//     then returns false, so that an owner destroyed with its event can tell (the input
//     system's actions are). Taking the snapshot copies no list: an edit during an Invoke
//     does, once.
//   - An exception thrown by a listener propagates out of Invoke; the listeners after it
//     are not called by that Invoke. The event stays consistent.
//   - A callable is owned by the delegate and shared by its copies (so a running lambda
//     stays alive even if it removes itself). Objects of member delegates are not owned:
//     their owner removes them before it goes away, e.g. RemoveListenersOf(this) in its
//     destroyed hook.
//   - Main thread only; no locking.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

namespace engine {

// Identifies a callable listener: `owner` groups listeners for RemoveListenersOf, `tag`
// tells several callables of one owner apart. New() hands out tags that are unique in the
// process, so tokens of one event never collide with those of another.
struct ListenerToken {
    const void* owner = nullptr;
    std::uintptr_t tag = 0;

    static ListenerToken New(const void* owner = nullptr);
    friend bool operator==(const ListenerToken&, const ListenerToken&) = default;
};

namespace event_detail {
// How a raise passes an argument: values as const references, declared references as such.
template <class T>
using ArgRef = std::conditional_t<std::is_reference_v<T>, T, const T&>;

[[noreturn]] void ThrowEmptyDelegate();

// Member function pointers are two words under the Itanium ABI whatever the class.
inline constexpr std::size_t kMethodBytes = 2 * sizeof(void*);
}  // namespace event_detail

template <class... Args>
class Delegate;

namespace event_detail {
template <class T>
struct IsDelegate : std::false_type {};
template <class... A>
struct IsDelegate<Delegate<A...>> : std::true_type {};
}  // namespace event_detail

// A callable listener: neither a delegate, a token, nor a (member) function pointer; those
// have overloads of their own, which compare by identity.
template <class F, class... Args>
concept ListenerCallable =
    !event_detail::IsDelegate<std::remove_cvref_t<F>>::value &&
    !std::is_same_v<std::remove_cvref_t<F>, ListenerToken> &&
    !std::is_pointer_v<std::decay_t<F>> && !std::is_member_pointer_v<std::decay_t<F>> &&
    std::is_invocable_v<std::decay_t<F>&, event_detail::ArgRef<Args>...>;

// A member function of C that can take the event's arguments.
template <class C, class M, class... Args>
concept ListenerMethod =
    std::is_member_function_pointer_v<M> && std::is_invocable_v<M, C*, event_detail::ArgRef<Args>...>;

// A free function that can take the event's arguments.
template <class Fn, class... Args>
concept ListenerFunction =
    std::is_pointer_v<Fn> && std::is_function_v<std::remove_pointer_t<Fn>> &&
    std::is_invocable_v<Fn, event_detail::ArgRef<Args>...>;

template <class... Args>
class Delegate {
public:
    // An empty delegate; so is one made from a null object, method or function.
    Delegate() = default;

    template <class C, class M>
        requires ListenerMethod<C, M, Args...>
    Delegate(C* target, M method) {
        static_assert(sizeof(M) <= event_detail::kMethodBytes);
        if (target == nullptr || method == nullptr) return;  // stays empty
        kind_ = Kind::Member;
        target_ = const_cast<void*>(static_cast<const void*>(target));
        std::memcpy(method_, &method, sizeof(M));
        invoke_ = &InvokeMember<C, M>;
    }

    template <class R, class... P>
        requires ListenerFunction<R (*)(P...), Args...>
    Delegate(R (*function)(P...)) {
        using Fn = R (*)(P...);
        static_assert(sizeof(Fn) <= event_detail::kMethodBytes);
        if (function == nullptr) return;  // stays empty
        kind_ = Kind::Function;
        std::memcpy(method_, &function, sizeof(Fn));
        invoke_ = &InvokeFunction<Fn>;
    }

    template <class F>
        requires ListenerCallable<F, Args...>
    Delegate(ListenerToken token, F&& callable) : kind_(Kind::Callable), token_(token) {
        using Fn = std::decay_t<F>;
        auto holder = std::make_shared<Fn>(std::forward<F>(callable));
        target_ = holder.get();
        callable_ = std::move(holder);
        invoke_ = &InvokeCallable<Fn>;
    }

    explicit operator bool() const { return kind_ != Kind::None; }

    // Calls the listener; an empty delegate throws std::bad_function_call.
    void operator()(event_detail::ArgRef<Args>... args) const {
        if (invoke_ == nullptr) event_detail::ThrowEmptyDelegate();
        invoke_(*this, args...);
    }

    // The object of a member delegate, the owner of a callable's token, null otherwise.
    const void* Owner() const {
        switch (kind_) {
            case Kind::Member: return target_;
            case Kind::Callable: return token_.owner;
            default: return nullptr;
        }
    }

    // Whether this is a callable listener carrying `token`.
    bool HasToken(const ListenerToken& token) const { return kind_ == Kind::Callable && token_ == token; }

    friend bool operator==(const Delegate& a, const Delegate& b) {
        if (a.kind_ != b.kind_) return false;
        switch (a.kind_) {
            case Kind::None: return true;
            case Kind::Callable: return a.token_ == b.token_;
            case Kind::Member:
                if (a.target_ != b.target_) return false;
                [[fallthrough]];
            case Kind::Function:
                // The invoker is instantiated per (class, method type), so equal invokers
                // mean the stored bytes are of the same pointer type.
                return a.invoke_ == b.invoke_ &&
                       std::memcmp(a.method_, b.method_, event_detail::kMethodBytes) == 0;
        }
        return false;
    }

private:
    enum class Kind : unsigned char { None, Member, Function, Callable };
    using Invoker = void (*)(const Delegate&, event_detail::ArgRef<Args>...);

    template <class C, class M>
    static void InvokeMember(const Delegate& d, event_detail::ArgRef<Args>... args) {
        M method;
        std::memcpy(&method, d.method_, sizeof(M));
        (static_cast<C*>(d.target_)->*method)(args...);
    }
    template <class Fn>
    static void InvokeFunction(const Delegate& d, event_detail::ArgRef<Args>... args) {
        Fn function;
        std::memcpy(&function, d.method_, sizeof(Fn));
        function(args...);
    }
    template <class Fn>
    static void InvokeCallable(const Delegate& d, event_detail::ArgRef<Args>... args) {
        (*static_cast<Fn*>(d.target_))(args...);
    }

    Kind kind_ = Kind::None;
    Invoker invoke_ = nullptr;
    void* target_ = nullptr;  // the object (Member) or the callable (Callable)
    alignas(void*) unsigned char method_[event_detail::kMethodBytes] = {};
    ListenerToken token_{};
    std::shared_ptr<void> callable_;  // keeps the callable alive; shared by copies
};

template <class... Args>
class Event {
public:
    using Listener = Delegate<Args...>;

    Event() = default;
    // A copy gets the same listeners as separate entries (callables stay shared).
    Event(const Event& other) { CopyFrom(other); }
    Event& operator=(const Event& other) {
        if (this != &other) {
            Event copy(other);
            *this = std::move(copy);
        }
        return *this;
    }
    // The running Invokes stay with the object they were started on.
    Event(Event&& other) noexcept : list_(std::move(other.list_)) {}
    Event& operator=(Event&& other) noexcept {
        if (this != &other) {
            MarkAllRemoved();
            list_ = std::move(other.list_);
        }
        return *this;
    }
    ~Event() {
        MarkAllRemoved();
        for (Call* c = calls_; c; c = c->outer) c->alive = false;
    }

    // An empty delegate is ignored.
    void AddListener(const Listener& listener) {
        if (!listener) return;
        auto entry = std::make_shared<Entry>();
        entry->listener = listener;
        Writable().push_back(std::move(entry));
    }
    template <class C, class M>
        requires ListenerMethod<C, M, Args...>
    void AddListener(C* target, M method) {
        AddListener(Listener(target, method));
    }
    template <class R, class... P>
        requires ListenerFunction<R (*)(P...), Args...>
    void AddListener(R (*function)(P...)) {
        AddListener(Listener(function));
    }
    template <class F>
        requires ListenerCallable<F, Args...>
    void AddListener(ListenerToken token, F&& callable) {
        AddListener(Listener(token, std::forward<F>(callable)));
    }
    // Adds a callable under a fresh token (owned by `owner`, for RemoveListenersOf) and
    // returns the token for RemoveListener.
    template <class F>
        requires ListenerCallable<F, Args...>
    ListenerToken AddListener(const void* owner, F&& callable) {
        const ListenerToken token = ListenerToken::New(owner);
        AddListener(Listener(token, std::forward<F>(callable)));
        return token;
    }
    template <class F>
        requires ListenerCallable<F, Args...>
    ListenerToken AddListener(F&& callable) {
        return AddListener(static_cast<const void*>(nullptr), std::forward<F>(callable));
    }

    // Removes the first entry equal to `listener`; nothing happens when there is none.
    void RemoveListener(const Listener& listener) {
        if (!list_ || !listener) return;
        const List& current = *list_;
        for (std::size_t i = 0; i < current.size(); ++i) {
            if (current[i]->listener == listener) {
                current[i]->removed = true;
                List& list = Writable();
                list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
                return;
            }
        }
    }
    template <class C, class M>
        requires ListenerMethod<C, M, Args...>
    void RemoveListener(C* target, M method) {
        RemoveListener(Listener(target, method));
    }
    template <class R, class... P>
        requires ListenerFunction<R (*)(P...), Args...>
    void RemoveListener(R (*function)(P...)) {
        RemoveListener(Listener(function));
    }
    void RemoveListener(ListenerToken token) {
        if (!list_) return;
        const List& current = *list_;
        for (std::size_t i = 0; i < current.size(); ++i) {
            if (current[i]->listener.HasToken(token)) {
                current[i]->removed = true;
                List& list = Writable();
                list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
                return;
            }
        }
    }

    // Removes every member delegate of `owner` and every callable whose token it owns.
    // A null owner is ignored (free functions and ownerless callables stay).
    void RemoveListenersOf(const void* owner) {
        if (!list_ || owner == nullptr) return;
        bool any = false;
        for (const auto& entry : *list_) any = any || entry->listener.Owner() == owner;
        if (!any) return;
        List& list = Writable();
        std::erase_if(list, [owner](const std::shared_ptr<Entry>& entry) {
            if (entry->listener.Owner() != owner) return false;
            entry->removed = true;
            return true;
        });
    }

    void RemoveAllListeners() {
        MarkAllRemoved();
        list_.reset();
    }

    std::size_t ListenerCount() const { return list_ ? list_->size() : 0; }
    // Equal when they hold equal listeners in the same order, as a copy does.
    friend bool operator==(const Event& a, const Event& b) {
        if (a.ListenerCount() != b.ListenerCount()) return false;
        for (std::size_t i = 0; i < a.ListenerCount(); ++i)
            if (!((*a.list_)[i]->listener == (*b.list_)[i]->listener)) return false;
        return true;
    }
    bool HasListener(const Listener& listener) const {
        if (!list_) return false;
        for (const auto& entry : *list_)
            if (entry->listener == listener) return true;
        return false;
    }

    // Calls every listener in order of addition (see the snapshot rule above). False when a
    // listener destroyed the event (the rest were skipped); true otherwise.
    bool Invoke(event_detail::ArgRef<Args>... args) {
        const std::shared_ptr<const List> snapshot = list_;
        if (!snapshot) return true;
        Call call{true, calls_};
        // Unlinked again by `leave`, unless a listener destroyed the event (then nothing is
        // left to point at the call).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpragmas"
#pragma GCC diagnostic ignored "-Wunknown-warning-option"
#pragma GCC diagnostic ignored "-Wdangling-pointer"
        calls_ = &call;
#pragma GCC diagnostic pop
        struct Leave {
            Event* self;
            Call& call;
            ~Leave() {
                if (call.alive) self->calls_ = call.outer;
            }
        } leave{this, call};
        for (const std::shared_ptr<Entry>& entry : *snapshot) {
            // The snapshot holds the entry (and its callable) even if the listener removes
            // it or destroys this event.
            if (!entry->removed) entry->listener(args...);
            if (!call.alive) return false;
        }
        return true;
    }

private:
    struct Entry {
        Listener listener;
        bool removed = false;
    };
    using List = std::vector<std::shared_ptr<Entry>>;
    // One per running Invoke, innermost first: tells them the event went away.
    struct Call {
        bool alive = true;
        Call* outer = nullptr;
    };

    // The list is shared with the snapshots of running Invokes; edits copy it first so a
    // running Invoke keeps walking the list it started with.
    List& Writable() {
        if (!list_) list_ = std::make_shared<List>();
        else if (list_.use_count() > 1) list_ = std::make_shared<List>(*list_);
        return *list_;
    }
    void MarkAllRemoved() {
        if (!list_) return;
        for (const auto& entry : *list_) entry->removed = true;
    }
    void CopyFrom(const Event& other) {
        if (!other.list_ || other.list_->empty()) return;
        auto list = std::make_shared<List>();
        list->reserve(other.list_->size());
        for (const auto& entry : *other.list_) {
            auto copy = std::make_shared<Entry>();
            copy->listener = entry->listener;
            list->push_back(std::move(copy));
        }
        list_ = std::move(list);
    }

    std::shared_ptr<List> list_;
    Call* calls_ = nullptr;
};

// The subscribe side of an event: lets others add and remove listeners while the owner
// keeps Invoke to itself. Valid as long as the event it was made from.
template <class... Args>
class EventSink {
public:
    explicit EventSink(Event<Args...>& event) : event_(&event) {}

    template <class... A>
    decltype(auto) AddListener(A&&... a) {
        return event_->AddListener(std::forward<A>(a)...);
    }
    template <class... A>
    void RemoveListener(A&&... a) {
        event_->RemoveListener(std::forward<A>(a)...);
    }
    void RemoveListenersOf(const void* owner) { event_->RemoveListenersOf(owner); }
    std::size_t ListenerCount() const { return event_->ListenerCount(); }

private:
    Event<Args...>* event_;
};

}  // namespace engine
