#pragma once
// Routines: C++20 coroutines started on a component, run synchronously to their first
// wait, then resumed by the frame loop at most once per frame (in its routine step)
// when their wait is satisfied. A routine stops when it returns, when its component is
// destroyed or its object deactivated, or when stopped by hand; stopping destroys its
// frame (and the frames of the routines it is awaiting).
//
// Waits (co_await):
//   NextFrame{}                 - resumes in the routine step of a later frame.
//   WaitForSeconds{s}           - scaled game time: resumes once Time::time() >= start + s.
//   WaitForSecondsRealtime{s}   - unscaled time: resumes once Time::unscaledTime() >= start + s.
//   WaitUntil{pred}/WaitWhile{pred} - pred checked at each routine step after the wait begins
//                                  (the same frame's step when the wait began before it).
//   another Routine             - runs it inline at once; the caller continues when it returns.
//   std::shared_ptr<Coroutine>  - waits for an already started routine to finish.
//   std::shared_ptr<AsyncOperation> - waits until the operation is done.
// An exception escaping a routine is logged as an error and ends that routine.
#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <utility>

namespace engine {

class AsyncOperation;
class Component;
class Coroutine;

class Routine {
public:
    struct promise_type {
        Coroutine* runner = nullptr;
        std::coroutine_handle<> continuation;
        std::exception_ptr exception;

        Routine get_return_object() { return Routine(std::coroutine_handle<promise_type>::from_promise(*this)); }
        std::suspend_always initial_suspend() noexcept { return {}; }
        struct FinalAwaiter {
            bool await_ready() noexcept { return false; }
            std::coroutine_handle<> await_suspend(std::coroutine_handle<promise_type> h) noexcept;
            void await_resume() noexcept {}
        };
        FinalAwaiter final_suspend() noexcept { return {}; }
        void return_void() {}
        void unhandled_exception() { exception = std::current_exception(); }
    };
    using Handle = std::coroutine_handle<promise_type>;

    Routine() = default;
    explicit Routine(Handle h) : handle_(h) {}
    Routine(Routine&& o) noexcept : handle_(std::exchange(o.handle_, {})) {}
    Routine& operator=(Routine&& o) noexcept {
        if (this != &o) {
            Reset();
            handle_ = std::exchange(o.handle_, {});
        }
        return *this;
    }
    Routine(const Routine&) = delete;
    Routine& operator=(const Routine&) = delete;
    ~Routine() { Reset(); }

    bool valid() const { return static_cast<bool>(handle_); }
    Handle release() { return std::exchange(handle_, {}); }

    // Awaiting a routine from a routine runs it inline.
    struct Awaiter {
        Handle child;
        bool await_ready() const noexcept { return !child || child.done(); }
        std::coroutine_handle<> await_suspend(Handle parent) noexcept;
        void await_resume() const {
            if (child && child.promise().exception) std::rethrow_exception(child.promise().exception);
        }
    };
    Awaiter operator co_await() && noexcept { return Awaiter{handle_}; }

private:
    void Reset() {
        if (handle_) handle_.destroy();
        handle_ = {};
    }
    Handle handle_;
};

// A started routine. Kept alive by its component while it runs; callers may hold a
// shared_ptr to test IsDone() or to stop it.
class Coroutine : public std::enable_shared_from_this<Coroutine> {
public:
    ~Coroutine();
    bool IsDone() const { return done_; }
    Component* owner() const { return owner_; }

    // Internal interface for waits and the frame loop.
    using Ready = std::function<bool()>;
    void SetWait(std::coroutine_handle<> current, Ready ready, bool notThisFrame);
    bool TryResume();  // frame loop: resumes when the wait is satisfied; true when it ran
    void Stop();

private:
    friend class Component;
    friend class Engine;
    explicit Coroutine(Component* owner, Routine::Handle root);
    void Run(std::coroutine_handle<> h);
    void Finish();

    Component* owner_;
    Routine::Handle root_;
    std::coroutine_handle<> current_;
    Ready ready_;
    long long waitFrame_ = -1;  // a NextFrame wait issued in this frame
    bool done_ = false;
    bool running_ = false;
    bool stopRequested_ = false;
    size_t engineSlot_ = static_cast<size_t>(-1);
};

namespace detail {
// Awaiter base: remembers the waiting coroutine in its runner.
template <class Derived>
struct WaitBase {
    bool await_ready() const noexcept { return false; }
    void await_suspend(Routine::Handle h) {
        Coroutine* runner = h.promise().runner;
        static_cast<Derived*>(this)->Arm(*runner, h);
    }
    void await_resume() const noexcept {}
};
}  // namespace detail

struct NextFrame : detail::WaitBase<NextFrame> {
    void Arm(Coroutine& c, std::coroutine_handle<> h) { c.SetWait(h, [] { return true; }, true); }
};

struct WaitForSeconds : detail::WaitBase<WaitForSeconds> {
    double seconds;
    explicit WaitForSeconds(double s) : seconds(s) {}
    void Arm(Coroutine& c, std::coroutine_handle<> h);
};

struct WaitForSecondsRealtime : detail::WaitBase<WaitForSecondsRealtime> {
    double seconds;
    explicit WaitForSecondsRealtime(double s) : seconds(s) {}
    void Arm(Coroutine& c, std::coroutine_handle<> h);
};

struct WaitUntil : detail::WaitBase<WaitUntil> {
    std::function<bool()> pred;
    explicit WaitUntil(std::function<bool()> p) : pred(std::move(p)) {}
    void Arm(Coroutine& c, std::coroutine_handle<> h) {
        c.SetWait(h, [p = std::move(pred)] { return !p || p(); }, false);
    }
};

struct WaitWhile : detail::WaitBase<WaitWhile> {
    std::function<bool()> pred;
    explicit WaitWhile(std::function<bool()> p) : pred(std::move(p)) {}
    void Arm(Coroutine& c, std::coroutine_handle<> h) {
        c.SetWait(h, [p = std::move(pred)] { return !p || !p(); }, false);
    }
};

struct WaitCoroutine : detail::WaitBase<WaitCoroutine> {
    std::shared_ptr<Coroutine> other;
    void Arm(Coroutine& c, std::coroutine_handle<> h) {
        c.SetWait(h, [o = other] { return !o || o->IsDone(); }, false);
    }
};

struct WaitOperation : detail::WaitBase<WaitOperation> {
    std::shared_ptr<AsyncOperation> op;
    void Arm(Coroutine& c, std::coroutine_handle<> h);
};

inline WaitCoroutine operator co_await(std::shared_ptr<Coroutine> c) { return WaitCoroutine{{}, std::move(c)}; }
template <class Op>
    requires std::is_base_of_v<AsyncOperation, Op>
WaitOperation operator co_await(std::shared_ptr<Op> op) {
    return WaitOperation{{}, std::static_pointer_cast<AsyncOperation>(std::move(op))};
}

}  // namespace engine
