#pragma once
// Pool<T>: recycles objects instead of making new ones.
//
// Get hands out the most recently pushed idle object, or a new one from onCreate, passed
// through onInit when set. Push stores an object (through onRecovery when set). The pool
// owns only its idle objects: what Get hands out belongs to the caller until pushed back,
// and objects never pushed back are not tracked. Destroy passes every idle object to
// onDistroy; the counters keep their values. Main thread only.
//
// `Arg` is the type of Get's argument, handed to onInit.
#include <any>
#include <functional>
#include <utility>
#include <vector>

namespace KestFramework {

template <class T, class Arg = std::any>
class Pool {
public:
    explicit Pool(std::function<T()> create) : onCreate(std::move(create)) {}

    void SetInitFunc(std::function<T(T, const Arg&)> init) { onInit = std::move(init); }
    void SetRecovery(std::function<T(T)> recovery) { onRecovery = std::move(recovery); }
    void SetDestroy(std::function<void(T)> destroy) { onDistroy = std::move(destroy); }

    T Get(const Arg& arg = Arg()) {
        T obj = TakeOrCreate();
        if (onInit) return onInit(std::move(obj), arg);
        return obj;
    }

    void Push(T obj) {
        if (onRecovery) obj = onRecovery(std::move(obj));
        objPanel.push_back(std::move(obj));
        if (Count() > savedMaxCount) savedMaxCount = Count();
    }

    void Destroy() {
        while (!objPanel.empty()) {
            T obj = std::move(objPanel.back());
            objPanel.pop_back();
            if (onDistroy) onDistroy(std::move(obj));
        }
    }

    // Idle objects.
    int Count() const { return static_cast<int>(objPanel.size()); }
    // Objects onCreate has made.
    int CreateCount() const { return createCount; }
    // The largest number of idle objects seen.
    int SavedMaxCount() const { return savedMaxCount; }

private:
    T TakeOrCreate() {
        if (!objPanel.empty()) {
            T obj = std::move(objPanel.back());
            objPanel.pop_back();
            return obj;
        }
        T obj = onCreate();
        ++createCount;
        return obj;
    }

    std::vector<T> objPanel;  // idle objects; the back is the top of the stack
    std::function<T()> onCreate;
    std::function<T(T, const Arg&)> onInit;
    std::function<T(T)> onRecovery;
    std::function<void(T)> onDistroy;
    int createCount = 0;
    int savedMaxCount = 0;
};

}  // namespace KestFramework
