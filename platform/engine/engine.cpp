/*
 * Drives the game one frame at a time: a clock calls RunFrame, which sets the time, polls input
 * and transfers, steps scene operations, runs component hooks and routines, draws, and frees what
 * was scheduled for destruction. Components and routines sit in flat lists and remember their own
 * slots, so leaving a list just nulls a slot, and running walks stay valid until the gaps are
 * closed at the end of the frame. Time, routines and SceneManager reach the engine through one
 * current pointer, so an engine must exist before scenes are loaded. Shutdown destroys the
 * ordinary scenes first and the persistent one after them.
 */
#include "engine/engine.h"

#include "engine/log.h"
#include "engine/web/web_system.h"

#include <algorithm>
#include <map>
#include <thread>

namespace engine {
namespace {

// The largest size_t, which no list index reaches. A slot holding it means "in no list";
// EnqueueStart, AddToFrameLists and SetLive test for it before they touch a list.
constexpr size_t kNoSlot = static_cast<size_t>(-1);
Engine* current = nullptr;

double WallSeconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// Built on first use and independent of any engine, so builders can be registered before an engine
// exists and they outlast it.
std::map<std::string, SceneManager::Builder>& Registry() {
    static std::map<std::string, SceneManager::Builder> registry;
    return registry;
}

int& LoadFrames() {
    static int frames = 3;
    return frames;
}

// Closes the gaps in place and keeps the order: [A, null, B] becomes [A, B], and B's slot changes
// from 2 to 1. Without rewriting the slots, a later removal would null another entry.
template <class T, class SlotOf>
void Compact(std::vector<T*>& list, SlotOf slotOf) {
    size_t w = 0;
    for (size_t r = 0; r < list.size(); ++r) {
        if (!list[r]) continue;
        list[w] = list[r];
        slotOf(list[w]) = w;
        ++w;
    }
    list.resize(w);
}

void LogRoutineException(const std::exception_ptr& e, Component* owner) {
    std::string where = owner && owner->gameObject() ? owner->gameObject()->name() : std::string("?");
    try {
        std::rethrow_exception(e);
    } catch (const std::exception& ex) {
        Log::Error("Routine on '" + where + "' threw: " + ex.what());
    } catch (...) {
        Log::Error("Routine on '" + where + "' threw a non-standard exception");
    }
}

}  // namespace

// ---- Time ------------------------------------------------------------------------

float Time::deltaTime() { return current ? current->delta_ : 0; }
float Time::unscaledDeltaTime() { return current ? current->unscaledDelta_ : 0; }
double Time::time() { return current ? current->time_ : 0; }
double Time::unscaledTime() { return current ? current->unscaledTime_ : 0; }
float Time::timeScale() { return current ? current->timeScale_ : 1; }
// A negative scale becomes 0, so scaled time can stop but not run backwards.
void Time::SetTimeScale(float scale) {
    if (current) current->timeScale_ = std::max(0.f, scale);
}
long long Time::frameCount() { return current ? current->frame_ : 0; }
double Time::realtimeSinceStartup() {
    if (!current) return 0;
    // Under RealClock this is wall time since the engine was constructed; otherwise it is the sum
    // of the dt values given to RunFrame, which the maximum delta does not cut.
    return current->wallClock_ ? WallSeconds() - current->realStart_ : current->manualReal_;
}
void Time::SetMaximumDeltaTime(float seconds) {
    // Zero and negative limits are ignored, because std::clamp in RunFrame needs an upper bound
    // that is not below 0.
    if (current && seconds > 0) current->maxDelta_ = seconds;
}

// ---- Routines --------------------------------------------------------------------

std::coroutine_handle<> Routine::promise_type::FinalAwaiter::await_suspend(std::coroutine_handle<promise_type> h) noexcept {
    // Returning the parent's handle resumes it directly, without nesting another resume call on
    // the stack. A root routine has no continuation, so control returns to Coroutine::Run, which
    // then finds root_.done() true.
    if (auto c = h.promise().continuation) return c;
    return std::noop_coroutine();
}

std::coroutine_handle<> Routine::Awaiter::await_suspend(Handle parent) noexcept {
    // The child takes over the parent's runner, so nested routines share one Coroutine. Its
    // current_ handle can then be that of a nested routine, while root_ stays the outermost one.
    child.promise().runner = parent.promise().runner;
    child.promise().continuation = parent;
    return child;
}

void WaitForSeconds::Arm(Coroutine& c, std::coroutine_handle<> h) {
    // The end is fixed when the wait is armed, in scaled time: at timeScale 0 it comes no nearer,
    // and at timeScale 2 a wait of 4 seconds takes about 2 unscaled seconds.
    const double until = Time::time() + seconds;
    c.SetWait(h, [until] { return Time::time() >= until; }, false);
}

void WaitForSecondsRealtime::Arm(Coroutine& c, std::coroutine_handle<> h) {
    // Unscaled time ignores timeScale but still adds up clamped frame deltas, so one long hitch
    // counts for no more than the maximum delta.
    const double until = Time::unscaledTime() + seconds;
    c.SetWait(h, [until] { return Time::unscaledTime() >= until; }, false);
}

void WaitOperation::Arm(Coroutine& c, std::coroutine_handle<> h) {
    // A null operation counts as finished, so waiting on the null that a refused LoadSceneAsync
    // returns does not hang the routine.
    c.SetWait(h, [o = op] { return !o || o->isDone(); }, false);
}

Coroutine::Coroutine(Component* owner, Routine::Handle root) : owner_(owner), root_(root), current_(root) {}

Coroutine::~Coroutine() {
    if (root_) root_.destroy();
}

void Coroutine::SetWait(std::coroutine_handle<> current, Ready ready, bool notThisFrame) {
    current_ = current;
    ready_ = std::move(ready);
    // If notThisFrame is set in frame 7, TryResume refuses through frame 7 and frame 8 is the
    // earliest. -1 switches the frame check off.
    waitFrame_ = notThisFrame ? Time::frameCount() : -1;
}

void Coroutine::Run(std::coroutine_handle<> h) {
    // Keeps this object alive through the resume and Finish, even if the routine's own code drops
    // the last other reference.
    auto self = shared_from_this();
    // While this is set, Stop only records a request: destroying a coroutine frame that is
    // executing is undefined behaviour. The request is honoured below, once resume has returned.
    running_ = true;
    // The old condition must go before the resume, because the routine may arm its next wait
    // during it and clearing afterwards would wipe that one.
    ready_ = nullptr;
    h.resume();
    running_ = false;
    if (stopRequested_ || root_.done()) {
        // An exception from a routine that was also asked to stop is dropped without a log entry.
        if (root_.done() && root_.promise().exception && !stopRequested_)
            LogRoutineException(root_.promise().exception, owner_);
        Finish();
    }
}

bool Coroutine::TryResume() {
    if (done_ || running_) return false;
    if (waitFrame_ >= 0 && Time::frameCount() <= waitFrame_) return false;
    if (ready_ && !ready_()) return false;
    Run(current_);
    return true;
}

void Coroutine::Stop() {
    if (done_) return;
    if (running_) {
        stopRequested_ = true;
        return;
    }
    Finish();
}

void Coroutine::Finish() {
    if (done_) return;
    auto self = shared_from_this();
    // Set before the frame is destroyed and the lists are updated, so a nested Stop or Finish
    // returns at once.
    done_ = true;
    ready_ = nullptr;
    if (root_) {
        root_.destroy();
        // Emptied so that the destructor does not destroy the same frame a second time.
        root_ = {};
    }
    if (Engine::Exists()) Engine::Current().RemoveRoutine(this);
    if (owner_) owner_->RemoveRoutine(this);
}

// ---- Engine ----------------------------------------------------------------------

Engine::Engine() {
    if (current) Log::Error("Engine: a second engine was created; the first one is replaced");
    current = this;
    realStart_ = WallSeconds();
    // The persistent scene is kept outside scenes_, so a Single load does not clear it and
    // LoadedScenes does not list it.
    persistent_ = std::make_unique<Scene>();
    persistent_->path_ = "DontDestroyOnLoad";
    persistent_->loaded_ = true;
    persistent_->persistent_ = true;
}

Engine::~Engine() {
    // Runs while current is still set, because the hooks it calls may read Time or use
    // Engine::Current.
    Shutdown();
    AsyncOperation::DiscardCompletions();
    // A second engine may have taken over the pointer; it must not be cleared then.
    if (current == this) current = nullptr;
}

Engine& Engine::Current() {
    if (!current) {
        Log::Error("Engine::Current used without an engine");
        std::terminate();
    }
    return *current;
}

bool Engine::Exists() { return current != nullptr; }

void Engine::AddTransferPoller(std::function<void()> poll) {
    if (poll) transferPollers_.push_back(std::move(poll));
}

void Engine::SetInput(std::function<void()> update) { input_ = std::move(update); }

void Engine::SetRenderer(std::function<void()> render) { renderer_ = std::move(render); }

void Engine::SetWindowPump(std::function<void()> pump) { windowPump_ = std::move(pump); }

void Engine::PumpWindow() {
    if (windowPump_ && !shutDown_) windowPump_();
}

// One frame: time, input, transfers and scene operations, starts, updates, routines,
// completion callbacks, late updates, render, deferred destruction (see engine.h for each
// step's rules).
void Engine::RunFrame(double dt) {
    if (shutDown_) return;
    // 1. time
    ++frame_;
    manualReal_ += dt;
    // With a maximum of 0.1 and timeScale 2, a dt of 0.5 gives an unscaled delta of 0.1 and a
    // scaled delta of 0.2. manualReal_ above still grows by the full 0.5.
    unscaledDelta_ = static_cast<float>(std::clamp(dt, 0.0, static_cast<double>(maxDelta_)));
    delta_ = unscaledDelta_ * timeScale_;
    unscaledTime_ += unscaledDelta_;
    time_ += delta_;
    // 2. input
    if (input_) input_();
    // 3. transfers and scene operations
    WebSystem::Get().PollFrame();
    for (auto& poll : transferPollers_) poll();
    StepSceneOperations();
    // 4. starts
    RunStarts();
    // 5. updates; components enabled during the walk wait for the next frame
    for (size_t i = 0, n = updates_.size(); i < n; ++i)
        if (Component* c = updates_[i]) detail::CallHook(c, "OnUpdate", &Component::OnUpdate);
    // 6. routines; routines started during the walk are first checked next frame
    for (size_t i = 0, n = routines_.size(); i < n; ++i)
        if (Coroutine* r = routines_[i]) r->TryResume();
    // 7. completions
    AsyncOperation::RunCompletions();
    // 8. late updates
    for (size_t i = 0, n = lateUpdates_.size(); i < n; ++i)
        if (Component* c = lateUpdates_[i]) detail::CallHook(c, "OnLateUpdate", &Component::OnLateUpdate);
    // 9. render
    if (renderer_) renderer_();
    // 10. deferred destruction
    RunDeferredDestruction();

    // Compaction waits until here because moving entries during a walk would make it skip or
    // repeat some.
    if (updatesDirty_) Compact(updates_, [](Component* c) -> size_t& { return c->updateSlot_; });
    if (lateDirty_) Compact(lateUpdates_, [](Component* c) -> size_t& { return c->lateSlot_; });
    if (routinesDirty_) Compact(routines_, [](Coroutine* c) -> size_t& { return c->engineSlot_; });
    updatesDirty_ = lateDirty_ = routinesDirty_ = false;
}

void Engine::RunStarts() {
    // Starts may enable further components; those start in this same step.
    for (size_t i = 0; i < starts_.size(); ++i) {
        Component* c = starts_[i];
        if (!c) continue;
        c->startSlot_ = kNoSlot;
        starts_[i] = nullptr;
        if (c->started_ || !c->live_) continue;
        // Set before the hook, so a component that disables and re-enables itself in OnStart joins
        // the frame lists through SetLive. The slot checks in AddToFrameLists then prevent a
        // second entry below.
        c->started_ = true;
        detail::CallHook(c, "OnStart", &Component::OnStart);
        // Only started components are in the per-frame lists, so the walks need no check.
        if (c->live_) AddToFrameLists(c);
    }
    starts_.clear();
}

void Engine::EnqueueStart(Component* c) {
    // A component already queued or started is left alone, so OnStart runs at most once for it.
    if (c->startSlot_ != kNoSlot || c->started_) return;
    if (!c->needsStart_) {
        // Nothing to call and no per-frame list to join: started at once.
        c->started_ = true;
        return;
    }
    c->startSlot_ = starts_.size();
    starts_.push_back(c);
}

// Entries are appended, so a component that is disabled and enabled again moves to the end of the
// order. During a walk it lands beyond the captured count and is not called a second time.
void Engine::AddToFrameLists(Component* c) {
    if (c->wantsUpdate_ && c->updateSlot_ == kNoSlot) {
        c->updateSlot_ = updates_.size();
        updates_.push_back(c);
    }
    if (c->wantsLateUpdate_ && c->lateSlot_ == kNoSlot) {
        c->lateSlot_ = lateUpdates_.size();
        lateUpdates_.push_back(c);
    }
}

void Engine::SetLive(Component* c, bool live) {
    if (live) {
        // A component that has not started stays out of the frame lists; RunStarts adds it after
        // its OnStart.
        if (c->started_) AddToFrameLists(c);
        return;
    }
    if (c->updateSlot_ != kNoSlot) {
        // Nulling instead of erasing keeps the other components' slots and any walk in progress
        // valid.
        updates_[c->updateSlot_] = nullptr;
        c->updateSlot_ = kNoSlot;
        updatesDirty_ = true;
    }
    if (c->lateSlot_ != kNoSlot) {
        lateUpdates_[c->lateSlot_] = nullptr;
        c->lateSlot_ = kNoSlot;
        lateDirty_ = true;
    }
    if (c->startSlot_ != kNoSlot) {
        starts_[c->startSlot_] = nullptr;
        c->startSlot_ = kNoSlot;
    }
}

void Engine::AddRoutine(Coroutine* c) {
    c->engineSlot_ = routines_.size();
    routines_.push_back(c);
}

void Engine::RemoveRoutine(Coroutine* c) {
    // Also makes a repeated removal harmless: the slot must still point at this very routine
    // before it is cleared.
    if (c->engineSlot_ == kNoSlot || c->engineSlot_ >= routines_.size() || routines_[c->engineSlot_] != c) return;
    routines_[c->engineSlot_] = nullptr;
    c->engineSlot_ = kNoSlot;
    routinesDirty_ = true;
}

void Engine::Register(std::unique_ptr<GameObject> go) {
    GameObject* raw = go.get();
    // objects_ owns each GameObject under its own address, so membership serves as the "still
    // exists" test in DestroyNow, and Unregister frees the object.
    objects_.emplace(raw, std::move(go));
}

void Engine::Unregister(GameObject* go) { objects_.erase(go); }

void Engine::ScheduleDestroy(Object* obj) {
    obj->destroyRequested_ = true;
    pendingDestroy_.push_back(obj);
    // Runs parallel to pendingDestroy_, entry for entry. The token tells whether the raw pointer
    // beside it may still be used.
    pendingTokens_.push_back(obj->lifetimeToken());
}

void Engine::RunDeferredDestruction() {
    // Hooks run here may schedule more destruction; that happens in this same step.
    for (size_t i = 0; i < pendingDestroy_.size(); ++i) {
        // An earlier entry may have freed this object, for example when a parent and its child
        // were both scheduled, or one object twice. The pointer must not be touched before this
        // test.
        if (pendingTokens_[i].expired()) continue;
        Object* obj = pendingDestroy_[i];
        if (auto* go = dynamic_cast<GameObject*>(obj)) DestroyNow(go);
        else if (auto* c = dynamic_cast<Component*>(obj)) DestroyNow(c);
    }
    pendingDestroy_.clear();
    pendingTokens_.clear();
}

void Engine::StopForDestroy(Component* c) {
    c->StopAllCoroutines();
    if (c->live_) {
        // Cleared before the hook, so a nested call does not run OnDisable again.
        c->live_ = false;
        SetLive(c, false);
        detail::CallHook(c, "OnDisable", &Component::OnDisable);
    }
    SetLive(c, false);  // a component that never went live may still wait for its start
}

void Engine::DestroyNow(Component* c) {
    GameObject* go = c->go_;
    if (!go || !objects_.count(go)) return;
    c->destroyRequested_ = true;
    StopForDestroy(c);
    // OnDestroy goes only to components marked created_; the others are freed without it.
    if (c->created_) detail::CallHook(c, "OnDestroy", &Component::OnDestroy);
    auto& comps = go->components_;
    // Looked up only now, because the hooks above may have changed the component list. Erasing the
    // entry frees c.
    auto it = std::find_if(comps.begin(), comps.end(), [c](auto& p) { return p.get() == c; });
    if (it != comps.end()) comps.erase(it);
}

void Engine::DestroyNow(GameObject* go) {
    // destroying_ stops re-entry: a hook that destroys an object of the subtree already being torn
    // down returns here.
    if (!objects_.count(go) || go->destroying_) return;
    std::vector<GameObject*> subtree;
    // Collects parents before children: A with child B and grandchild C gives A, B, C. The reverse
    // walk at the end then frees C, B, A.
    std::function<void(GameObject*)> collect = [&](GameObject* g) {
        subtree.push_back(g);
        for (Transform* ch : g->transform_.children()) collect(ch->gameObject());
    };
    collect(go);
    // The whole subtree is marked before any hook runs, so hooks already see each of these objects
    // as going away.
    for (GameObject* g : subtree) {
        g->destroyRequested_ = true;
        g->destroying_ = true;
    }
    // Disable (parent first), then destroyed hooks (parent first), then free (children first).
    for (GameObject* g : subtree)
        for (auto& cp : g->components_) StopForDestroy(cp.get());
    // A separate pass, so all components found in the subtree are disabled before the first
    // OnDestroy runs.
    for (GameObject* g : subtree)
        for (size_t i = 0; i < g->components_.size(); ++i) {
            Component* c = g->components_[i].get();
            if (c->created_ && !c->destroyRequested_) {
                c->destroyRequested_ = true;
                detail::CallHook(c, "OnDestroy", &Component::OnDestroy);
            }
            c->destroyRequested_ = true;
        }
    // Only the top object needs unlinking from what survives; its descendants are freed along with
    // it.
    if (Transform* p = go->transform_.parent()) std::erase(p->children_, &go->transform_);
    else if (go->scene_) go->scene_->RemoveRoot(go);
    for (auto it = subtree.rbegin(); it != subtree.rend(); ++it) {
        (*it)->components_.clear();
        Unregister(*it);
    }
}

void Engine::SendPause(bool paused) {
    detail::VisitComponents(false, [&](Component* c) {
        if (c->live_) detail::CallHook(c, "OnPause", &Component::OnPause, paused);
        // Returning false continues the visit; true would end it at this component.
        return false;
    });
}

void Engine::SendFocus(bool focused) {
    detail::VisitComponents(false, [&](Component* c) {
        if (c->live_) detail::CallHook(c, "OnFocus", &Component::OnFocus, focused);
        return false;
    });
}

void Engine::Shutdown() {
    if (shutDown_) return;
    // OnQuit is sent while the scenes are still intact and before shutDown_ is set.
    detail::VisitComponents(false, [&](Component* c) {
        if (c->live_) detail::CallHook(c, "OnQuit", &Component::OnQuit);
        return false;
    });
    shutDown_ = true;
    // Pending scene operations are dropped without being marked done, so their completion
    // callbacks are not queued.
    sceneOps_.clear();
    for (auto it = scenes_.rbegin(); it != scenes_.rend(); ++it) {
        // A copy, because DestroyNow removes each root from the scene's own list.
        auto roots = (*it)->roots_;
        for (GameObject* g : roots) DestroyNow(g);
    }
    auto roots = persistent_->roots_;
    for (GameObject* g : roots) DestroyNow(g);
    // Objects created by destroyed hooks.
    while (!objects_.empty()) DestroyNow(objects_.begin()->first);
    RunDeferredDestruction();
    scenes_.clear();
}

// ---- Scenes ----------------------------------------------------------------------

std::string Scene::name() const {
    // "Levels/Cave" gives "Cave"; a path without a slash is returned whole.
    auto pos = path_.find_last_of('/');
    return pos == std::string::npos ? path_ : path_.substr(pos + 1);
}

void Scene::AddRoot(GameObject* go) { roots_.push_back(go); }
void Scene::RemoveRoot(GameObject* go) { std::erase(roots_, go); }

void SceneManager::Register(const std::string& path, Builder builder) { Registry()[path] = std::move(builder); }
bool SceneManager::IsRegistered(const std::string& path) { return Registry().count(path) > 0; }
void SceneManager::ClearRegistry() { Registry().clear(); }
// At least one frame, so a load finishes in a later StepSceneOperations and not inside the
// LoadSceneAsync call.
void SceneManager::SetLoadFrames(int frames) { LoadFrames() = std::max(1, frames); }

Scene* SceneManager::BuildScene(const std::string& path) {
    auto& scenes = Engine::Current().scenes_;
    auto scene = std::make_unique<Scene>();
    scene->path_ = path;
    scene->building_ = true;
    Scene* raw = scene.get();
    // Already in scenes_ while the builder runs, so activeScene returns it, but lookups that need
    // loaded_ do not find it yet.
    scenes.push_back(std::move(scene));
    try {
        Registry()[path](*raw);
    } catch (const std::exception& ex) {
        // The scene is kept with whatever the builder had created before it threw, and is still
        // marked loaded.
        Log::Error("Scene '" + path + "' builder threw: " + ex.what());
    }
    raw->building_ = false;
    raw->loaded_ = true;
    // Activation starts only after the builder is done, and walks a copy because it may add or
    // remove roots.
    auto roots = raw->roots_;
    for (GameObject* g : roots)
        if (g->activeSelf()) g->PropagateActivation(true);
    return raw;
}

Scene* SceneManager::LoadStartScene(const std::string& path) {
    if (!IsRegistered(path)) {
        Log::Error("Scene '" + path + "' couldn't be loaded because it is not registered");
        return nullptr;
    }
    Scene* s = BuildScene(path);
    // A start scene survives Single loads, and UnloadSceneAsync refuses it.
    s->start_ = true;
    return s;
}

std::shared_ptr<SceneOperation> SceneManager::LoadSceneAsync(const std::string& path, LoadSceneMode mode) {
    Engine& e = Engine::Current();
    if (!IsRegistered(path)) {
        Log::Error("Scene '" + path + "' couldn't be loaded because it is not registered");
        return nullptr;
    }
    auto op = std::make_shared<SceneOperation>();
    op->path_ = path;
    op->mode_ = mode;
    op->framesTotal_ = op->framesLeft_ = LoadFrames();
    e.sceneOps_.push_back(op);
    return op;
}

std::shared_ptr<SceneOperation> SceneManager::UnloadSceneAsync(const std::string& path) {
    Engine& e = Engine::Current();
    Scene* s = GetSceneByPath(path);
    if (!s || s->start_) {
        Log::Error("Unloading the scene '" + path + "' failed: it is not a loaded content scene");
        return nullptr;
    }
    // A repeated request for a scene already being unloaded shares the pending operation.
    for (auto& op : e.sceneOps_)
        if (op->unload_ && op->scene_ == s) return op;
    auto op = std::make_shared<SceneOperation>();
    op->path_ = path;
    op->unload_ = true;
    op->scene_ = s;
    e.sceneOps_.push_back(op);
    return op;
}

void Engine::StepSceneOperations() {
    if (sceneOps_.empty()) return;
    // Works on a copy: finished operations are erased from sceneOps_ on the way, and operations
    // requested by hooks wait for the next frame.
    auto ops = sceneOps_;
    for (auto& op : ops) {
        if (op->unload_) {
            Scene* s = op->scene_;
            // An earlier Single load may already have removed the scene; the operation is then
            // simply marked done.
            auto it = std::find_if(scenes_.begin(), scenes_.end(), [s](auto& p) { return p.get() == s; });
            if (it != scenes_.end()) {
                (*it)->loaded_ = false;
                auto roots = (*it)->roots_;
                for (GameObject* g : roots) DestroyNow(g);
                // Searched again, because the hooks run by DestroyNow may have changed scenes_ and
                // invalidated the iterator.
                scenes_.erase(std::find_if(scenes_.begin(), scenes_.end(), [s](auto& p) { return p.get() == s; }));
            }
            std::erase(sceneOps_, op);
            op->MarkDone();
            continue;
        }
        if (--op->framesLeft_ > 0) {
            // With 3 load frames the first two steps report 0.3 and 0.6; the third builds the
            // scene and MarkDone sets progress to 1.
            op->SetProgress(0.9f * float(op->framesTotal_ - op->framesLeft_) / float(op->framesTotal_));
            continue;
        }
        if (op->mode_ == LoadSceneMode::Single) {
            // Walks backwards so that erasing an entry does not shift those still to be visited.
            for (size_t i = scenes_.size(); i-- > 0;) {
                if (scenes_[i]->start_) continue;
                auto roots = scenes_[i]->roots_;
                for (GameObject* g : roots) DestroyNow(g);
                scenes_.erase(scenes_.begin() + static_cast<long>(i));
            }
        }
        op->scene_ = SceneManager::BuildScene(op->path_);
        std::erase(sceneOps_, op);
        // This only queues the callbacks. They run in step 7 of the same frame, after the starts
        // and updates that follow the build.
        op->MarkDone();
    }
}

std::vector<Scene*> SceneManager::LoadedScenes() {
    std::vector<Scene*> out;
    LoadedScenes(out);
    return out;
}

void SceneManager::LoadedScenes(std::vector<Scene*>& out) {
    out.clear();
    for (auto& s : Engine::Current().scenes_)
        if (s->loaded_) out.push_back(s.get());
}

Scene* SceneManager::GetSceneByPath(const std::string& path) {
    // If one path is loaded more than once, the scene added earliest is returned.
    for (auto& s : Engine::Current().scenes_)
        if (s->path_ == path && s->loaded_) return s.get();
    return nullptr;
}

Scene* SceneManager::activeScene() {
    auto& scenes = Engine::Current().scenes_;
    // The scene added last counts as active, even while it is still being built. The persistent
    // scene is not considered.
    return scenes.empty() ? nullptr : scenes.back().get();
}

Scene* SceneManager::persistentScene() { return Engine::Current().persistent_.get(); }

namespace detail {
namespace {
bool VisitObject(GameObject* g, bool includeInactive, const std::function<bool(Component*)>& visit) {
    // An inactive object hides its whole subtree, since its children are not visited either.
    if (!includeInactive && !g->activeInHierarchy()) return false;
    for (size_t i = 0; i < g->components().size(); ++i) {
        Component* c = g->components()[i].get();
        if (c->IsAlive() && visit(c)) return true;
    }
    // A copy, because a visit may run hooks that change the hierarchy.
    auto children = g->transform()->children();
    for (Transform* ch : children)
        if (VisitObject(ch->gameObject(), includeInactive, visit)) return true;
    return false;
}
}  // namespace

void VisitComponents(bool includeInactive, const std::function<bool(Component*)>& visit) {
    std::vector<Scene*> scenes = SceneManager::LoadedScenes();
    // Added last, so objects in ordinary scenes are visited before the persistent ones.
    scenes.push_back(SceneManager::persistentScene());
    for (Scene* s : scenes) {
        auto roots = s->rootObjects();
        for (GameObject* g : roots)
            if (VisitObject(g, includeInactive, visit)) return;
    }
}
}  // namespace detail

// ---- Clocks ----------------------------------------------------------------------

bool ManualClock::StepUntil(const std::function<bool()>& pred, int maxFrames, double wallSeconds) {
    const double deadline = WallSeconds() + wallSeconds;
    for (int i = 0; i < maxFrames; ++i) {
        engine_.PumpWindow();
        if (pred()) return true;
        if (WallSeconds() > deadline) return false;
        engine_.RunFrame(dt_);
    }
    engine_.PumpWindow();
    // Checks once more after the last frame, so a predicate made true by that frame counts, and
    // maxFrames 0 still tests it once.
    return pred();
}

bool ManualClock::StepUntilPaced(const std::function<bool()>& pred, double wallSeconds) {
    const double deadline = WallSeconds() + wallSeconds;
    while (true) {
        engine_.PumpWindow();
        if (pred()) return true;
        if (WallSeconds() > deadline) return false;
        // Measured from the start of the frame: with dt_ 0.02 and a frame that takes 0.005, about
        // 0.015 is slept. A frame that overruns sleeps not at all, and the delay is not made up.
        const double next = WallSeconds() + dt_;
        engine_.RunFrame(dt_);
        const double left = next - WallSeconds();
        if (left > 0) std::this_thread::sleep_for(std::chrono::duration<double>(left));
    }
}

long long RealClock::Run(const std::function<bool()>& stop) {
    // Switches realtimeSinceStartup to the wall clock; it stays switched after Run returns.
    engine_.wallClock_ = true;
    long long frames = 0;
    double last = WallSeconds();
    while (!engine_.quitRequested()) {
        engine_.PumpWindow();
        if (stop && stop()) break;
        const double start = WallSeconds();
        // dt runs from one frame's start to the next, so it includes the sleep. The first one
        // covers just the window pump and the stop check.
        engine_.RunFrame(start - last);
        last = start;
        ++frames;
        const double left = start + period_ - WallSeconds();
        if (left > 0) std::this_thread::sleep_for(std::chrono::duration<double>(left));
    }
    return frames;
}

}  // namespace engine
